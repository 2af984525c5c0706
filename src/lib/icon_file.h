#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// The first image of the program's icon file (config/icons/icon.ico) as an icon file of one
// image, compiled into the program.
std::span<const std::uint8_t> compiled_in_icon_file();

}  // namespace korvane
