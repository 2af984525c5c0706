/*
 * Maps key presses and mouse buttons to browser actions, and keeps the place among the matches of
 * a text search. A key is looked up in one constant table, where key, modifiers and focus must all
 * fit. FindMatches is separate from that: it searches nothing itself, but is told the outcome of a
 * search, steps through the positions and words them for display.
 */
#include "host/browser_keys.h"

#include <array>

namespace host {
namespace {

// Where a key acts: wherever the typing goes, or only in one place.
enum class Where { kAnywhere, kPage, kFindField };

// One row of the table. The modifiers are the exact set held down, not a minimum.
struct KeyBinding {
  BrowserKey key;
  KeyModifiers modifiers;
  Where where;
  BrowserAction action;
};

constexpr KeyModifiers kNone = KeyModifiers::kNone;
constexpr KeyModifiers kShift = KeyModifiers::kShift;
constexpr KeyModifiers kCtrl = KeyModifiers::kControl;
constexpr KeyModifiers kAlt = KeyModifiers::kAlt;

// The keys a browser window has. Enter and Esc belong to the page unless the find field has the
// typing (Esc stops a load, which the page cannot do itself); zoom and developer tools keys are
// deliberately absent.
constexpr std::array kBindings{
    KeyBinding{BrowserKey::kF5, kNone, Where::kAnywhere, BrowserAction::kReload},
    KeyBinding{BrowserKey::kR, kCtrl, Where::kAnywhere, BrowserAction::kReload},
    KeyBinding{BrowserKey::kRefresh, kNone, Where::kAnywhere, BrowserAction::kReload},
    KeyBinding{BrowserKey::kF5, kShift, Where::kAnywhere, BrowserAction::kReloadBypassingCache},
    KeyBinding{BrowserKey::kF5, kCtrl, Where::kAnywhere, BrowserAction::kReloadBypassingCache},
    KeyBinding{BrowserKey::kR, kCtrl | kShift, Where::kAnywhere,
               BrowserAction::kReloadBypassingCache},
    KeyBinding{BrowserKey::kEscape, kNone, Where::kPage, BrowserAction::kStopLoading},
    KeyBinding{BrowserKey::kStop, kNone, Where::kAnywhere, BrowserAction::kStopLoading},
    KeyBinding{BrowserKey::kLeft, kAlt, Where::kAnywhere, BrowserAction::kGoBack},
    KeyBinding{BrowserKey::kBack, kNone, Where::kAnywhere, BrowserAction::kGoBack},
    KeyBinding{BrowserKey::kRight, kAlt, Where::kAnywhere, BrowserAction::kGoForward},
    KeyBinding{BrowserKey::kForward, kNone, Where::kAnywhere, BrowserAction::kGoForward},
    KeyBinding{BrowserKey::kF, kCtrl, Where::kAnywhere, BrowserAction::kOpenFind},
    KeyBinding{BrowserKey::kF3, kNone, Where::kAnywhere, BrowserAction::kFindNext},
    KeyBinding{BrowserKey::kG, kCtrl, Where::kAnywhere, BrowserAction::kFindNext},
    KeyBinding{BrowserKey::kEnter, kNone, Where::kFindField, BrowserAction::kFindNext},
    KeyBinding{BrowserKey::kF3, kShift, Where::kAnywhere, BrowserAction::kFindPrevious},
    KeyBinding{BrowserKey::kG, kCtrl | kShift, Where::kAnywhere, BrowserAction::kFindPrevious},
    KeyBinding{BrowserKey::kEnter, kShift, Where::kFindField, BrowserAction::kFindPrevious},
    KeyBinding{BrowserKey::kEscape, kNone, Where::kFindField, BrowserAction::kCloseFind},
    KeyBinding{BrowserKey::kP, kCtrl, Where::kAnywhere, BrowserAction::kPrint},
};

bool applies(Where where, KeyFocus focus) {
  switch (where) {
    case Where::kAnywhere:
      return true;
    case Where::kPage:
      return focus == KeyFocus::kPage;
    case Where::kFindField:
      return focus == KeyFocus::kFindField;
  }
  // Reached only with a value outside the enumeration; such a binding never acts.
  return false;
}

}  // namespace

BrowserAction browser_key_action(BrowserKey key, KeyModifiers modifiers, KeyFocus focus) {
  for (const KeyBinding& binding : kBindings) {
    // Modifiers are compared for equality, so Ctrl+Shift+R does not fall into the Ctrl+R row. The
    // two Esc rows differ only in their place, so the focus picks between them. No two rows fit
    // the same press, so their order does not matter.
    if (binding.key == key && binding.modifiers == modifiers && applies(binding.where, focus)) {
      return binding.action;
    }
  }
  return BrowserAction::kNone;
}

BrowserAction browser_button_action(unsigned button) {
  switch (button) {
    case 8:
      return BrowserAction::kGoBack;
    case 9:
      return BrowserAction::kGoForward;
    default:
      return BrowserAction::kNone;
  }
}

// Idle shows no status at all, unlike a search that ended without a match.
void FindMatches::clear() {
  state_ = State::kIdle;
  current_ = count_ = 0;
  kind_ = MatchCount::kExact;
}

void FindMatches::found_first(std::uint32_t count, MatchCount kind) {
  // Sending zero down the not-found path keeps count_ at 1 or more while the state is kFound,
  // which the stepping relies on.
  if (count == 0) return not_found();
  state_ = State::kFound;
  count_ = count;
  current_ = 1;
  kind_ = kind;
}

void FindMatches::next() {
  // Wraps past the end: with 3 matches the positions run 1, 2, 3, 1. Without a match the call
  // changes nothing.
  if (state_ == State::kFound) current_ = current_ >= count_ ? 1 : current_ + 1;
}

void FindMatches::previous() {
  // Wraps the other way: with 3 matches, position 1 steps back to 3.
  if (state_ == State::kFound) current_ = current_ <= 1 ? count_ : current_ - 1;
}

void FindMatches::not_found() {
  state_ = State::kNotFound;
  current_ = count_ = 0;
  kind_ = MatchCount::kExact;
}

std::string FindMatches::status() const {
  switch (state_) {
    case State::kIdle:
      return "";
    case State::kNotFound:
      return "Not found";
    case State::kFound:
      // Reads "2 of 5" for an exact count, or "2 of more than 5" when the count is only a lower
      // bound.
      return std::to_string(current_) + " of " +
             (kind_ == MatchCount::kMoreThan ? "more than " : "") + std::to_string(count_);
  }
  return "";
}

}  // namespace host
