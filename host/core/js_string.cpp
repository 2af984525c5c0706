/*
 * Turns UTF-8 text into a double-quoted JavaScript string literal. The text is decoded to code
 * points, and each is written as a short escape, as plain ASCII, as a brace escape or as its own
 * UTF-8 bytes, tried in that order.
 */
#include "host/js_string.h"

#include <cstdio>

#include "host/utf8.h"
#include "unicode.h"

namespace host {
namespace {

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool is_private_use(char32_t cp) {
  return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
         (cp >= 0x100000 && cp <= 0x10FFFD);
}

// Characters that would be invisible, would combine with the quote, or could change the layout
// or meaning of the script are written as escapes.
bool needs_brace_escape(char32_t cp) {
  return is_control(cp) || is_private_use(cp) || unicode::is_white_space(cp) ||
         unicode::is_grapheme_extend(cp) || unicode::is_default_ignorable(cp) ||
         unicode::is_format(cp) || unicode::is_unassigned(cp);
}

}  // namespace

std::string quote_js_string(std::string_view text) {
  std::string out = "\"";
  // Ill-formed UTF-8 decodes to nothing, and the result is then the empty literal, not a partial
  // text.
  const auto code_points = utf8::decode(text);
  for (char32_t cp : code_points.value_or(std::u32string{})) {
    switch (cp) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      default: break;
    }
    if (cp >= 0x20 && cp <= 0x7E) {
      out += static_cast<char>(cp);
    } else if (needs_brace_escape(cp)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(cp));
      out += escape;
    } else {
      utf8::append(out, cp);
    }
  }
  out += '"';
  return out;
}

}  // namespace host
