/*
 * Recognises by plain text matching the few script forms that move a page to another address, and
 * decodes the address they carry. The script is trimmed, stripped of one final semicolon and
 * compared with fixed call and assignment prefixes. What remains must be a single quoted literal,
 * which is unescaped into UTF-8, with numeric escapes going through the hex reader and the
 * encoder. A mismatch or a malformed literal ends in an empty optional, and no state is kept
 * between calls.
 */
#include "fake_runtime_script.h"

#include <array>
#include <cstdint>

namespace fake_runtime {
namespace {

// Picks the sequence length by range and puts six bits in each continuation byte: 0xE9 becomes
// 0xC3 0xA9. The caller must keep `code_point` at or below 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::optional<std::uint32_t> hex_value(std::string_view digits) {
  // Six digits are enough for 0x10FFFF and cannot overflow the 32-bit value.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// The value of the string literal that `text` is, quotes included; nothing unless all of
// `text` is one literal.
std::optional<std::string> string_literal(std::string_view text) {
  // The length check comes first because a lone quote would otherwise count as both its own
  // opening and closing one.
  if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') ||
      text.back() != text.front()) {
    return std::nullopt;
  }
  const char quote = text.front();
  std::string out;
  // A UTF-16 high surrogate written as \uXXXX, waiting for its low half.
  std::uint32_t high = 0;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    // A bare quote inside means `text` is more than one literal, as in "a" + "b", which also
    // starts and ends with a quote.
    if (c == quote || c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    // Here the backslash escapes the last quote, so the literal is never closed.
    if (++i >= text.size() - 1) return std::nullopt;
    const char escape = text[i];
    std::optional<std::uint32_t> code_point;
    switch (escape) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        // If digits are missing, the slice takes in the closing quote, which `hex_value` refuses.
        code_point = hex_value(text.substr(i + 1, 2));
        i += 2;
        break;
      case 'u':
        if (i + 1 < text.size() && text[i + 1] == '{') {
          const std::size_t end = text.find('}', i);
          if (end == std::string_view::npos) return std::nullopt;
          code_point = hex_value(text.substr(i + 2, end - i - 2));
          i = end;
        } else {
          code_point = hex_value(text.substr(i + 1, 4));
          i += 4;
        }
        break;
      case '\n':
        // A line continuation.
        break;
      default:
        out += escape;
    }
    // The other escapes have already written their output; only the numeric ones still have a code
    // point to check and encode.
    if (escape != 'x' && escape != 'u') continue;
    if (!code_point || *code_point > 0x10FFFF || i >= text.size() - 1) return std::nullopt;
    if (*code_point >= 0xD800 && *code_point < 0xDC00) {
      high = *code_point;
      continue;
    }
    if (*code_point >= 0xDC00 && *code_point < 0xE000 && high) {
      code_point = 0x10000 + ((high - 0xD800) << 10) + (*code_point - 0xDC00);
    }
    high = 0;
    append_utf8(out, *code_point);
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> location_change(std::string_view script) {
  std::string_view text = trimmed(script);
  if (!text.empty() && text.back() == ';') text = trimmed(text.substr(0, text.size() - 1));
  constexpr std::array<std::string_view, 4> kCalls = {
      "window.location.replace(", "location.replace(", "window.location.assign(",
      "location.assign("};
  for (std::string_view call : kCalls) {
    if (text.starts_with(call) && text.ends_with(")")) {
      // Everything between the prefix and the last parenthesis must be the literal, so a second
      // statement or argument yields nothing.
      return string_literal(trimmed(text.substr(call.size(), text.size() - call.size() - 1)));
    }
  }
  constexpr std::array<std::string_view, 4> kTargets = {"window.location.href", "location.href",
                                                        "window.location", "location"};
  for (std::string_view target : kTargets) {
    if (!text.starts_with(target)) continue;
    std::string_view rest = trimmed(text.substr(target.size()));
    // Moving on instead of returning lets a shorter target still be tried; a comparison, or
    // another property such as location.hash, matches none.
    if (!rest.starts_with("=") || rest.starts_with("==")) continue;
    return string_literal(trimmed(rest.substr(1)));
  }
  return std::nullopt;
}

}  // namespace fake_runtime
