#include "icon.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "text.h"

namespace host::win32 {

Result<IconHandle> make_icon(const RgbaImage& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels == 0 || image.width > 4096 || image.height > 4096 || image.rgba.size() != pixels * 4) {
    return Error{"the icon image is empty or its pixels do not match its size"};
  }
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);

  // The colour part: a top-down 32-bit section, filled in the system's blue-green-red-alpha
  // order.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  BitmapHandle color(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits)
    return Error{"cannot create the icon bitmap: " + describe_error(::GetLastError())};
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* rgba = &image.rgba[i * 4];
    bgra[i * 4 + 0] = rgba[2];
    bgra[i * 4 + 1] = rgba[1];
    bgra[i * 4 + 2] = rgba[0];
    bgra[i * 4 + 3] = rgba[3];
  }

  // The mask: 1 bit per pixel, rows padded to 16 bits as monochrome bitmaps require, a set bit
  // where the pixel is fully transparent.
  const std::size_t stride = static_cast<std::size_t>((width + 15) / 16) * 2;
  std::vector<std::uint8_t> mask_bits(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t pixel = static_cast<std::size_t>(y) * image.width + x;
      if (image.rgba[pixel * 4 + 3] == 0) {
        mask_bits[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }
  BitmapHandle mask(::CreateBitmap(width, height, 1, 1, mask_bits.data()));
  if (!mask) return Error{"cannot create the icon mask: " + describe_error(::GetLastError())};

  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask.get();
  icon_info.hbmColor = color.get();
  // The icon keeps copies of both bitmaps; ours are deleted when this function returns.
  IconHandle icon(::CreateIconIndirect(&icon_info));
  if (!icon) return Error{"cannot create the icon: " + describe_error(::GetLastError())};
  return icon;
}

}  // namespace host::win32
