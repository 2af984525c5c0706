/*
 * Tests the decoder of icon files against images built in memory and against the product's own
 * icon. Small helpers write a file byte by byte, and the tests compare the decoded pixels, which
 * come out top row first as red, green, blue, alpha, although the file stores the bottom row first
 * and blue first. A second suite damages one such file at known offsets and expects a matching
 * error message. The last part checks the bytes of the real icon without the decoder, then decodes
 * it and compares it with the default window icon.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/ico.h"
#include "lib/description.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as icon files store numbers: 0x1234 is written as 34 12. Bits above the low 16
// are dropped.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8 & 0xFF);
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A 40-byte bitmap information header as icon files carry it: the stored height is doubled.
Bytes info_header(std::int32_t width, std::int32_t image_height, std::uint16_t bits,
                  std::uint32_t colours_used) {
  Bytes out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(width));
  // Doubled because the colour rows are followed by as many mask rows: an image 2 pixels high is
  // stored as 4.
  put32(out, static_cast<std::uint32_t>(image_height * 2));
  put16(out, 1);
  put16(out, bits);
  put32(out, 0);  // no compression
  put32(out, 0);  // colour part size, which readers need not trust
  put32(out, 0);
  put32(out, 0);
  // Zero stands for the full palette of the bit depth.
  put32(out, colours_used);
  put32(out, colours_used);
  return out;
}

// An icon file with one image whose bitmap is `dib`.
Bytes ico_of(const Bytes& dib, std::uint8_t width = 0, std::uint8_t height = 0) {
  // A 6-byte file header and one 16-byte directory entry, then the bitmap. Callers may leave width
  // and height at 0: the decoder is expected to take the size from the bitmap's own header.
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  out.push_back(width);
  out.push_back(height);
  out.push_back(0);
  out.push_back(0);
  put16(out, 1);
  // The entry says 8 bits whatever the bitmap holds, so tests with other depths also show that the
  // bitmap header decides.
  put16(out, 8);
  put32(out, static_cast<std::uint32_t>(dib.size()));
  // The bitmap starts right after the header and the entry: 6 + 16 = 22.
  put32(out, 22);
  append(out, dib);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) append(out, part);
  return out;
}

// 3 x 2 pixels, 8 bits, a palette of three colours (blue, green, red, 0 each). The rows are
// stored bottom row first; the row padding and the mask's padding bits hold junk, which must
// not show. Top row: red, blue, masked. Bottom row: blue, red, red.
Bytes palette_fixture() {
  // Index 0 is black, 1 red and 2 blue. The padding byte 0xEE would be an index outside the
  // palette if it were read as a pixel. The file is 22 + 40 + 12 + 8 + 8 = 90 bytes long, and the
  // malformed cases below depend on these positions.
  return ico_of(join({info_header(3, 2, 8, 3),
                      {0, 0, 0, 0, /* red */ 0, 0, 255, 0, /* blue */ 255, 0, 0, 0},
                      {2, 1, 1, 0xEE},                    // bottom row, one padding byte
                      {1, 2, 0, 0xEE},                    // top row
                      {0x1F, 0xFF, 0xFF, 0xFF},           // bottom mask: padding bits only
                      {0x20 | 0x1F, 0xFF, 0xFF, 0xFF}}),  // top mask: third pixel
                3, 2);
}

constexpr std::uint8_t kRed[] = {255, 0, 0, 255};
constexpr std::uint8_t kBlue[] = {0, 0, 255, 255};

Bytes pixel(const host::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Four bytes per pixel, rows without padding: in an image 3 wide, pixel (1, 1) starts at (3 + 1)
  // * 4 = 16. The position must lie inside the image.
  const auto at = (std::size_t{y} * image.width + x) * 4;
  return Bytes(image.rgba.begin() + at, image.rgba.begin() + at + 4);
}

// The parentheses of this call keep the commas of the list from splitting the arguments of
// EXPECT_EQ.
Bytes rgba(std::initializer_list<std::uint8_t> values) { return Bytes(values); }

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that does not open is recorded as a failure, and the caller gets an empty vector.
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes icon_file() { return read_file(std::string(KORVANE_SOURCE_DIR) + "/config/icons/icon.ico"); }

host::RgbaImage decoded(const Bytes& ico, std::size_t index = 0) {
  auto image = host::decode_ico_image(ico, index);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
  // failure the caller goes on with an empty image.
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().message);
  return image.ok() ? std::move(image).value() : host::RgbaImage{};
}

TEST(IcoDecoder, PaletteImageWithMaskFromTheBottomUp) {
  const auto image = decoded(palette_fixture());
  ASSERT_EQ(image.width, 3u);
  ASSERT_EQ(image.height, 2u);
  EXPECT_EQ(pixel(image, 0, 0), Bytes(std::begin(kRed), std::end(kRed)));
  EXPECT_EQ(pixel(image, 1, 0), Bytes(std::begin(kBlue), std::end(kBlue)));
  EXPECT_EQ(pixel(image, 2, 0), rgba({0, 0, 0, 0}));
  EXPECT_EQ(pixel(image, 0, 1), Bytes(std::begin(kBlue), std::end(kBlue)));
  EXPECT_EQ(pixel(image, 1, 1), Bytes(std::begin(kRed), std::end(kRed)));
  EXPECT_EQ(pixel(image, 2, 1), Bytes(std::begin(kRed), std::end(kRed)));
}

// Nine pixels need a second byte in both the colour row and the mask row, and each row is padded
// to 4 bytes. 0xB0 is 1011 0000, and the top bit of 0x80 is the ninth pixel.
TEST(IcoDecoder, OneBitRowsCrossByteBoundaries) {
  // 9 x 1: pixels 1 0 1 1 0 0 0 0 1, most significant bit first; palette white, green.
  const auto image = decoded(ico_of(join({info_header(9, 1, 1, 2),
                                          {255, 255, 255, 0, 0, 200, 0, 0},
                                          {0xB0, 0x80, 0, 0},
                                          {0x00, 0x00, 0, 0}})));
  ASSERT_EQ(image.width, 9u);
  const Bytes white = rgba({255, 255, 255, 255});
  const Bytes green = rgba({0, 200, 0, 255});
  const std::vector<Bytes> expected = {green, white, green, green, white,
                                       white, white, white, green};
  for (std::uint32_t x = 0; x < 9; ++x) EXPECT_EQ(pixel(image, x, 0), expected[x]) << x;
}

// The header gives no colour count, so 16 entries of 4 bytes must be skipped before the pixels.
// The high half of a byte is the left pixel: 0xA1 gives entries 10 and 1, and 0xF0 gives entry 15
// and an unused half.
TEST(IcoDecoder, FourBitImageUsesTheFullPaletteWhenColoursUsedIsZero) {
  // The three entries in use differ in one channel each, so a wrong index or a swapped channel
  // shows.
  Bytes palette(16 * 4, 0);
  palette[0xA * 4 + 2] = 10;  // red of entry 10
  palette[0x1 * 4 + 1] = 20;  // green of entry 1
  palette[0xF * 4 + 0] = 30;  // blue of entry 15
  const auto image = decoded(
      ico_of(join({info_header(3, 1, 4, 0), palette, {0xA1, 0xF0, 0, 0}, {0x40, 0, 0, 0}})));
  EXPECT_EQ(pixel(image, 0, 0), rgba({10, 0, 0, 255}));
  // The mask sets alpha to 0 but leaves the colour in place.
  EXPECT_EQ(pixel(image, 1, 0), rgba({0, 20, 0, 0}));  // masked
  EXPECT_EQ(pixel(image, 2, 0), rgba({0, 0, 30, 255}));
}

// There is no palette at this depth, so the pixels follow the header directly. All twelve channel
// values differ, which exposes a mix-up of rows, columns or channels. The mask byte 0x40 belongs
// to the top row and hides its second pixel.
TEST(IcoDecoder, TwentyFourBitImageTakesAlphaFromTheMask) {
  // 2 x 2, rows of 6 bytes padded to 8, blue, green, red per pixel; bottom row first.
  const auto image = decoded(ico_of(join({info_header(2, 2, 24, 0),
                                          {1, 2, 3, 4, 5, 6, 0xEE, 0xEE},
                                          {7, 8, 9, 10, 11, 12, 0xEE, 0xEE},
                                          {0x00, 0, 0, 0},
                                          {0x40, 0, 0, 0}})));
  EXPECT_EQ(pixel(image, 0, 0), rgba({9, 8, 7, 255}));
  EXPECT_EQ(pixel(image, 1, 0), rgba({12, 11, 10, 0}));
  EXPECT_EQ(pixel(image, 0, 1), rgba({3, 2, 1, 255}));
  EXPECT_EQ(pixel(image, 1, 1), rgba({6, 5, 4, 255}));
}

// The fourth byte of a pixel is its alpha and comes through unchanged. The colours are not scaled
// by it: 4, 5, 6 with alpha 128 comes out as 6, 5, 4, 128.
TEST(IcoDecoder, ThirtyTwoBitImageCarriesItsOwnAlpha) {
  const auto image = decoded(ico_of(join({info_header(2, 2, 32, 0),
                                          {1, 2, 3, 0, 4, 5, 6, 128},
                                          {7, 8, 9, 255, 10, 11, 12, 7},
                                          {0x80, 0, 0, 0},
                                          {0x00, 0, 0, 0}})));
  EXPECT_EQ(pixel(image, 0, 0), rgba({9, 8, 7, 255}));
  EXPECT_EQ(pixel(image, 1, 0), rgba({12, 11, 10, 7}));
  EXPECT_EQ(pixel(image, 0, 1), rgba({3, 2, 1, 0}));
  EXPECT_EQ(pixel(image, 1, 1), rgba({6, 5, 4, 128}));
}

// With alpha 0 in all pixels the image would be invisible if taken literally, so the mask decides
// instead: 0x40 hides the second pixel and the first becomes opaque.
TEST(IcoDecoder, ThirtyTwoBitImageWithoutAnyAlphaIsDrawnThroughItsMask) {
  const auto image =
      decoded(ico_of(join({info_header(2, 1, 32, 0), {1, 2, 3, 0, 4, 5, 6, 0}, {0x40, 0, 0, 0}})));
  EXPECT_EQ(pixel(image, 0, 0), rgba({3, 2, 1, 255}));
  EXPECT_EQ(pixel(image, 1, 0), rgba({6, 5, 4, 0}));
}

TEST(IcoDecoder, LargerBitmapHeaderIsSkippedToThePalette) {
  Bytes header = info_header(1, 1, 8, 1);
  // The size field is 40 before this, so changing its lowest byte is enough. The palette then
  // starts 108 bytes into the bitmap; a decoder that assumed 40 would read the zero filling as
  // black.
  header[0] = 108;
  header.resize(108, 0);
  const auto image = decoded(ico_of(join({header, {30, 20, 10, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}})));
  EXPECT_EQ(pixel(image, 0, 0), rgba({10, 20, 30, 255}));
}

// The damage is applied to a fresh palette fixture, and `index` is the image then asked for. The
// name also becomes part of the test's name.
struct Malformed {
  std::string name;
  std::function<void(Bytes&)> damage;
  std::string error;  // a part of the expected message
  std::size_t index = 0;
};

// Overwrites four bytes in place, low byte first; they must already exist.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offsets in the palette fixture: directory entry at 6, bitmap header at 22.
constexpr std::size_t kEntrySize = 6 + 8;
// Within the 16-byte entry the image size is at 8 and the image offset at 12, so at 14 and 18 in
// the file.
constexpr std::size_t kEntryOffset = 6 + 12;
constexpr std::size_t kDib = 22;

class IcoMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(IcoMalformed, GivesAClearError) {
  Bytes ico = palette_fixture();
  GetParam().damage(ico);
  auto image = host::decode_ico_image(ico, GetParam().index);
  ASSERT_FALSE(image.ok());
  // Only a part of the message is compared, so its other words may change.
  EXPECT_NE(image.error().message.find(GetParam().error), std::string::npos)
      << image.error().message;
}

// Counted from kDib, the width is at 4, the stored height at 8, the bit depth at 14, the
// compression at 16 and the colour count at 32. Width and height are signed, so 0xFFFFFFFD must be
// reported as -3. The huge values guard against sums that wrap: offset 22 plus size 0xFFFFFFFF is
// 21 in 32 bits, which would seem to fit in the file. The byte at 40 + 12 is the first pixel of
// the bottom row.
INSTANTIATE_TEST_SUITE_P(
    Cases, IcoMalformed,
    testing::Values(
        Malformed{"empty", [](Bytes& b) { b.clear(); }, "no header"},
        Malformed{"cursor file", [](Bytes& b) { b[2] = 2; }, "not an icon file"},
        Malformed{"reserved field set", [](Bytes& b) { b[0] = 1; }, "not an icon file"},
        Malformed{"no images", [](Bytes& b) { b[4] = 0; }, "holds no image"},
        Malformed{"directory longer than the file", [](Bytes& b) { b[4] = 200; },
                  "directory of 200 entries does not fit"},
        Malformed{"index past the directory", [](Bytes&) {}, "has no image 1 (it holds 1)", 1},
        Malformed{"offset past the end", [](Bytes& b) { set32(b, kEntryOffset, 100000); },
                  "outside the file"},
        Malformed{"size past the end", [](Bytes& b) { set32(b, kEntrySize, 0xFFFFFFFF); },
                  "outside the file"},
        Malformed{"empty image", [](Bytes& b) { set32(b, kEntrySize, 0); }, "empty image data"},
        Malformed{"PNG image",
                  [](Bytes& b) {
                    // Only the eight signature bytes are replaced, so the image has to be
                    // recognised by them alone.
                    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                    std::copy(png.begin(), png.end(), b.begin() + kDib);
                  },
                  "PNG-compressed images are not supported"},
        Malformed{"image smaller than a bitmap header",
                  [](Bytes& b) {
                    // Entry and file are shortened together, so the image still lies inside the
                    // file and the check of the header's length is the one that fails.
                    set32(b, kEntrySize, 20);
                    b.resize(kDib + 20);
                  },
                  "truncated bitmap header"},
        Malformed{"old-style bitmap header", [](Bytes& b) { set32(b, kDib, 12); },
                  "bad bitmap header size 12"},
        Malformed{"header size past the image", [](Bytes& b) { set32(b, kDib, 5000); },
                  "bad bitmap header size 5000"},
        Malformed{"zero width", [](Bytes& b) { set32(b, kDib + 4, 0); }, "bad width 0"},
        Malformed{"negative width", [](Bytes& b) { set32(b, kDib + 4, 0xFFFFFFFD); },
                  "bad width -3"},
        Malformed{"top-down rows", [](Bytes& b) { set32(b, kDib + 8, 0xFFFFFFFC); },
                  "bad stored height -4"},
        Malformed{"height not doubled", [](Bytes& b) { set32(b, kDib + 8, 3); },
                  "bad stored height 3"},
        Malformed{"bit-field compression", [](Bytes& b) { set32(b, kDib + 16, 3); },
                  "unsupported compression 3"},
        Malformed{"16 bits per pixel", [](Bytes& b) { b[kDib + 14] = 16; },
                  "unsupported bit depth 16"},
        Malformed{"0 bits per pixel", [](Bytes& b) { b[kDib + 14] = 0; },
                  "unsupported bit depth 0"},
        Malformed{"palette larger than the bit depth allows",
                  [](Bytes& b) { set32(b, kDib + 32, 300); }, "palette of 300 colours"},
        Malformed{"pixels cut short",
                  [](Bytes& b) {
                    // The entry is adjusted to the lost byte. Left at 68 it would reach past the
                    // 89 bytes of the file and give the "outside the file" error instead.
                    b.resize(b.size() - 1);
                    set32(b, kEntrySize, static_cast<std::uint32_t>(b.size() - kDib));
                  },
                  "truncated: 3 x 2 at 8 bits needs"},
        Malformed{"huge width", [](Bytes& b) { set32(b, kDib + 4, 0x7FFFFFFF); }, "truncated"},
        Malformed{"huge height", [](Bytes& b) { set32(b, kDib + 8, 0x7FFFFFFE); }, "truncated"},
        Malformed{"colour index outside the palette", [](Bytes& b) { b[kDib + 40 + 12] = 7; },
                  "colour index 7 outside the palette of 3"}),
    [](const testing::TestParamInfo<Malformed>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "zero width" becomes
      // "zero_width". Two case names must not become equal this way. The cast is needed because
      // isalnum is undefined for negative values.
      for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Cuts the 90-byte fixture to each length from 0 to 89. Even the last byte, which is mere mask
// padding, has to be there.
TEST(IcoDecoder, EveryTruncationIsAnError) {
  const Bytes whole = palette_fixture();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(host::decode_ico_image(cut, 0).ok()) << length;
  }
}

// --- The product's icon file ----------------------------------------------------------------

std::uint32_t le(const Bytes& b, std::size_t at, int bytes) {
  // Goes from the highest byte down, so 34 12 reads as 0x1234. at() throws on a position past the
  // end, which fails the test instead of reading foreign memory.
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

struct ExpectedImage {
  std::uint32_t width, height, bits, size;
};

// The size covers header, palette, colour rows and mask. For the first image that is 40 + 1024 +
// 16 * 15 + 4 * 15 = 1364.
constexpr ExpectedImage kIconImages[] = {{16, 15, 8, 1364},
                                         {32, 30, 32, 4000},
                                         {48, 45, 32, 9040},
                                         {64, 60, 32, 15880},
                                         {256, 242, 32, 255592}};

TEST(IconFile, HoldsTheFiveBitmapsOfTheIconGroup) {
  const Bytes ico = icon_file();
  ASSERT_GE(ico.size(), 6u + 5 * 16);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);
  ASSERT_EQ(le(ico, 4, 2), 5u);

  // The furthest byte used so far, starting after the directory. It must equal the file size at
  // the end, so no stray bytes follow the last image.
  std::size_t end = 6 + 5 * 16;
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const auto& want = kIconImages[i];
    const std::size_t entry = 6 + i * 16;
    EXPECT_EQ(ico.at(entry), want.width % 256);  // 256 is stored as 0
    EXPECT_EQ(ico.at(entry + 1), want.height);
    EXPECT_EQ(ico.at(entry + 2), 0);  // colour count
    EXPECT_EQ(ico.at(entry + 3), 0);  // reserved
    EXPECT_EQ(le(ico, entry + 4, 2), 1u);
    EXPECT_EQ(le(ico, entry + 6, 2), want.bits);
    ASSERT_EQ(le(ico, entry + 8, 4), want.size);
    const std::size_t at = le(ico, entry + 12, 4);
    // Fatal, because the reads below rely on the image lying inside the file.
    ASSERT_LE(at + want.size, ico.size());
    end = std::max(end, at + want.size);

    // The bitmap information header.
    const bool palette = want.bits == 8;
    // Rows are rounded up to whole groups of 32 bits: 48 mask bits take (48 + 31) / 32 * 4 = 8
    // bytes.
    const std::uint32_t colour_bytes = (want.width * want.bits + 31) / 32 * 4 * want.height;
    const std::uint32_t mask_stride = (want.width + 31) / 32 * 4;
    EXPECT_NE(ico.at(at), 0x89) << "a PNG image";
    EXPECT_EQ(le(ico, at, 4), 40u);
    EXPECT_EQ(le(ico, at + 4, 4), want.width);
    EXPECT_EQ(le(ico, at + 8, 4), want.height * 2);
    EXPECT_EQ(le(ico, at + 12, 2), 1u);
    EXPECT_EQ(le(ico, at + 14, 2), want.bits);
    EXPECT_EQ(le(ico, at + 16, 4), 0u);
    EXPECT_EQ(le(ico, at + 20, 4), colour_bytes);
    EXPECT_EQ(le(ico, at + 24, 4), 0u);
    EXPECT_EQ(le(ico, at + 28, 4), 0u);
    EXPECT_EQ(le(ico, at + 32, 4), palette ? 256u : 0u);
    EXPECT_EQ(le(ico, at + 36, 4), palette ? 256u : 0u);
    EXPECT_EQ(40 + (palette ? 1024 : 0) + colour_bytes + mask_stride * want.height, want.size);

    // An 8-bit image has no alpha of its own, so the check below does not apply; the fourth byte
    // of its palette entries must be 0.
    if (palette) {
      for (std::size_t e = 0; e < 256; ++e) EXPECT_EQ(ico.at(at + 40 + e * 4 + 3), 0) << e;
      continue;
    }
    // Full alpha: values between 0 and 255 occur (anti-aliased edges), and the mask bit is set
    // exactly where alpha is 0.
    bool partial = false;
    const std::size_t mask = at + 40 + colour_bytes;
    // Colour and mask rows are stored in the same order, so one row number serves both without
    // turning the image over.
    for (std::uint32_t row = 0; row < want.height; ++row) {
      for (std::uint32_t x = 0; x < want.width; ++x) {
        const std::uint8_t alpha = ico.at(at + 40 + (row * want.width + x) * 4 + 3);
        // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of the row's second byte.
        const bool bit = ico.at(mask + row * mask_stride + x / 8) & (0x80 >> (x % 8));
        partial = partial || (alpha != 0 && alpha != 255);
        // Stops at the first mismatch instead of reporting thousands of pixels.
        ASSERT_EQ(bit, alpha == 0) << "row " << row << " x " << x;
      }
    }
    EXPECT_TRUE(partial);
  }
  EXPECT_EQ(end, ico.size());
}

TEST(IconFile, EveryImageDecodes) {
  const Bytes ico = icon_file();
  for (std::size_t i = 0; i < std::size(kIconImages); ++i) {
    const auto image = decoded(ico, i);
    EXPECT_EQ(image.width, kIconImages[i].width);
    EXPECT_EQ(image.height, kIconImages[i].height);
    EXPECT_EQ(image.rgba.size(), std::size_t{image.width} * image.height * 4);
  }
}

// The first image has 8 bits per pixel and takes its alpha from a one-bit mask, so no value in
// between can occur. 16 x 15 pixels of 4 bytes make 960.
TEST(IconFile, FirstImageIsOpaqueOrTransparentAndShowsTheTile) {
  const auto image = decoded(icon_file());
  ASSERT_EQ(image.rgba.size(), 960u);
  // Starts at the alpha byte of the first pixel and steps from pixel to pixel.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
    EXPECT_TRUE(image.rgba[i] == 0 || image.rgba[i] == 255) << i;
  }
  // The rounded tile leaves the corners out and covers the middle.
  EXPECT_EQ(pixel(image, 0, 0)[3], 0);
  EXPECT_EQ(pixel(image, 15, 14)[3], 0);
  EXPECT_EQ(pixel(image, 8, 7)[3], 255);
}

TEST(IconFile, IsTheDefaultWindowIcon) {
  auto description = korvane::build_description("portal.example.org");
  ASSERT_TRUE(description.ok()) << description.error().message;
  ASSERT_TRUE(description->default_window_icon.has_value());
  const auto& icon = *description->default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 15u);
  EXPECT_EQ(icon.rgba.size(), 960u);
  // Compares the whole image with image 0 of the file; the checks above give a clearer message
  // when just the size is wrong.
  EXPECT_EQ(icon, decoded(icon_file()));
}

}  // namespace
