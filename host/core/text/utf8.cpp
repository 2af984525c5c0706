/*
 * Converts between UTF-8, code points and UTF-16, and checks well-formedness on the way. next() is
 * the one place that judges UTF-8: decode() gives up at its first failure, while sanitize() writes
 * U+FFFD for each failure and goes on. Surrogates are refused in UTF-8 and have to come in pairs
 * in UTF-16.
 */
#include "host/utf8.h"

namespace host::utf8 {
namespace {

// Decodes one code point at `pos`; on success advances `pos`. On failure `pos` is advanced past
// the maximal ill-formed subsequence and U+FFFD's stand-in, -1, is returned.
long next(std::string_view s, std::size_t& pos) {
  // Callers make sure that pos is inside the text, as the first byte is read without a check.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int length;
  char32_t cp;
  // These bounds narrow for the second byte only; later bytes take the full range 80 to BF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // Overlong.
    if (b0 == 0xED) hi = 0x9F;  // Surrogates.
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // Overlong.
    if (b0 == 0xF4) hi = 0x8F;  // Past U+10FFFF.
  } else {
    ++pos;
    return -1;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < length; ++k, ++i) {
    if (i >= s.size()) {
      pos = i;
      return -1;
    }
    unsigned char b = byte(i);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // The offending byte is not consumed, so it is read again as a possible start: E2 41 gives
      // one failure and then "A".
      pos = i;
      return -1;
    }
    // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return static_cast<long>(cp);
}

}  // namespace

bool is_valid(std::string_view bytes) { return decode(bytes).has_value(); }

std::optional<std::u32string> decode(std::string_view bytes) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    long cp = next(bytes, pos);
    if (cp < 0) return std::nullopt;
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

std::string sanitize(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    long cp = next(bytes, pos);
    append(out, cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
  }
  return out;
}

// Does not check cp, so callers must pass a value up to U+10FFFF that is not a surrogate.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::string> from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;  // A trail with no lead.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size()) return std::nullopt;
      const char32_t trail = text[i + 1];
      if (trail < 0xDC00 || trail > 0xDFFF) return std::nullopt;  // A lead with no trail.
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      append(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
      ++i;
    } else {
      append(out, unit);
    }
  }
  return out;
}

std::optional<std::u16string> to_utf16(std::string_view bytes) {
  const auto code_points = decode(bytes);
  if (!code_points) return std::nullopt;
  std::u16string out;
  out.reserve(code_points->size());
  for (char32_t cp : *code_points) {
    // decode() has refused surrogates, so a value below 0x10000 is a complete unit.
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and
      // lower ten bits 0x200 give DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace host::utf8
