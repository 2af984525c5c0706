#pragma once

namespace host::unicode {

// Character properties, generated from the Unicode Character Database (unicode_tables.cpp).
bool is_white_space(char32_t cp);
bool is_grapheme_extend(char32_t cp);
bool is_default_ignorable(char32_t cp);
bool is_format(char32_t cp);      // General category Cf.
bool is_unassigned(char32_t cp);  // General category Cn.

}  // namespace host::unicode
