// Icon files from anywhere: decoding any bytes ends in an image or an error, never a crash, and
// a decoded image is as large as it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/ico.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto directory = host::read_ico_directory(bytes);
  const std::size_t images = directory.ok() ? directory->size() : 1;
  // Every listed image, and one past the end, which must be refused.
  for (std::size_t index = 0; index <= images && index < 8; ++index) {
    auto image = host::decode_ico_image(bytes, index);
    if (!image.ok()) continue;
    if (!directory.ok() || index >= directory->size()) std::abort();
    if (image->width == 0 || image->height == 0) std::abort();
    if (image->rgba.size() != std::size_t{image->width} * image->height * 4) std::abort();
  }
  return 0;
}
