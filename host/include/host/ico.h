#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/icon.h"
#include "host/result.h"

namespace host {

// One entry of an icon file's directory, as the file states it. A stored width or height of 0
// means 256.
struct IcoDirectoryEntry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t colour_count = 0;
  std::uint16_t planes = 0;
  std::uint16_t bits_per_pixel = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  bool operator==(const IcoDirectoryEntry&) const = default;
};

// Reads the directory of an icon file; fails when the header is not an icon header, the count
// is 0 or the directory or an image it points at lies outside the buffer.
[[nodiscard]] Result<std::vector<IcoDirectoryEntry>> read_ico_directory(
    std::span<const std::uint8_t> ico);

// Decodes image `index` (from 0) of an icon file into RGBA, rows from the top down. Palette
// images (1, 4, 8 bits) and 24-bit images take their alpha from the mask (0 where its bit is
// set, 255 elsewhere); 32-bit images carry their own alpha. Malformed or unsupported data
// (PNG-compressed images among them) gives an error that says what is wrong.
[[nodiscard]] Result<RgbaImage> decode_ico_image(std::span<const std::uint8_t> ico,
                                                 std::size_t index);

}  // namespace host
