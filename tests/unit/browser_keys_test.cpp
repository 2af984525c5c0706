/*
 * Checks three pieces of pure browser logic without opening a window: which action a key or mouse
 * button asks for, how the find counter moves and reads, and which spelling languages follow from
 * the desktop's locale names. The key test and the language test run tables of rows through one
 * function each, and the keys are tried once for the page and once for the find field. The counter
 * tests instead drive one FindMatches object through a sequence, so each expectation depends on
 * the calls above it.
 */
#include <gtest/gtest.h>

#include "host/browser_keys.h"
#include "host/spelling.h"

namespace {

using host::BrowserAction;
using host::BrowserKey;
using host::KeyFocus;
using host::KeyModifiers;

constexpr KeyModifiers kNone = KeyModifiers::kNone;
constexpr KeyModifiers kShift = KeyModifiers::kShift;
constexpr KeyModifiers kCtrl = KeyModifiers::kControl;
constexpr KeyModifiers kAlt = KeyModifiers::kAlt;
constexpr KeyModifiers kSuper = KeyModifiers::kSuper;

// One key press with the action expected for each place the typing can go. Both expectations are
// spelled out even when they agree, so a row shows at once whether focus matters: plain Enter does
// nothing in the page but finds the next match in the find field.
struct KeyCase {
  BrowserKey key;
  KeyModifiers modifiers;
  BrowserAction in_page;
  BrowserAction in_find_field;
};

TEST(BrowserKeys, EachKeyHasItsActionWhereverTheTypingGoes) {
  const KeyCase cases[] = {
      {BrowserKey::kF5, kNone, BrowserAction::kReload, BrowserAction::kReload},
      {BrowserKey::kR, kCtrl, BrowserAction::kReload, BrowserAction::kReload},
      {BrowserKey::kRefresh, kNone, BrowserAction::kReload, BrowserAction::kReload},
      {BrowserKey::kF5, kShift, BrowserAction::kReloadBypassingCache,
       BrowserAction::kReloadBypassingCache},
      {BrowserKey::kF5, kCtrl, BrowserAction::kReloadBypassingCache,
       BrowserAction::kReloadBypassingCache},
      {BrowserKey::kR, kCtrl | kShift, BrowserAction::kReloadBypassingCache,
       BrowserAction::kReloadBypassingCache},
      {BrowserKey::kLeft, kAlt, BrowserAction::kGoBack, BrowserAction::kGoBack},
      {BrowserKey::kBack, kNone, BrowserAction::kGoBack, BrowserAction::kGoBack},
      {BrowserKey::kRight, kAlt, BrowserAction::kGoForward, BrowserAction::kGoForward},
      {BrowserKey::kForward, kNone, BrowserAction::kGoForward, BrowserAction::kGoForward},
      {BrowserKey::kStop, kNone, BrowserAction::kStopLoading, BrowserAction::kStopLoading},
      {BrowserKey::kF, kCtrl, BrowserAction::kOpenFind, BrowserAction::kOpenFind},
      {BrowserKey::kF3, kNone, BrowserAction::kFindNext, BrowserAction::kFindNext},
      {BrowserKey::kG, kCtrl, BrowserAction::kFindNext, BrowserAction::kFindNext},
      {BrowserKey::kF3, kShift, BrowserAction::kFindPrevious, BrowserAction::kFindPrevious},
      {BrowserKey::kG, kCtrl | kShift, BrowserAction::kFindPrevious, BrowserAction::kFindPrevious},
      {BrowserKey::kP, kCtrl, BrowserAction::kPrint, BrowserAction::kPrint},
      // Enter and Esc are the page's own, except that Esc also stops a load.
      {BrowserKey::kEnter, kNone, BrowserAction::kNone, BrowserAction::kFindNext},
      {BrowserKey::kEnter, kShift, BrowserAction::kNone, BrowserAction::kFindPrevious},
      {BrowserKey::kEscape, kNone, BrowserAction::kStopLoading, BrowserAction::kCloseFind},
      // Modifiers must match exactly: these belong to the page, the desktop or the text field.
      {BrowserKey::kF, kNone, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kR, kNone, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kR, kAlt, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kF5, kSuper, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kF5, kAlt, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kLeft, kNone, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kLeft, kCtrl, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kLeft, kAlt | kShift, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kP, kCtrl | kShift, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kEnter, kCtrl, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kEscape, kShift, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kOther, kCtrl, BrowserAction::kNone, BrowserAction::kNone},
      {BrowserKey::kOther, kNone, BrowserAction::kNone, BrowserAction::kNone},
  };
  for (const KeyCase& c : cases) {
    // The two expectations below are the same source lines for every row, so the trace is what
    // identifies the failing one. The casts print the key and the modifier bits as plain numbers.
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key) << " modifiers "
                                    << static_cast<unsigned>(c.modifiers));
    EXPECT_EQ(host::browser_key_action(c.key, c.modifiers, KeyFocus::kPage), c.in_page);
    EXPECT_EQ(host::browser_key_action(c.key, c.modifiers, KeyFocus::kFindField), c.in_find_field);
  }
}

TEST(BrowserKeys, SideButtonsGoBackAndForwardAndNoOtherButtonActs) {
  EXPECT_EQ(host::browser_button_action(8), BrowserAction::kGoBack);
  EXPECT_EQ(host::browser_button_action(9), BrowserAction::kGoForward);
  // Covers the numbers directly below 8 and directly above 9, so a range check that is off by one
  // would fail here. The button is streamed into the message because the loop shares one
  // expectation.
  for (unsigned button : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u, 12u}) {
    EXPECT_EQ(host::browser_button_action(button), BrowserAction::kNone) << button;
  }
}

TEST(FindMatches, CountsFromTheFirstMatchAndWrapsBothWays) {
  host::FindMatches matches;
  EXPECT_EQ(matches.status(), "");
  matches.found_first(3);
  EXPECT_EQ(matches.status(), "1 of 3");
  matches.next();
  EXPECT_EQ(matches.status(), "2 of 3");
  // From 2 of 3, the first step reaches 3 of 3 and the second wraps to 1 of 3.
  matches.next();
  matches.next();
  EXPECT_EQ(matches.status(), "1 of 3");
  // Stepping back from the first match wraps to the last, which is 3 of 3.
  matches.previous();
  EXPECT_EQ(matches.status(), "3 of 3");
  matches.previous();
  EXPECT_EQ(matches.status(), "2 of 3");
  // New text starts again at its first match.
  matches.found_first(12);
  EXPECT_EQ(matches.status(), "1 of 12");
  matches.clear();
  EXPECT_EQ(matches.status(), "");
  // Positions are shown counting from 1, so 0 can stand for having no current match.
  EXPECT_EQ(matches.current(), 0u);
}

TEST(FindMatches, NothingFoundOneMatchAndMoreThanCounted) {
  host::FindMatches matches;
  matches.found_first(0);
  EXPECT_EQ(matches.status(), "Not found");
  EXPECT_TRUE(matches.nothing_found());
  // Moving on from nothing shows nothing.
  matches.next();
  // With a count of zero there is no match to wrap to, so neither direction may produce a position
  // such as 1 of 0.
  matches.previous();
  EXPECT_EQ(matches.status(), "Not found");
  matches.found_first(1);
  // With a single match, both directions wrap onto the match itself.
  matches.next();
  EXPECT_EQ(matches.status(), "1 of 1");
  matches.previous();
  EXPECT_EQ(matches.status(), "1 of 1");
  EXPECT_FALSE(matches.nothing_found());
  // Here 1000 is only a lower bound. Stepping back from the first match still wraps to the last
  // counted one, so the position reads 1000 while the total is worded as more than 1000.
  matches.found_first(1000, host::MatchCount::kMoreThan);
  matches.previous();
  EXPECT_EQ(matches.status(), "1000 of more than 1000");
  matches.not_found();
  EXPECT_EQ(matches.status(), "Not found");
  EXPECT_EQ(matches.count(), 0u);
  // A new search after a failed one starts afresh: the position is 1 again and the earlier "more
  // than" wording is gone.
  matches.found_first(2);
  EXPECT_EQ(matches.status(), "1 of 2");
}

TEST(SpellingLanguages, TakesTheDesktopsLanguagesWithoutCodeSetsOrTheCLocale) {
  struct Case {
    std::vector<std::string_view> names;
    std::vector<std::string> languages;
  };
  // Everything from the first dot or at sign is cut off, and a name already in the list is not
  // added twice. In the first row "de_CH.UTF-8" becomes "de_CH", the next name repeats it,
  // "de.UTF-8" and "de" merge the same way, and "C" is dropped, leaving two languages.
  const Case cases[] = {
      {{"de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"}, {"de_CH", "de"}},
      {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS", "sr"}},
      {{"fr_FR", "fr", "en_GB", "en", "C"}, {"fr_FR", "fr", "en_GB", "en"}},
      // The "C" locale and an empty environment name no language: English as in the US.
      {{"C.UTF-8", "C"}, {"en_US"}},
      {{"POSIX"}, {"en_US"}},
      {{}, {"en_US"}},
      {{"", ".UTF-8", "@euro"}, {"en_US"}},
  };
  for (const Case& c : cases) {
    // Comparing whole vectors checks order too, so the languages must keep the order in which the
    // desktop names them.
    EXPECT_EQ(host::spelling_languages(c.names), c.languages);
  }
}

}  // namespace
