#pragma once

#include <cstddef>
#include <span>

#include "host/result.h"

namespace host {

// Fills `bytes` from the operating system's cryptographic random source; the error, when the
// source cannot be read, is the system's description of why.
[[nodiscard]] Result<void> fill_random(std::span<std::byte> bytes);

}  // namespace host
