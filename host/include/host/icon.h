#pragma once

#include <cstdint>
#include <vector>

namespace host {

// An image in memory: rows from the top down, pixels left to right, 4 bytes each in the order
// red, green, blue, alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const RgbaImage&) const = default;
};

}  // namespace host
