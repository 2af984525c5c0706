#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/page_recovery.h"

namespace {

using namespace std::chrono_literals;
using host::PageFailure;
using host::PageRecovery;
using host::RecoveryNotice;
using Clock = PageRecovery::Clock;

// Records the orders a backend would carry out, in order.
class RecordedOrders : public host::PageRecoveryOrders {
 public:
  void load(const std::string& uri) override { events.push_back("load " + uri); }
  void show_notice(const RecoveryNotice& notice) override {
    notices.push_back(notice);
    events.push_back(
        std::string(notice.kind == RecoveryNotice::Kind::kGaveUp ? "gave up " : "reloaded ") +
        notice.uri);
  }
  void close_notice() override { events.push_back("close notice"); }
  void renew_view() override { events.push_back("renew view"); }

  std::vector<std::string> events;
  std::vector<RecoveryNotice> notices;
};

constexpr const char* kStart = "https://portal.example/start";
constexpr const char* kPage = "https://portal.example/orders?id=7";

TEST(PageRecovery, WhatCountsAsAPage) {
  struct Case {
    const char* uri;
    bool page;
  };
  const Case cases[] = {{"", false},
                        {"about:blank", false},
                        {"data:text/html,<p>notice</p>", false},
                        {"https://portal.example/", true},
                        {"korvane://localhost/index.html", true},
                        {"http://korvane.localhost/index.html", true}};
  for (const Case& c : cases) EXPECT_EQ(PageRecovery::is_page(c.uri), c.page) << c.uri;
}

TEST(PageRecovery, RestoresTheBestAddressItKnows) {
  RecordedOrders orders;
  PageRecovery recovery(kStart, orders);
  // Nothing seen yet: the start address.
  EXPECT_EQ(recovery.address_to_restore(""), kStart);
  // The first navigation asked for, before any page was committed; later ones do not replace it.
  recovery.navigation_requested("about:blank");
  recovery.navigation_requested("https://portal.example/first");
  recovery.navigation_requested("https://portal.example/second");
  EXPECT_EQ(recovery.address_to_restore("about:blank"), "https://portal.example/first");
  // A committed page wins over the pending one; what the view reports now wins over both.
  recovery.page_committed(kPage);
  recovery.page_committed("about:blank");
  EXPECT_EQ(recovery.address_to_restore(""), kPage);
  EXPECT_EQ(recovery.address_to_restore("https://portal.example/now"),
            "https://portal.example/now");
}

TEST(PageRecovery, ReloadsThreeTimesAMinuteThenOffersToTryAgain) {
  RecordedOrders orders;
  PageRecovery recovery(kStart, orders);
  recovery.page_committed(kPage);
  const Clock::time_point start{};
  for (int i = 0; i < 3; ++i) recovery.page_gone(PageFailure::kStopped, "", start + i * 1s);
  recovery.page_gone(PageFailure::kExceededMemory, kPage, start + 3s);
  const std::vector<std::string> expected = {
      "reloaded " + std::string(kPage), "load " + std::string(kPage),
      "reloaded " + std::string(kPage), "load " + std::string(kPage),
      "reloaded " + std::string(kPage), "load " + std::string(kPage),
      "gave up " + std::string(kPage)};
  EXPECT_EQ(orders.events, expected);
  EXPECT_EQ(orders.notices.front().text, "The page stopped unexpectedly and was loaded again.");
  EXPECT_EQ(orders.notices.front().close_after, PageRecovery::kReloadedNoticeTime);
  EXPECT_EQ(orders.notices.back().text,
            "The page used too much memory several times in a row and was not loaded again.");
  EXPECT_FALSE(orders.notices.back().close_after);
}

// The budget comes back only when the user asks for it: a navigation of its own after the
// notice (a script of the program, say) does not start the automatic reloads afresh.
TEST(PageRecovery, OnlyTryAgainGivesTheBudgetBack) {
  RecordedOrders orders;
  PageRecovery recovery(kStart, orders);
  const Clock::time_point start{};
  for (int i = 0; i < 4; ++i) recovery.page_gone(PageFailure::kStopped, kPage, start + i * 1s);
  ASSERT_EQ(orders.events.back(), "gave up " + std::string(kPage));

  recovery.navigation_requested("https://portal.example/elsewhere");
  recovery.page_committed("https://portal.example/elsewhere");
  recovery.page_gone(PageFailure::kStopped, "", start + 5s);
  EXPECT_EQ(orders.events.back(), "gave up https://portal.example/elsewhere");

  orders.events.clear();
  recovery.try_again();
  EXPECT_EQ(orders.events,
            (std::vector<std::string>{"close notice", "load https://portal.example/elsewhere"}));
  // A second press, or one without a notice, does nothing.
  recovery.try_again();
  EXPECT_EQ(orders.events.size(), 2u);
  // The full budget is back within the same minute.
  orders.events.clear();
  for (int i = 0; i < 3; ++i) recovery.page_gone(PageFailure::kStopped, kPage, start + 6s);
  EXPECT_EQ(orders.events.back(), "load " + std::string(kPage));
}

// A notice whose Try Again is a link: the user's navigation loads the page, and the recovery only
// gives the budget back.
TEST(PageRecovery, TryingAgainByALinkLoadsNothingMore) {
  RecordedOrders orders;
  PageRecovery recovery(kStart, orders);
  const Clock::time_point start{};
  for (int i = 0; i < 4; ++i) recovery.page_gone(PageFailure::kStopped, kPage, start);
  EXPECT_EQ(recovery.gave_up_on(), kPage);
  orders.events.clear();
  recovery.try_again(PageRecovery::TryAgain::kAlreadyLoading);
  EXPECT_EQ(orders.events, std::vector<std::string>{"close notice"});
  EXPECT_FALSE(recovery.gave_up_on());
  recovery.page_gone(PageFailure::kStopped, kPage, start + 1s);
  EXPECT_EQ(orders.events.back(), "load " + std::string(kPage));
}

TEST(PageRecovery, AnUnresponsivePageIsRestoredOnTheSecondReportInARow) {
  RecordedOrders orders;
  PageRecovery recovery(kStart, orders);
  const Clock::time_point start{};
  recovery.page_unresponsive(kPage, start);
  // A page that answered in between starts the count again.
  recovery.page_committed(kPage);
  recovery.page_unresponsive(kPage, start + 15s);
  EXPECT_TRUE(orders.events.empty());
  recovery.page_unresponsive(kPage, start + 30s);
  ASSERT_EQ(orders.notices.size(), 1u);
  EXPECT_EQ(orders.notices.front().text, "The page stopped responding and was loaded again.");
  EXPECT_EQ(orders.events.back(), "load " + std::string(kPage));
}

// A process that does not answer takes no navigation: the view is renewed before the page, or
// the notice that it was not loaded again, is shown in it; a page whose process ended needs no
// new view.
TEST(PageRecovery, AnUnresponsivePageGetsANewViewBeforeAnythingIsShown) {
  RecordedOrders orders;
  PageRecovery recovery(kStart, orders);
  recovery.page_committed(kPage);
  const Clock::time_point start{};
  for (int i = 0; i < 8; ++i) recovery.page_unresponsive("", start + i * 1s);
  const std::string page(kPage);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.insert(expected.end(), {"renew view", "reloaded " + page, "load " + page});
  }
  expected.insert(expected.end(), {"renew view", "gave up " + page});
  EXPECT_EQ(orders.events, expected);
  EXPECT_EQ(orders.notices.back().text,
            "The page stopped responding several times in a row and was not loaded again.");

  orders.events.clear();
  recovery.try_again();
  recovery.page_gone(PageFailure::kStopped, kPage, start + 9s);
  EXPECT_EQ(orders.events, (std::vector<std::string>{"close notice", "load " + page,
                                                     "reloaded " + page, "load " + page}));
}

}  // namespace
