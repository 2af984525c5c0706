#pragma once

namespace host::unicode {

// Character properties by Unicode 17.0, generated from the Unicode Character Database by
// tools/unicode/generate-tables.mjs (unicode_tables.cpp). Values above U+10FFFF have none of
// the properties.

// Whether `cp` has the White_Space property.
bool is_white_space(char32_t cp);
// Whether `cp` has the Grapheme_Extend property.
bool is_grapheme_extend(char32_t cp);
// Whether `cp` has the Default_Ignorable_Code_Point property.
bool is_default_ignorable(char32_t cp);
// Whether the general category of `cp` is Cf (format).
bool is_format(char32_t cp);
// Whether the general category of `cp` is Cn (unassigned, noncharacters included).
bool is_unassigned(char32_t cp);
// Whether the general category of `cp` is Cc (control): the C0 controls, DEL and the C1
// controls. Unicode's stability policy closes this set, so it needs no table.
inline bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }
// Whether `cp` changes the direction in which text around it is shown (the Bidi_Control
// property: the marks, embeddings, overrides and isolates). "invoice<RLO>fdp.exe" shows as
// "invoiceexe.pdf". A closed set, so it needs no table.
inline bool is_direction_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}
// Whether `cp` is a word character: Alphabetic, a mark (Mn, Mc, Me), a decimal digit (Nd), a
// connector punctuation (Pc) or Join_Control.
bool is_word(char32_t cp);

}  // namespace host::unicode
