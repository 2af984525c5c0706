/*
 * Feeds texts to the URL and version parsers and checks either the result or that parsing failed.
 * A good URL is compared in its serialized form, which shows the normalization, and a bad one must
 * give a message. A version is compared as a whole with the expected parts.
 */
#include <gtest/gtest.h>

#include "host/semver.h"
#include "host/url.h"

namespace {

struct UrlCase {
  const char* text;
  bool ok;
  const char* serialized;
  // GoogleTest finds this overload by argument lookup and uses it to show the URL in its output.
  friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class UrlParse : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, ParsesOrNamesTheFault) {
  auto parsed = host::parse_absolute_url(GetParam().text);
  ASSERT_EQ(parsed.ok(), GetParam().ok) << GetParam().text;
  if (parsed.ok()) {
    EXPECT_EQ(parsed->serialize(), GetParam().serialized);
  } else {
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

// Scheme and host come out in lower case, an empty path becomes a slash and port 443 is dropped
// for https. Tests are named by index, since URL characters are not allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    testing::Values(UrlCase{"https://a.example/Identity/Account/Login", true,
                            "https://a.example/Identity/Account/Login"},
                    UrlCase{"HTTPS://A.Example", true, "https://a.example/"},
                    UrlCase{"http://127.0.0.1:8080/x?y=1#z", true, "http://127.0.0.1:8080/x?y=1#z"},
                    UrlCase{"https://a.example:443/", true, "https://a.example/"},
                    UrlCase{"/relative", false, ""}, UrlCase{"https://", false, ""},
                    UrlCase{"https://bad host/", false, ""},
                    UrlCase{"https://a.example:99999/", false, ""},
                    UrlCase{"https://user@a.example/", false, ""},
                    UrlCase{"mailto:someone", false, ""}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::to_string(info.index); });

TEST(SemVer, ParsesCoreAndParts) {
  auto v = host::parse_semver("1.0.0");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, (host::SemVer{1, 0, 0, "", ""}));
  auto w = host::parse_semver("2.10.3-rc.1+build.5");
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(*w, (host::SemVer{2, 10, 3, "rc.1", "build.5"}));
}

TEST(SemVer, RejectsMalformedText) {
  // 01.0.0 and 1.0.0-01 fail for a leading zero in a number, and 1.0.0- for an empty pre-release
  // part.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-01"}) {
    EXPECT_FALSE(host::parse_semver(text).ok()) << text;
  }
}

}  // namespace
