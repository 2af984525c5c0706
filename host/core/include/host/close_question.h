#pragma once

#include <chrono>

namespace host {

// What became of the question a page put to the user on being left.
enum class LeaveQuestion {
  // The page asked: the user now decides, and no answer time runs.
  kShown,
  // The user chose to stay on the page.
  kStay,
  // The user chose to leave the page.
  kLeave,
};

// Whether the window's own dialogs were open when a close request came.
enum class DialogsOpen { kNo, kYes };

// Whether there is a page that can be asked about closing: none before the first page is shown,
// nor once the web view failed or was lost.
enum class PageToAsk { kNo, kYes };

// What the backend does with a close request.
enum class CloseDecision {
  // The window stays open for now, while the page is asked.
  kWait,
  // The window closes now.
  kCloseNow,
};

// What a backend carries out for the question asked before its window closes.
class CloseQuestionOrders {
 public:
  virtual ~CloseQuestionOrders() = default;
  // Asks the page whether it may be left; returns whether asking began.
  [[nodiscard]] virtual bool ask_page() = 0;
  // Starts, or starts again, the time the page has to answer; when it runs out the backend
  // reports CloseQuestion::answer_timed_out.
  virtual void start_answer_timer(std::chrono::milliseconds time) = 0;
  virtual void stop_answer_timer() = 0;
  // Answers the page's open dialogs, and any it opens from now on, as refused.
  virtual void refuse_dialogs() = 0;
  // Closes the window from the backend's own event handling, outside the call that decided it;
  // that close request comes back to CloseQuestion::close_requested.
  virtual void close_soon() = 0;
};

// Asks the page before its window closes, as a reload does: a page with unsaved changes gets to
// ask the user whether to leave, and the window only closes once the page agrees or the user
// chose to leave. A page can never keep the window open: a close request while the window's
// dialogs are open, or a second one while the page is being asked, closes it whatever the page
// is doing, and so does a page that gives no answer in time. Ending the program otherwise (a stop
// signal, a logout) does not come through here and ends at once.
class CloseQuestion {
 public:
  // How long a page may take to say whether it can be left, before the window closes without
  // it. A question the page puts to the user stops the wait: then the user decides.
  static constexpr std::chrono::milliseconds kAnswerTime{5000};

  // `orders` must outlive the question.
  explicit CloseQuestion(CloseQuestionOrders& orders) : orders_(orders) {}
  CloseQuestion(const CloseQuestion&) = delete;
  CloseQuestion& operator=(const CloseQuestion&) = delete;

  // A close request for the window (its close button, the window manager, another program).
  [[nodiscard]] CloseDecision close_requested(DialogsOpen dialogs, PageToAsk page);
  // The page let itself be left. Returns whether that answered the question (otherwise it is
  // the page's own doing, which does not end the window).
  [[nodiscard]] bool page_agreed();
  // What became of the question the page put to the user.
  void leave_question(LeaveQuestion question);
  // The page did not answer in time.
  void answer_timed_out();

  [[nodiscard]] bool asking() const { return state_ == State::kAsking; }

 private:
  enum class State { kOpen, kAsking, kClosing };

  CloseDecision close_now();
  void close_soon();

  CloseQuestionOrders& orders_;
  State state_ = State::kOpen;
};

}  // namespace host
