#pragma once

#include <string_view>

#include "host/result.h"

namespace korvane {

// The one exit status of every start-up failure.
inline constexpr int kFatalExitStatus = 101;

// Writes `message` (then ": " and the error's description) to the standard error stream.
void report(std::string_view message, const host::Error* error = nullptr);

// Reports like `report` and ends the process with the fatal exit status.
[[noreturn]] void fatal_stop(std::string_view message, const host::Error* error = nullptr);

}  // namespace korvane
