#include "host/js_string.h"

#include <cstdio>
#include <optional>

#include "host/utf8.h"
#include "unicode.h"

namespace host {
namespace {

bool is_private_use(char32_t cp) {
  return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
         (cp >= 0x100000 && cp <= 0x10FFFD);
}

bool is_decimal_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

// Characters that would be invisible, would combine with the quote, or could change the layout
// or meaning of the script are written as escapes.
bool needs_brace_escape(char32_t cp) {
  return unicode::is_control(cp) || is_private_use(cp) || unicode::is_white_space(cp) ||
         unicode::is_grapheme_extend(cp) || unicode::is_default_ignorable(cp) ||
         unicode::is_format(cp) || unicode::is_unassigned(cp);
}

// The two-character escape of the quote, the backslash, tab, line feed and carriage return.
const char* short_escape(char32_t cp) {
  switch (cp) {
    case U'"':
      return "\\\"";
    case U'\\':
      return "\\\\";
    case U'\t':
      return "\\t";
    case U'\n':
      return "\\n";
    case U'\r':
      return "\\r";
    default:
      return nullptr;
  }
}

void append_brace_escape(std::string& out, char32_t cp) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(cp));
  out += escape;
}

}  // namespace

std::string quote_js_string(std::string_view text) {
  // Each ill-formed sequence stands as U+FFFD, so the rest of the text is still written.
  std::optional<std::u32string> decoded = utf8::decode(text);
  if (!decoded) decoded = utf8::decode(utf8::sanitize(text));
  const std::u32string& code_points = *decoded;
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    const char32_t cp = code_points[i];
    if (cp == U'\0') {
      // Before a digit, backslash-zero would read as an old octal escape and change the text
      // (NUL then "1" would become U+0001), so the brace form is used there.
      const bool digit_follows = i + 1 < code_points.size() && is_decimal_digit(code_points[i + 1]);
      if (digit_follows) {
        append_brace_escape(out, cp);
      } else {
        out += "\\0";
      }
      continue;
    }
    if (const char* escape = short_escape(cp)) {
      out += escape;
      continue;
    }
    if (cp >= 0x20 && cp <= 0x7E) {
      out += static_cast<char>(cp);
    } else if (needs_brace_escape(cp)) {
      append_brace_escape(out, cp);
    } else {
      utf8::append(out, cp);
    }
  }
  out += '"';
  return out;
}

}  // namespace host
