#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/download_gate.h"
#include "host/log_throttle.h"
#include "host/web_policy.h"

namespace {

using namespace std::chrono_literals;

TEST(LocalAddress, IsAnyFileAddressHoweverWritten) {
  for (const char* url : {"file:///etc/passwd", "FILE:///etc/passwd", "File://localhost/etc/hosts",
                          "file:/etc/passwd", " \tfile:///etc/passwd",
                          "\x01"
                          "file:///x"}) {
    EXPECT_TRUE(host::is_local_address(url)) << url;
  }
  for (const char* url :
       {"https://portal.example/file:///", "http://127.0.0.1/x", "korvane://localhost/",
        "about:blank", "data:text/plain,file:", "files:x", "", "file", "/etc/passwd"}) {
    EXPECT_FALSE(host::is_local_address(url)) << url;
  }
}

// Who may read the application origin, by what the request's headers tell.
TEST(AppOriginReads, OnlyNavigationsAndTheOriginsOwnPages) {
  const std::string app = "korvane://localhost";
  struct Case {
    const char* name;
    host::AppOriginRequester requester;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"navigation_from_a_portal_page", {std::nullopt, "https://portal.example/", true}, true},
      {"navigation_without_referrer", {std::nullopt, std::nullopt, true}, true},
      {"own_page_asks", {std::nullopt, "korvane://localhost/index.html", false}, true},
      {"own_page_reads_with_origin", {"korvane://localhost", std::nullopt, false}, true},
      {"cross_origin_xhr", {"https://evil.example", "https://evil.example/", false}, false},
      {"cross_origin_xhr_claiming_navigation", {"https://evil.example", std::nullopt, true}, false},
      {"opaque_origin", {"null", std::nullopt, true}, false},
      {"script_element", {std::nullopt, "https://evil.example/", false}, false},
      {"image_without_referrer", {std::nullopt, std::nullopt, false}, false},
      {"other_port", {"korvane://localhost:8080", std::nullopt, false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::may_answer_app_origin(c.requester, app), c.answered) << c.name;
  }
}

// An engine that may leave out Origin and Referer: a header it shows still decides, a missing one
// tells nothing, so a read that shows neither is answered (the engine keeps it from other
// origins) while one that shows another origin is refused as before.
TEST(AppOriginReads, WhereHeadersMayBeMissingOnlyAShownOtherOriginIsRefused) {
  const std::string app = "http://korvane.localhost";
  constexpr auto kPartial = host::RequestHeaders::kPartial;
  struct Case {
    const char* name;
    host::AppOriginRequester requester;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"own_page_fetch_without_headers", {std::nullopt, std::nullopt, false, kPartial}, true},
      {"own_page_script_with_referrer",
       {std::nullopt, "http://korvane.localhost/index.html", false, kPartial},
       true},
      {"navigation_without_headers", {std::nullopt, std::nullopt, true, kPartial}, true},
      {"navigation_from_another_site",
       {std::nullopt, "https://portal.example/", true, kPartial},
       true},
      {"cross_origin_read_shows_origin",
       {"https://evil.example", std::nullopt, false, kPartial},
       false},
      {"cross_origin_form_shows_origin",
       {"https://evil.example", std::nullopt, true, kPartial},
       false},
      {"script_element_shows_referrer",
       {std::nullopt, "https://evil.example/page", false, kPartial},
       false},
      {"opaque_origin", {"null", std::nullopt, false, kPartial}, false},
      {"other_port", {"http://korvane.localhost:8080", std::nullopt, false, kPartial}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::may_answer_app_origin(c.requester, app), c.answered) << c.name;
  }
}

TEST(LogThrottle, WritesAFewLinesThenACountEachInterval) {
  host::LogThrottle throttle("bridge", 3, 10s);
  const host::LogThrottle::Clock::time_point start{};
  std::vector<std::string> written;
  for (int i = 0; i < 200000; ++i) {
    for (auto& line : throttle.note("dropped", start + std::chrono::microseconds(i))) {
      written.push_back(line);
    }
  }
  EXPECT_EQ(written, (std::vector<std::string>{"dropped", "dropped", "dropped"}));
  EXPECT_EQ(throttle.held_back(), 199997u);
  // The next interval begins with the count of the last one, then a few lines again.
  EXPECT_EQ(throttle.note("dropped", start + 11s),
            (std::vector<std::string>{"bridge: 199997 more like warnings not shown", "dropped"}));
  EXPECT_EQ(throttle.flush(), std::nullopt);
  throttle.note("dropped", start + 12s);
  throttle.note("dropped", start + 12s);
  EXPECT_TRUE(throttle.note("dropped", start + 12s).empty());
  EXPECT_EQ(throttle.flush(), "bridge: 1 more like warning not shown");
  EXPECT_EQ(throttle.held_back(), 0u);
}

TEST(DownloadGate, TheFirstUnaskedDownloadGoesTheNextAsksOnce) {
  using host::DownloadStart;
  using host::DownloadVerdict;
  host::DownloadGate gate;
  const host::DownloadGate::Clock::time_point now{};
  const std::string site = "https://portal.example";
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, now), DownloadVerdict::kAllow);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kUserGesture, now), DownloadVerdict::kAllow);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, now), DownloadVerdict::kAsk);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, now), DownloadVerdict::kHold);
  }
  EXPECT_EQ(gate.on_download(site, DownloadStart::kUserGesture, now), DownloadVerdict::kAllow);
  gate.answer(site, host::MultipleDownloads::kBlock, now);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, now), DownloadVerdict::kRefuse);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kUserGesture, now), DownloadVerdict::kAllow);

  // Another site is counted on its own; an allowed site is not asked again.
  const std::string other = "https://other.example";
  EXPECT_EQ(gate.on_download(other, DownloadStart::kNoGesture, now), DownloadVerdict::kAllow);
  EXPECT_EQ(gate.on_download(other, DownloadStart::kNoGesture, now), DownloadVerdict::kAsk);
  gate.answer(other, host::MultipleDownloads::kAllow, now);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(gate.on_download(other, DownloadStart::kNoGesture, now), DownloadVerdict::kAllow);
  }
}

TEST(DownloadGate, ANewPageOfTheSiteDoesNotStartAfreshAQuietSiteDoes) {
  using host::DownloadStart;
  using host::DownloadVerdict;
  using namespace std::chrono_literals;
  host::DownloadGate gate;
  const host::DownloadGate::Clock::time_point start{};
  const std::string site = "http://127.0.0.1:8080";
  // One download per page, a page every few seconds: only the first goes unasked.
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, start), DownloadVerdict::kAllow);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, start + 3s), DownloadVerdict::kAsk);
  // The page with the question went away unanswered: the next download asks again.
  gate.withdraw(site);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, start + 6s), DownloadVerdict::kAsk);
  // An open question is not forgotten however long it stays open.
  const auto later = start + 6s + host::DownloadGate::kQuietPeriod;
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, later), DownloadVerdict::kHold);
  gate.answer(site, host::MultipleDownloads::kBlock, later);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, later + 1min),
            DownloadVerdict::kRefuse);
  // After a quiet while, the site starts afresh.
  const auto quiet = later + 1min + host::DownloadGate::kQuietPeriod;
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, quiet), DownloadVerdict::kAllow);
  EXPECT_EQ(gate.on_download(site, DownloadStart::kNoGesture, quiet), DownloadVerdict::kAsk);
}

TEST(InputAllowance, OneInputAllowsOneDownload) {
  using namespace std::chrono_literals;
  host::InputAllowance allowance;
  const host::InputAllowance::Clock::time_point now{};
  EXPECT_FALSE(allowance.take(now));
  allowance.input(now);
  EXPECT_TRUE(allowance.take(now + 100ms));
  // Thirty frames made in the handler of that one click.
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(allowance.take(now + 200ms));
  // A double-click allows one download too.
  allowance.input(now + 1s);
  allowance.input(now + 1s + 150ms);
  EXPECT_TRUE(allowance.take(now + 2s));
  EXPECT_FALSE(allowance.take(now + 2s));
  // An input long past allows nothing.
  allowance.input(now);
  EXPECT_FALSE(allowance.take(now + host::InputAllowance::kLifetime + 1s));
}

}  // namespace
