// Quoting round trip: whatever bytes come in, the quoted literal must be one well-formed
// double-quoted script string literal that a script reads back as exactly the text (for
// ill-formed UTF-8: the text with each ill-formed sequence as U+FFFD).
//
// The literal is read back by a decoder of its own that follows the script language's rules for
// the escapes the quoting may write, and refuses everything whose reading would be in doubt
// (another escape, a raw line end, backslash-zero before a digit), so an accepted literal means
// exactly what this decoder says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/js_string.h"
#include "host/utf8.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view literal) {
  std::fprintf(stderr, "quoting fault: %s\nliteral: ", what);
  std::fwrite(literal.data(), 1, literal.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Strict UTF-8 decoding, written apart from the program's own decoder.
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    char32_t cp;
    char32_t min;
    if (b0 < 0x80) {
      length = 1, cp = b0, min = 0;
    } else if ((b0 & 0xE0) == 0xC0) {
      length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + length > bytes.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += length;
  }
  return out;
}

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return -1;  // Upper-case digits are never written.
}

// The text that the literal stands for.
std::u32string read_literal(std::string_view literal) {
  const auto decoded = decode_utf8(literal);
  if (!decoded) fail("the literal is not well-formed UTF-8", literal);
  const std::u32string& s = *decoded;
  if (s.size() < 2 || s.front() != U'"' || s.back() != U'"') {
    fail("the literal is not enclosed in double quotes", literal);
  }
  std::u32string text;
  const std::size_t end = s.size() - 1;
  for (std::size_t i = 1; i < end; ++i) {
    const char32_t c = s[i];
    if (c == U'"') fail("a raw double quote ends the literal early", literal);
    if (c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029) {
      fail("a raw line end inside the literal", literal);
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) fail("a raw control character", literal);
    if (c != U'\\') {
      text.push_back(c);
      continue;
    }
    if (++i >= end) fail("a backslash escapes the closing quote", literal);
    switch (s[i]) {
      case U'"':
        text.push_back(U'"');
        break;
      case U'\\':
        text.push_back(U'\\');
        break;
      case U't':
        text.push_back(U'\t');
        break;
      case U'n':
        text.push_back(U'\n');
        break;
      case U'r':
        text.push_back(U'\r');
        break;
      case U'0':
        if (i + 1 < end && s[i + 1] >= U'0' && s[i + 1] <= U'9') {
          fail("backslash-zero before a digit reads as an octal escape", literal);
        }
        text.push_back(U'\0');
        break;
      case U'u': {
        if (++i >= end || s[i] != U'{') fail("a \\u escape without a brace", literal);
        char32_t cp = 0;
        std::size_t digits = 0;
        for (++i; i < end && s[i] != U'}'; ++i, ++digits) {
          const int value = hex_value(s[i]);
          if (value < 0) fail("not a lower-case hexadecimal digit in \\u{}", literal);
          if (digits == 0 && value == 0 && i + 1 < end && s[i + 1] != U'}') {
            fail("a leading zero in \\u{}", literal);
          }
          cp = cp * 16 + static_cast<char32_t>(value);
          if (digits >= 6) fail("more than six digits in \\u{}", literal);
        }
        if (i >= end) fail("an unclosed \\u{", literal);
        if (digits == 0) fail("an empty \\u{}", literal);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          fail("\\u{} outside the Unicode scalar values", literal);
        }
        if (cp >= 0x20 && cp <= 0x7E) fail("printable ASCII written as an escape", literal);
        text.push_back(cp);
        break;
      }
      default:
        fail("an escape the quoting never writes", literal);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string literal = host::quote_js_string(input);
  const std::u32string text = read_literal(literal);

  std::optional<std::u32string> expected = decode_utf8(input);
  if (!expected) {
    // Ill-formed input: each ill-formed sequence stands as U+FFFD.
    expected = decode_utf8(host::utf8::sanitize(input));
    if (!expected) fail("the repaired input is still not UTF-8", literal);
  }
  if (text != *expected) fail("the literal does not read back as the text", literal);
  return 0;
}
