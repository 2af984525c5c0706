#include "host/close_question.h"

#include "host/log.h"

namespace host {

CloseDecision CloseQuestion::close_requested(DialogsOpen dialogs, PageToAsk page) {
  switch (state_) {
    case State::kOpen:
      // The page may be the one opening dialog after dialog: it is not asked.
      if (dialogs == DialogsOpen::kYes) {
        log(LogLevel::kInfo, "closing the window over its dialogs without asking the page");
        return close_now();
      }
      // Nothing of a page to ask yet, or any more.
      if (page == PageToAsk::kNo) return close_now();
      state_ = State::kAsking;
      orders_.start_answer_timer(kAnswerTime);
      if (!orders_.ask_page()) return close_now();
      return CloseDecision::kWait;
    case State::kAsking:
      log(LogLevel::kInfo, "asked again to close the window; closing it");
      return close_now();
    case State::kClosing:
      break;
  }
  return close_now();
}

bool CloseQuestion::page_agreed() {
  // Only a close the user asked for ends the window: a page's own leaving or closing does not.
  if (state_ != State::kAsking) return false;
  close_soon();
  return true;
}

void CloseQuestion::leave_question(LeaveQuestion question) {
  if (state_ != State::kAsking) return;
  switch (question) {
    case LeaveQuestion::kShown:
      orders_.stop_answer_timer();
      break;
    case LeaveQuestion::kStay:
      state_ = State::kOpen;
      break;
    case LeaveQuestion::kLeave:
      // The page is left now; one that stops there still does not keep the window.
      orders_.start_answer_timer(kAnswerTime);
      break;
  }
}

void CloseQuestion::answer_timed_out() {
  log(LogLevel::kInfo, "the page did not answer whether it may be closed; closing it");
  close_soon();
}

CloseDecision CloseQuestion::close_now() {
  state_ = State::kClosing;
  orders_.stop_answer_timer();
  orders_.refuse_dialogs();
  return CloseDecision::kCloseNow;
}

void CloseQuestion::close_soon() {
  state_ = State::kClosing;
  orders_.stop_answer_timer();
  orders_.refuse_dialogs();
  orders_.close_soon();
}

}  // namespace host
