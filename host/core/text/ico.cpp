#include "host/ico.h"

#include <algorithm>
#include <array>
#include <string>

namespace host {
namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::uint16_t kIconType = 1;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Every field lies at a fixed offset that the caller has already checked against the size.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::int32_t i32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int32_t>(u32(bytes, at));
}

Error image_error(std::size_t index, const std::string& what) {
  return Error{"icon image " + std::to_string(index) + ": " + what};
}

// Bytes in one row of `width` pixels of `bits` each, padded to a multiple of 4. Computed in 64
// bits so no width a file can state overflows it.
std::uint64_t row_stride(std::uint64_t width, std::uint64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

// The header fields of a device-independent bitmap that decoding depends on.
struct BitmapInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // of the image, i.e. half the stored height
  std::uint32_t bits = 0;
  std::uint32_t palette_entries = 0;
  std::size_t palette_offset = 0;
};

Result<BitmapInfo> read_info_header(std::span<const std::uint8_t> dib, std::size_t index) {
  if (dib.size() < kInfoHeaderBytes) return image_error(index, "truncated bitmap header");
  const std::uint32_t header_size = u32(dib, 0);
  // Larger headers (the later bitmap header versions) start with the same 40 bytes; the
  // palette follows whatever size the header states.
  if (header_size < kInfoHeaderBytes || header_size > dib.size()) {
    return image_error(index, "bad bitmap header size " + std::to_string(header_size));
  }
  const std::int32_t width = i32(dib, 4);
  const std::int32_t stored_height = i32(dib, 8);
  const std::uint16_t bits = u16(dib, 14);
  const std::uint32_t compression = u32(dib, 16);
  const std::uint32_t colours_used = u32(dib, 32);

  if (width <= 0) return image_error(index, "bad width " + std::to_string(width));
  // An icon bitmap stores the colour part and the mask stacked, from the bottom row up, so its
  // height is positive and twice the image's.
  if (stored_height <= 0 || stored_height % 2 != 0) {
    return image_error(index, "bad stored height " + std::to_string(stored_height) +
                                  " (must be twice the image height)");
  }
  if (compression != 0) {
    return image_error(index, "unsupported compression " + std::to_string(compression));
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return image_error(index, "unsupported bit depth " + std::to_string(bits));
  }

  BitmapInfo info;
  info.width = static_cast<std::uint32_t>(width);
  info.height = static_cast<std::uint32_t>(stored_height / 2);
  info.bits = bits;
  info.palette_offset = header_size;
  if (bits <= 8) {
    const std::uint32_t full = 1u << bits;
    if (colours_used > full) {
      return image_error(index, "palette of " + std::to_string(colours_used) + " colours for a " +
                                    std::to_string(bits) + "-bit image");
    }
    info.palette_entries = colours_used == 0 ? full : colours_used;
  }
  return info;
}

// Alpha 0 where the mask bit of pixel (x, row) is set, 255 elsewhere.
std::uint8_t mask_alpha(std::span<const std::uint8_t> mask_row, std::uint32_t x) {
  return (mask_row[x / 8] & (0x80u >> (x % 8))) ? 0 : 255;
}

}  // namespace

Result<std::vector<IcoDirectoryEntry>> read_ico_directory(std::span<const std::uint8_t> ico) {
  if (ico.size() < kHeaderBytes) return Error{"icon file truncated: no header"};
  if (u16(ico, 0) != 0 || u16(ico, 2) != kIconType) {
    return Error{"not an icon file (bad header)"};
  }
  const std::size_t count = u16(ico, 4);
  if (count == 0) return Error{"icon file holds no image"};
  if (ico.size() < kHeaderBytes + count * kEntryBytes) {
    return Error{"icon file truncated: directory of " + std::to_string(count) +
                 " entries does not fit"};
  }

  std::vector<IcoDirectoryEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderBytes + i * kEntryBytes;
    IcoDirectoryEntry entry;
    entry.width = ico[at] == 0 ? 256 : ico[at];
    entry.height = ico[at + 1] == 0 ? 256 : ico[at + 1];
    entry.colour_count = ico[at + 2];
    entry.planes = u16(ico, at + 4);
    entry.bits_per_pixel = u16(ico, at + 6);
    entry.size = u32(ico, at + 8);
    entry.offset = u32(ico, at + 12);
    if (entry.size == 0) return image_error(i, "empty image data");
    if (entry.offset > ico.size() || entry.size > ico.size() - entry.offset) {
      return image_error(i, "data (offset " + std::to_string(entry.offset) + ", " +
                                std::to_string(entry.size) + " bytes) lies outside the file of " +
                                std::to_string(ico.size()) + " bytes");
    }
    entries.push_back(entry);
  }
  return entries;
}

Result<RgbaImage> decode_ico_image(std::span<const std::uint8_t> ico, std::size_t index) {
  HOST_TRY(entries, read_ico_directory(ico));
  if (index >= entries.size()) {
    return Error{"icon file has no image " + std::to_string(index) + " (it holds " +
                 std::to_string(entries.size()) + ")"};
  }
  const auto dib = ico.subspan(entries[index].offset, entries[index].size);
  if (dib.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), dib.begin())) {
    return image_error(index, "PNG-compressed images are not supported");
  }
  HOST_TRY(info, read_info_header(dib, index));

  // Everything the pixel loops touch is checked here, before anything is allocated, so the
  // allocation is bounded by the data actually present. A row holds at most 2^33 bytes and
  // there are at most 2^30 rows, so the sum cannot overflow 64 bits.
  const std::uint64_t palette_bytes = std::uint64_t{info.palette_entries} * 4;
  const std::uint64_t colour_stride = row_stride(info.width, info.bits);
  const std::uint64_t mask_stride = row_stride(info.width, 1);
  const std::uint64_t needed = info.palette_offset + palette_bytes +
                               (colour_stride + mask_stride) * std::uint64_t{info.height};
  if (needed > dib.size()) {
    return image_error(index, "truncated: " + std::to_string(info.width) + " x " +
                                  std::to_string(info.height) + " at " + std::to_string(info.bits) +
                                  " bits needs " + std::to_string(needed) +
                                  " bytes, the image has " + std::to_string(dib.size()));
  }
  const auto palette = dib.subspan(info.palette_offset, palette_bytes);
  const auto colour = dib.subspan(info.palette_offset + palette_bytes, colour_stride * info.height);
  const auto mask =
      dib.subspan(info.palette_offset + palette_bytes + colour.size(), mask_stride * info.height);

  RgbaImage image;
  image.width = info.width;
  image.height = info.height;
  image.rgba.resize(std::size_t{info.width} * info.height * 4);

  for (std::uint32_t y = 0; y < info.height; ++y) {
    // Rows are stored from the bottom up.
    const std::size_t stored_row = info.height - 1 - y;
    const auto colour_row = colour.subspan(stored_row * colour_stride, colour_stride);
    const auto mask_row = mask.subspan(stored_row * mask_stride, mask_stride);
    std::uint8_t* out = image.rgba.data() + std::size_t{y} * info.width * 4;
    for (std::uint32_t x = 0; x < info.width; ++x, out += 4) {
      if (info.bits >= 24) {
        const std::size_t at = std::size_t{x} * (info.bits / 8);
        out[0] = colour_row[at + 2];
        out[1] = colour_row[at + 1];
        out[2] = colour_row[at];
        out[3] = info.bits == 32 ? colour_row[at + 3] : mask_alpha(mask_row, x);
        continue;
      }
      const std::size_t bit = std::size_t{x} * info.bits;
      const unsigned shift = 8 - info.bits - bit % 8;
      const unsigned entry = (colour_row[bit / 8] >> shift) & ((1u << info.bits) - 1);
      if (entry >= info.palette_entries) {
        return image_error(index, "colour index " + std::to_string(entry) +
                                      " outside the palette of " +
                                      std::to_string(info.palette_entries));
      }
      out[0] = palette[entry * 4 + 2];
      out[1] = palette[entry * 4 + 1];
      out[2] = palette[entry * 4];
      out[3] = mask_alpha(mask_row, x);
    }
  }

  // A 32-bit image whose alpha is 0 everywhere was written by a tool that knew only the mask;
  // the desktop then draws it through the mask, and so does this decoder, rather than making
  // it invisible.
  if (info.bits == 32) {
    bool any_alpha = false;
    for (std::size_t i = 3; i < image.rgba.size() && !any_alpha; i += 4) {
      any_alpha = image.rgba[i] != 0;
    }
    if (!any_alpha) {
      for (std::uint32_t y = 0; y < info.height; ++y) {
        const auto mask_row = mask.subspan((info.height - 1 - y) * mask_stride, mask_stride);
        for (std::uint32_t x = 0; x < info.width; ++x) {
          image.rgba[(std::size_t{y} * info.width + x) * 4 + 3] = mask_alpha(mask_row, x);
        }
      }
    }
  }
  return image;
}

}  // namespace host
