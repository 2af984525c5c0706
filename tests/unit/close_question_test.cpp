#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/close_question.h"

namespace {

using host::CloseDecision;
using host::CloseQuestion;
using host::DialogsOpen;
using host::LeaveQuestion;
using host::PageToAsk;

// Records the orders a backend would carry out, in order.
class RecordedOrders : public host::CloseQuestionOrders {
 public:
  bool ask_page() override {
    // The attempt is logged even when it is set to fail, so a row can show that asking was tried
    // before the window closed.
    events.push_back("ask");
    return asking_begins;
  }
  void start_answer_timer(std::chrono::milliseconds time) override {
    events.push_back("timer " + std::to_string(time.count()));
  }
  void stop_answer_timer() override { events.push_back("stop timer"); }
  void refuse_dialogs() override { events.push_back("refuse"); }
  void close_soon() override { events.push_back("close soon"); }

  // Set before the first close request; false plays a page that cannot be asked.
  bool asking_begins = true;
  std::vector<std::string> events;
};

// One thing the backend reports; close requests also record the decision.
enum class Event {
  kClose,
  kCloseOverDialogs,
  kCloseNothingToAsk,
  kPageAgreed,
  kShown,
  kStay,
  kLeave,
  kTimedOut,
};

// One scripted sequence and the full log it must leave. The flag stands last with a default, so
// only the row where asking fails has to give it.
struct Case {
  std::string name;
  std::vector<Event> events;
  std::vector<std::string> expected;
  bool asking_begins = true;
};

std::vector<std::string> run(const Case& test) {
  // Declared before the question that issues orders to it, and so destroyed after it.
  RecordedOrders orders;
  orders.asking_begins = test.asking_begins;
  CloseQuestion question(orders);
  auto request = [&](DialogsOpen dialogs, PageToAsk page) {
    // The call finishes before its result is appended, so the orders it issues come first in the
    // log: "timer 5000", "ask", then "= wait".
    orders.events.push_back(
        question.close_requested(dialogs, page) == CloseDecision::kWait ? "= wait" : "= close now");
  };
  for (auto event : test.events) {
    switch (event) {
      case Event::kClose:
        request(DialogsOpen::kNo, PageToAsk::kYes);
        break;
      case Event::kCloseOverDialogs:
        request(DialogsOpen::kYes, PageToAsk::kYes);
        break;
      case Event::kCloseNothingToAsk:
        request(DialogsOpen::kNo, PageToAsk::kNo);
        break;
      case Event::kPageAgreed:
        orders.events.push_back(question.page_agreed() ? "= agreed" : "= ignored");
        break;
      case Event::kShown:
        // The leave_question and answer_timed_out calls add no "=" entry, so their effect shows
        // only through the orders they cause.
        question.leave_question(LeaveQuestion::kShown);
        break;
      case Event::kStay:
        question.leave_question(LeaveQuestion::kStay);
        break;
      case Event::kLeave:
        question.leave_question(LeaveQuestion::kLeave);
        break;
      case Event::kTimedOut:
        question.answer_timed_out();
        break;
    }
  }
  return orders.events;
}

TEST(CloseQuestion, CarriesOutEachSequence) {
  // The timer starts before the page is asked. It stops while the user is looking at the leave
  // question, and leaving starts a new 5000 ms wait for the page. "stop timer" is also ordered
  // when none was started, as in the rows that close at once, so a backend has to accept that. A
  // close request gets its verdict as the returned decision, while agreement or a timeout, having
  // no request to answer, orders "close soon" instead.
  const std::vector<Case> cases = {
      {"page agrees at once",
       {Event::kClose, Event::kPageAgreed, Event::kClose},
       {"timer 5000", "ask", "= wait", "stop timer", "refuse", "close soon", "= agreed",
        "stop timer", "refuse", "= close now"}},
      {"ask then stay keeps the window, and the next request asks again",
       {Event::kClose, Event::kShown, Event::kStay, Event::kClose},
       {"timer 5000", "ask", "= wait", "stop timer", "timer 5000", "ask", "= wait"}},
      {"ask then leave then no answer closes",
       {Event::kClose, Event::kShown, Event::kLeave, Event::kTimedOut},
       {"timer 5000", "ask", "= wait", "stop timer", "timer 5000", "stop timer", "refuse",
        "close soon"}},
      {"ask then leave then the page agrees",
       {Event::kClose, Event::kShown, Event::kLeave, Event::kPageAgreed},
       {"timer 5000", "ask", "= wait", "stop timer", "timer 5000", "stop timer", "refuse",
        "close soon", "= agreed"}},
      {"a second request while asking closes now",
       {Event::kClose, Event::kShown, Event::kClose},
       {"timer 5000", "ask", "= wait", "stop timer", "stop timer", "refuse", "= close now"}},
      {"dialogs open close without asking",
       {Event::kCloseOverDialogs},
       {"stop timer", "refuse", "= close now"}},
      {"no answer in time closes",
       {Event::kClose, Event::kTimedOut, Event::kClose},
       {"timer 5000", "ask", "= wait", "stop timer", "refuse", "close soon", "stop timer", "refuse",
        "= close now"}},
      {"nothing to ask closes now",
       {Event::kCloseNothingToAsk},
       {"stop timer", "refuse", "= close now"}},
      {"asking that cannot begin closes now",
       {Event::kClose},
       {"timer 5000", "ask", "stop timer", "refuse", "= close now"},
       false},
      {"the page's own leaving or questions outside a close are ignored",
       {Event::kPageAgreed, Event::kShown, Event::kLeave, Event::kStay, Event::kClose},
       {"= ignored", "timer 5000", "ask", "= wait"}},
      {"answers after the window is closing change nothing",
       {Event::kClose, Event::kClose, Event::kShown, Event::kLeave, Event::kPageAgreed},
       {"timer 5000", "ask", "= wait", "stop timer", "refuse", "= close now", "= ignored"}},
  };
  for (const auto& test : cases) {
    // The rows share one expectation, so the name tells which sequence failed.
    SCOPED_TRACE(test.name);
    EXPECT_EQ(run(test), test.expected);
  }
}

TEST(CloseQuestion, ReportsWhetherItIsAsking) {
  RecordedOrders orders;
  CloseQuestion question(orders);
  EXPECT_FALSE(question.asking());
  EXPECT_EQ(question.close_requested(DialogsOpen::kNo, PageToAsk::kYes), CloseDecision::kWait);
  EXPECT_TRUE(question.asking());
  // A stay answer ends the asking even though the question was never reported as shown.
  question.leave_question(LeaveQuestion::kStay);
  EXPECT_FALSE(question.asking());
}

}  // namespace
