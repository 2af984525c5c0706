#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// The bytes of the program's icon file (config/icons/icon.ico), compiled into the program.
std::span<const std::uint8_t> compiled_in_icon_file();

}  // namespace korvane
