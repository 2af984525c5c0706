/*
 * Checks the conversions between UTF-8 and UTF-16 and the reading of environment variables, where
 * malformed text must be reported and not repaired.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "host/env.h"
#include "host/utf8.h"

namespace {

TEST(Utf8FromUtf16, ConvertsPairsAndRejectsUnpairedSurrogates) {
  struct Case {
    const char* what;
    std::u16string text;
    std::optional<std::string> utf8;
  };
  // U+1F600 is the pair D83D DE00 in UTF-16 and four bytes in UTF-8. A lead without a trail right
  // after it, or a trail without a lead, gives nullopt for the whole text.
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"https://a.example/", "https://a.example/"},
      {"two and three bytes", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lead at the end", std::u16string(u"a") + char16_t(0xD83D), std::nullopt},
      {"lead before a letter", std::u16string{char16_t(0xD83D), u'a'}, std::nullopt},
      {"trail alone", std::u16string{u'a', char16_t(0xDE00)}, std::nullopt},
      {"two leads", std::u16string{char16_t(0xD83D), char16_t(0xD83D)}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::utf8::from_utf16(c.text), c.utf8) << c.what;
  }
}

TEST(Utf8ToUtf16, RoundTripsWellFormedText) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const auto wide = host::utf8::to_utf16(text);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(host::utf8::from_utf16(*wide), text);
  // ED A0 80 would encode the surrogate U+D800, which UTF-8 does not allow.
  EXPECT_FALSE(host::utf8::to_utf16("\xED\xA0\x80"));
}

TEST(ReadEnv, TellsAbsentInvalidAndPresentApart) {
  const char* name = "KORVANE_TEST_READ_ENV";
  unsetenv(name);
  EXPECT_EQ(host::read_env(name).state, host::EnvValue::State::kAbsent);

  // A variable set to an empty text counts as present. The text is empty for an invalid value too,
  // so callers have to look at the state to tell them apart.
  setenv(name, "", 1);
  auto empty = host::read_env(name);
  EXPECT_EQ(empty.state, host::EnvValue::State::kPresent);
  EXPECT_EQ(empty.utf8, "");

  setenv(name, " caf\xC3\xA9 ", 1);
  auto text = host::read_env(name);
  EXPECT_EQ(text.state, host::EnvValue::State::kPresent);
  EXPECT_EQ(text.utf8, " caf\xC3\xA9 ");

  // E9 announces a three-byte sequence in UTF-8, but no bytes follow it.
  setenv(name, "caf\xE9", 1);  // Latin-1, not UTF-8.
  auto invalid = host::read_env(name);
  EXPECT_EQ(invalid.state, host::EnvValue::State::kInvalid);
  EXPECT_EQ(invalid.utf8, "");
  unsetenv(name);
}

}  // namespace
