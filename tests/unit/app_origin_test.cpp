/*
 * Checks how an application origin writes and recognises its addresses, and how the server for
 * such an origin answers requests for pages. A table of requests runs against both origins, with
 * the placeholders in it filled in for the origin under test. The expected page body comes from
 * the same asset object that the server was given, so the test compares two routes to one page and
 * not a fixed text.
 */
#include <gtest/gtest.h>

#include <string>

#include "asset_fixtures.h"
#include "host/app_origin.h"
#include "host/static_assets.h"
#include "lib/asset_table.h"

namespace {

using host::AppOrigin;
using host::AppOriginAnswer;
using host::AppOriginRequester;
using Code = AppOriginAnswer::Code;

// uri() takes a path with or without a leading slash and puts a single slash after the host either
// way. contains() has to reject an address that differs only in its scheme, port or host.
TEST(AppOrigin, NamesItsAddresses) {
  EXPECT_EQ(host::kSchemeAppOrigin.serialize(), "korvane://localhost");
  EXPECT_EQ(host::kHttpAppOrigin.serialize(), "http://korvane.localhost");
  EXPECT_EQ(host::kHttpAppOrigin.uri("/index.html"), "http://korvane.localhost/index.html");
  EXPECT_EQ(host::kSchemeAppOrigin.uri("a/b"), "korvane://localhost/a/b");
  EXPECT_TRUE(host::kHttpAppOrigin.contains("http://korvane.localhost/x?y"));
  EXPECT_FALSE(host::kHttpAppOrigin.contains("https://korvane.localhost/x"));
  EXPECT_FALSE(host::kHttpAppOrigin.contains("http://korvane.localhost:8080/x"));
  EXPECT_FALSE(host::kSchemeAppOrigin.contains("korvane://elsewhere/x"));
}

struct AnswerCase {
  const char* name;
  std::string path;  // Inside the origin, unless it holds "://".
  AppOriginRequester requester;
  Code status;
};

// Both origins answer alike: the backends differ only in where they serve the pages.
TEST(AppOriginServer, AnswersNavigationsAndItsOwnPagesOnly) {
  host::StaticAssets assets(korvane::kAssetTable);
  const AnswerCase cases[] = {
      {"navigation", "/index.html", {std::nullopt, std::nullopt, true}, Code::kOk},
      {"navigation_from_elsewhere",
       "/",
       {std::nullopt, std::string("https://portal.example/"), true},
       Code::kOk},
      {"read_by_itself", "/index.html", {std::nullopt, std::string("{origin}/"), false}, Code::kOk},
      {"read_by_another_origin",
       "/index.html",
       {std::string("https://portal.example"), std::nullopt, false},
       Code::kForbidden},
      {"read_by_nobody_known",
       "/index.html",
       {std::nullopt, std::nullopt, false},
       Code::kForbidden},
      {"another_host",
       "{scheme}://elsewhere/index.html",
       {std::nullopt, std::nullopt, true},
       Code::kNotFound},
      {"a_port", "{origin}:81/index.html", {std::nullopt, std::nullopt, true}, Code::kNotFound},
  };
  for (const AppOrigin origin : {host::kSchemeAppOrigin, host::kHttpAppOrigin}) {
    host::AppOriginServer server(origin, &assets);
    for (const AnswerCase& c : cases) {
      // Takes its text by value, so the shared table keeps its placeholders for the second origin.
      // Each placeholder is replaced once, at its first occurrence.
      auto expand = [&](std::string text) {
        const auto put = [&text](const std::string& name, const std::string& value) {
          if (auto at = text.find(name); at != std::string::npos) {
            text.replace(at, name.size(), value);
          }
        };
        put("{origin}", origin.serialize());
        put("{scheme}", std::string(origin.scheme));
        return text;
      };
      // A path such as {origin}:81/index.html has no "://" until it is expanded, so the leading
      // brace is tested too; otherwise uri() would place it inside the origin as a page path.
      const std::string uri = c.path.find("://") != std::string::npos || c.path.starts_with('{')
                                  ? expand(c.path)
                                  : origin.uri(c.path);
      AppOriginRequester requester = c.requester;
      if (requester.referer) requester.referer = expand(*requester.referer);
      const AppOriginAnswer answer = server.answer(uri, requester);
      EXPECT_EQ(answer.status, c.status) << origin.serialize() << " " << c.name;
      if (c.status == Code::kOk) {
        EXPECT_EQ(answer.reason, "OK");
        EXPECT_EQ(answer.media_type, "text/html");
        EXPECT_EQ(answer.body, assets.get("/index.html")) << c.name;
      } else {
        // A refusal leaves the body empty and explains itself in error, for kForbidden and
        // kNotFound alike.
        EXPECT_TRUE(answer.body.empty());
        EXPECT_FALSE(answer.error.empty());
      }
    }
  }
}

// The server can be built with a null asset pointer: even a navigation, which is otherwise
// answered, then ends in kNotFound.
TEST(AppOriginServer, WithoutAssetsNothingIsFound) {
  host::AppOriginServer server(host::kHttpAppOrigin, nullptr);
  const AppOriginAnswer answer =
      server.answer("http://korvane.localhost/index.html", {std::nullopt, std::nullopt, true});
  EXPECT_EQ(answer.status, Code::kNotFound);
  EXPECT_EQ(answer.reason, "Not Found");
}

}  // namespace
