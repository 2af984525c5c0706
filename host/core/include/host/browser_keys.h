#pragma once

#include <cstdint>
#include <string>

namespace host {

// The keys a window acts on itself when the page leaves them alone. A backend maps its own key
// codes onto these; every other key is `kOther`.
enum class BrowserKey {
  kOther,
  kF3,
  kF5,
  kEscape,
  kEnter,
  kLeft,
  kRight,
  kF,
  kG,
  kP,
  kR,
  // Keys of multimedia keyboards.
  kBack,
  kForward,
  kRefresh,
  kStop,
};

// The modifiers held with a key, as a set of flags.
enum class KeyModifiers : unsigned {
  kNone = 0,
  kShift = 1u << 0,
  kControl = 1u << 1,
  kAlt = 1u << 2,
  kSuper = 1u << 3,
};

constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Where the keyboard's typing goes: to the page, or to the find bar's text field.
enum class KeyFocus { kPage, kFindField };

// What a window does for a key or a mouse button.
enum class BrowserAction {
  kNone,
  kReload,
  kReloadBypassingCache,
  kStopLoading,
  kGoBack,
  kGoForward,
  kOpenFind,
  kFindNext,
  kFindPrevious,
  kCloseFind,
  kPrint,
};

// The action for `key` pressed with exactly `modifiers` while the typing goes to `focus`, or
// `kNone`. Enter and Esc only act in the find field (Esc also stops a load from the page); no
// key zooms, opens a window, a file or developer tools.
[[nodiscard]] BrowserAction browser_key_action(BrowserKey key, KeyModifiers modifiers,
                                               KeyFocus focus);

// The action for a press of mouse button `button` (numbered as X11 does: 8 is the side button
// for back, 9 the one for forward), or `kNone`.
[[nodiscard]] BrowserAction browser_button_action(unsigned button);

// Whether a count of matches is all of them, or only as far as the web view was asked to count.
enum class MatchCount { kExact, kMoreThan };

// Where the find bar stands in the matches of its text: how many the page holds and which one
// is shown. The search itself is the web view's; this only follows its answers.
class FindMatches {
 public:
  // No text is searched for: the status is empty.
  void clear();
  // A search for new text found `count` matches (0: none) and shows the first of them.
  void found_first(std::uint32_t count, MatchCount kind = MatchCount::kExact);
  // The next match is shown: after the last, the first. Nothing changes while none is found.
  void next();
  // The previous match is shown: before the first, the last.
  void previous();
  // The text was not found (any more).
  void not_found();

  // The status to show: "" while nothing is searched, "Not found", "3 of 12" (one-based) or,
  // when the page holds more matches than were counted, "3 of more than 1000".
  [[nodiscard]] std::string status() const;
  // Whether the last search found nothing.
  [[nodiscard]] bool nothing_found() const { return state_ == State::kNotFound; }
  // The one-based number of the shown match, 0 when none is shown.
  [[nodiscard]] std::uint32_t current() const { return current_; }
  // How many matches were counted, 0 when none.
  [[nodiscard]] std::uint32_t count() const { return count_; }

 private:
  enum class State { kIdle, kFound, kNotFound };
  State state_ = State::kIdle;
  std::uint32_t current_ = 0;
  std::uint32_t count_ = 0;
  MatchCount kind_ = MatchCount::kExact;
};

}  // namespace host
