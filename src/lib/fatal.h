#pragma once

#include <string_view>

#include "host/result.h"

namespace korvane {

// Writes `message` (then ": " and the error's description) as one line to the standard error
// stream: the report of a fatal stop, whose status the caller returns.
void report(std::string_view message, const host::Error* error = nullptr);

}  // namespace korvane
