#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "host/result.h"

namespace host {

// Runs `body` on a new thread with a stack of exactly `stack_bytes` and the name `name`, and
// waits for it to end, without a time limit. The error, when the thread cannot be started, is
// the system's description of why.
[[nodiscard]] Result<void> run_on_thread(std::size_t stack_bytes, std::string_view name,
                                         std::function<void()> body);

}  // namespace host
