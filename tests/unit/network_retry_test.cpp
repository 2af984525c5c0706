#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/js_string.h"
#include "host/retry_backoff.h"
#include "host/unreachable_page.h"

namespace {

using namespace std::chrono_literals;

TEST(RetryBackoff, DoublesFromTwoSecondsAndStaysAtAMinute) {
  host::RetryBackoff backoff;
  std::vector<long> pauses;
  for (int i = 0; i < 9; ++i) pauses.push_back(static_cast<long>(backoff.next().count()));
  EXPECT_EQ(pauses, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60, 60}));
}

TEST(RetryBackoff, ResetStartsAgainFromTheFirstPause) {
  host::RetryBackoff backoff;
  for (int i = 0; i < 4; ++i) (void)backoff.next();
  backoff.reset();
  EXPECT_EQ(backoff.next(), 2s);
  EXPECT_EQ(backoff.next(), 4s);
}

TEST(UnreachablePage, NamesThePortalByItsHost) {
  EXPECT_EQ(host::portal_name("https://portal.example.com:8443/Identity/Account/Login?x=1"),
            "portal.example.com");
  // An address without a host is shown as it is.
  EXPECT_EQ(host::portal_name("not an address"), "not an address");
  EXPECT_EQ(host::portal_name(""), "");
}

TEST(UnreachablePage, EveryReasonHasItsOwnWords) {
  const host::NetworkFailure all[] = {host::NetworkFailure::kRefused, host::NetworkFailure::kReset,
                                      host::NetworkFailure::kNameNotFound,
                                      host::NetworkFailure::kTimedOut,
                                      host::NetworkFailure::kOffline};
  std::vector<std::string> seen;
  for (auto failure : all) {
    std::string text(host::describe(failure));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
    seen.push_back(text);
  }
}

// Every text reaches the page only as a literal of the one quoting function: an address built
// to end the literal stays inside it.
TEST(UnreachablePage, HostileAddressesStayInsideTheirLiterals) {
  const std::string cases[] = {
      R"(https://portal.example/?q=");fetch("https://evil.example/");//)",
      "https://portal.example/?q=\\\");alert(1);//",
      "https://portal.example/?q=\n\u2028alert(1)//",
      "https://portal.example/?q=</script><script>alert(1)</script>",
  };
  for (const auto& address : cases) {
    const std::string script =
        host::unreachable_page_script("KorVane", address, host::NetworkFailure::kRefused);
    const std::string literal = host::quote_js_string(address);
    // The address appears only as its quoted literal: in the address line and the button.
    std::size_t count = 0;
    for (auto at = script.find(literal); at != std::string::npos;
         at = script.find(literal, at + literal.size())) {
      ++count;
    }
    EXPECT_EQ(count, 2u) << address;
    std::string rest = script;
    for (auto at = rest.find(literal); at != std::string::npos; at = rest.find(literal)) {
      rest.erase(at, literal.size());
    }
    EXPECT_EQ(rest.find("fetch("), std::string::npos) << address;
    EXPECT_EQ(rest.find("alert("), std::string::npos) << address;
  }
}

TEST(UnreachablePage, PageLoadsNothingAndOffersTryAgain) {
  const std::string html = host::unreachable_page_html();
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(html.find(">Try Again</a>"), std::string::npos);
  // The page itself holds no script: the host's fill-in is the only one.
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

}  // namespace
