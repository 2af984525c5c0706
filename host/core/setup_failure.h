#pragma once

#include "host/result.h"

namespace host {

// The exit status of a program whose start-up windows or start-up hook failed.
inline constexpr int kSetupFailedStatus = 101;

// Reports `error` on the standard error stream as "Failed to setup app: ..." and ends the
// process with kSetupFailedStatus. Every platform's shell stops this way, so that whoever
// starts the program sees the same line and status everywhere.
[[noreturn]] void exit_after_failed_setup(const Error& error);

}  // namespace host
