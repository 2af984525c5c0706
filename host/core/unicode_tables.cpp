// Placeholder until the tables are generated from the Unicode Character Database.
#include "unicode.h"

namespace host::unicode {

bool is_white_space(char32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}
bool is_grapheme_extend(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }
bool is_default_ignorable(char32_t cp) {
  return cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF;
}
bool is_format(char32_t cp) { return cp == 0xAD || (cp >= 0x200B && cp <= 0x200F); }
bool is_unassigned(char32_t cp) { return cp == 0xFFFE || cp == 0xFFFF; }

}  // namespace host::unicode
