#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "unicode.h"

namespace {

struct PropertyCase {
  char32_t cp;
  bool white_space;
  bool grapheme_extend;
  bool default_ignorable;
  bool format;
  bool unassigned;
  bool word;
};

std::string hex(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

// Spot checks of every table at its edges and in the middle, by Unicode 17.0.
TEST(UnicodeProperties, MatchTheCharacterDatabase) {
  const PropertyCase cases[] = {
      // code point, White_Space, Grapheme_Extend, Default_Ignorable, Cf, Cn, word
      {U'\t', true, false, false, false, false, false},
      {U' ', true, false, false, false, false, false},
      {U'a', false, false, false, false, false, true},
      {U'Z', false, false, false, false, false, true},
      {U'7', false, false, false, false, false, true},
      {U'_', false, false, false, false, false, true},
      {U'-', false, false, false, false, false, false},
      {0x00A0, true, false, false, false, false, false},
      {0x00AD, false, false, true, true, false, false},   // Soft hyphen.
      {0x00E9, false, false, false, false, false, true},  // e with acute.
      {0x0300, false, true, false, false, false, true},   // First combining mark.
      {0x0301, false, true, false, false, false, true},
      {0x036F, false, true, false, false, false, true},
      {0x0370, false, false, false, false, false, true},  // Greek, just past the marks.
      {0x0378, false, false, false, false, true, false},  // Never assigned.
      {0x0663, false, false, false, false, false, true},  // Arabic-Indic digit three.
      {0x0903, false, false, false, false, false, true},  // Spacing mark (Mc).
      {0x115F, false, false, true, false, false, true},   // Hangul choseong filler.
      {0x1680, true, false, false, false, false, false},
      {0x200B, false, false, true, true, false, false},
      {0x200C, false, true, true, true, false, true},   // Zero width non-joiner.
      {0x200D, false, false, true, true, false, true},  // Zero width joiner.
      {0x2028, true, false, false, false, false, false},
      {0x203F, false, false, false, false, false, true},   // Undertie (Pc).
      {0x20C1, false, false, false, false, false, false},  // Saudi riyal sign, new in 17.0.
      {0x3000, true, false, false, false, false, false},
      {0x4E2D, false, false, false, false, false, true},   // CJK ideograph.
      {0xE000, false, false, false, false, false, false},  // Private use.
      {0xFE0F, false, true, true, false, false, true},     // Variation selector 16.
      {0xFEFF, false, false, true, true, false, false},
      {0xFFFE, false, false, false, false, true, false},    // Noncharacter.
      {0x1F600, false, false, false, false, false, false},  // Emoji.
      {0x1FAE9, false, false, false, false, false, false},  // Emoji, new in 16.0.
      {0xE0001, false, false, true, true, false, false},    // Language tag.
      {0xE0020, false, true, true, true, false, false},     // Tag space.
      {0xE0080, false, false, true, false, true, false},    // Unassigned, yet default-ignorable.
      {0xE0100, false, true, true, false, false, true},     // Variation selector 17.
      {0x10FFFF, false, false, false, false, true, false},
      {0x110000, false, false, false, false, false, false},  // Not a code point.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.cp));
    EXPECT_EQ(host::unicode::is_white_space(c.cp), c.white_space);
    EXPECT_EQ(host::unicode::is_grapheme_extend(c.cp), c.grapheme_extend);
    EXPECT_EQ(host::unicode::is_default_ignorable(c.cp), c.default_ignorable);
    EXPECT_EQ(host::unicode::is_format(c.cp), c.format);
    EXPECT_EQ(host::unicode::is_unassigned(c.cp), c.unassigned);
    EXPECT_EQ(host::unicode::is_word(c.cp), c.word);
  }
}

}  // namespace
