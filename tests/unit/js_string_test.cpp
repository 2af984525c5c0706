/*
 * Fixes the exact output of the function that writes UTF-8 text as a double-quoted JavaScript
 * literal. One table pairs each text with its literal, and a single loop compares them. Visible
 * characters stay as they are, quotes and backslashes get a backslash, and characters that are
 * invisible, combining, private or unassigned are written by number.
 */
#include "host/js_string.h"

#include <gtest/gtest.h>

#include <string>

#include "host/utf8.h"

namespace {

// UTF-8 of the given code points.
std::string u8(std::u32string_view code_points) {
  // Lets a case name characters by number, so invisible ones can be read in the source.
  std::string out;
  for (char32_t cp : code_points) host::utf8::append(out, cp);
  return out;
}

// The texts are std::string because some hold NUL bytes; `what` labels a failing case.
struct QuoteCase {
  const char* what;
  std::string text;
  std::string literal;
};

TEST(QuoteJsString, WritesEachCharacterByItsClass) {
  const QuoteCase cases[] = {
      {"empty", "", R"("")"},
      {"blanks at both ends are kept", "  https://a.example/x  ", R"("  https://a.example/x  ")"},
      {"printable ASCII", " !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~",
       R"(" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~")"},
      {"double quote", R"(a"b)", R"("a\"b")"},
      {"backslash", R"(a\b)", R"("a\\b")"},
      {"tab, line feed, carriage return", "a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {"NUL", std::string("a\0b", 3), R"("a\0b")"},
      {"NUL at the end", std::string("a\0", 2), R"("a\0")"},
      {"NUL before a digit",
       std::string("\0"
                   "1\0"
                   "9",
                   4),
       R"("\u{0}1\u{0}9")"},
      {"U+007E", "~", R"("~")"},
      {"U+007F", u8(U"\x7f"), R"("\u{7f}")"},
      {"C0 controls", u8(U"\x01\x08\x0b\x0c\x0e\x1f"), R"("\u{1}\u{8}\u{b}\u{c}\u{e}\u{1f}")"},
      {"C1 controls", u8(U"\x80\x85\x9f"), R"("\u{80}\u{85}\u{9f}")"},
      {"U+00A0", u8(U"\xa0"), R"("\u{a0}")"},
      {"U+00E9", u8(U"caf\xe9"), u8(U"\"caf\xe9\"")},
      {"combining acute accent", u8(U"e\u0301"), R"("e\u{301}")"},
      {"white space", u8(U"\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"),
       R"("\u{1680}\u{2000}\u{200a}\u{2028}\u{2029}\u{202f}\u{205f}\u{3000}")"},
      {"grapheme extenders", u8(U"\u200c\ufe0f\U000e0100\u20dd"),
       R"("\u{200c}\u{fe0f}\u{e0100}\u{20dd}")"},
      {"a spacing mark is no extender", u8(U"\u0915\u0903"), u8(U"\"\u0915\u0903\"")},
      {"default-ignorable", u8(U"\u00ad\u115f\u3164\u200b\u034f"),
       R"("\u{ad}\u{115f}\u{3164}\u{200b}\u{34f}")"},
      {"format", u8(U"\u0600\u200e\u202e\u2066\ufeff\U000e0001"),
       R"("\u{600}\u{200e}\u{202e}\u{2066}\u{feff}\u{e0001}")"},
      {"unassigned and noncharacters", u8(U"\u0378\ufdd0\ufffe\uffff\U000e0080"),
       R"("\u{378}\u{fdd0}\u{fffe}\u{ffff}\u{e0080}")"},
      {"private use", u8(U"\ue000\uf8ff\U000f0000\U000ffffd\U00100000\U0010fffd"),
       R"("\u{e000}\u{f8ff}\u{f0000}\u{ffffd}\u{100000}\u{10fffd}")"},
      {"U+10FFFF", u8(U"\U0010ffff"), R"("\u{10ffff}")"},
      {"letters of other scripts", u8(U"\u041f\u0440\u0438\u03b1\u05d0\u0627\u4e2d\uac00"),
       u8(U"\"\u041f\u0440\u0438\u03b1\u05d0\u0627\u4e2d\uac00\"")},
      {"combining marks inside a script", u8(U"\u0928\u092e\u0938\u094d\u0924\u0947"),
       u8(U"\"\u0928\u092e\u0938\\u{94d}\u0924\\u{947}\"")},
      {"emoji with a skin tone", u8(U"\U0001f600\U0001f44d\U0001f3fd"),
       u8(U"\"\U0001f600\U0001f44d\U0001f3fd\"")},
      {"emoji joined into one", u8(U"\U0001f468\u200d\U0001f469"),
       u8(U"\"\U0001f468\\u{200d}\U0001f469\"")},
      {"assigned in 16.0 and 17.0", u8(U"\U0001fae9\u20c1"), u8(U"\"\U0001fae9\u20c1\"")},
      {"replacement character", u8(U"\ufffd"), u8(U"\"\ufffd\"")},
      {"script that tries to end the literal", "\");fetch('/x');(\"", R"("\");fetch('/x');(\"")"},
      {"ill-formed UTF-8 becomes U+FFFD",
       "a\xC0\xAF"
       "b\xED\xA0\x80",
       u8(U"\"a\ufffd\ufffdb\ufffd\ufffd\ufffd\"")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::quote_js_string(c.text), c.literal) << c.what;
  }
}

}  // namespace
