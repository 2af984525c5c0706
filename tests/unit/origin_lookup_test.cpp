/*
 * Checks how a request path is turned into an embedded page and what is logged on the way. The
 * lookup tests build a StaticAssets over a table, pass it with a path and a sink to
 * answer_app_origin_request, and compare the answer's key, body or media type. The real
 * kAssetTable serves the path cases, while OwnedTable supplies small tables for damaged streams,
 * ill-formed text and competing keys. Captured collects log lines in order and miss() spells out
 * the expected ones, so a case pins down the whole sequence of keys tried. Decoding and media type
 * detection are also tested on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "asset_fixtures.h"
#include "host/origin_lookup.h"
#include "host/static_assets.h"
#include "lib/asset_table.h"

namespace {

using host::LogLevel;
using LogLine = std::pair<LogLevel, std::string>;

// The sink holds a pointer to this object, so a Captured must stay in place and outlive every use
// of its sink.
struct Captured {
  std::vector<LogLine> lines;
  host::LogSink sink() {
    return [this](LogLevel level, std::string_view text) { lines.emplace_back(level, text); };
  }
};

// Builds the debug line expected when one key is missed and the next is tried. Both names are
// given without the leading slash and already in their escaped form, since nothing is escaped
// here.
LogLine miss(std::string_view path, std::string_view next) {
  return {LogLevel::kDebug, "application origin: no asset for path \"" + std::string(path) +
                                "\"; trying \"" + std::string(next) + "\""};
}

// An empty log means that the first key tried was found; otherwise the lines must come in the
// order of the attempts.
struct LookupCase {
  std::string name;
  std::string request_path;
  std::vector<LogLine> log;  // The built-in page answers every request under "/index.html".
};

class AppOriginLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AppOriginLookup, EndsAtTheBuiltInPage) {
  const LookupCase& c = GetParam();
  host::StaticAssets assets(korvane::kAssetTable);
  Captured log;
  auto answer = host::answer_app_origin_request(assets, c.request_path, log.sink());
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer->key, "/index.html");
  EXPECT_EQ(answer->media_type, "text/html");
  // get() returns an optional, and a body never equals an empty one, so this also fails if the
  // page cannot be read from the table.
  EXPECT_EQ(answer->body, assets.get("/index.html"));
  // Compares the whole list, so an extra, missing or reordered line fails the case too.
  EXPECT_EQ(log.lines, c.log);
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A path is tried as written, then with .html, then with /index.html, and last as index.html.
// "/favicon.ico" misses three times before the fallback answers, whereas "/index" misses once
// because its second key exists. Percent-decoding comes before the lookup: %FF and %C3 are each
// invalid here and become one U+FFFD apiece, and %2E%2E becomes "..", which stays part of the key.
// A decoded %0A is logged as \x0A, which keeps each miss on one line.
INSTANTIATE_TEST_SUITE_P(
    RequestPaths, AppOriginLookup,
    testing::Values(
        LookupCase{"root", "/", {}}, LookupCase{"empty", "", {}},
        LookupCase{"page", "/index.html", {}},
        LookupCase{"without_extension", "/index", {miss("index", "index.html")}},
        LookupCase{"trailing_slash_dropped_once", "/index.html/", {}},
        LookupCase{"percent_encoded_dot", "/index%2Ehtml", {}},
        LookupCase{"doubled_leading_slash", "//index.html", {}},
        LookupCase{"file_name",
                   "/favicon.ico",
                   {miss("favicon.ico", "favicon.ico.html"),
                    miss("favicon.ico.html", "favicon.ico/index.html"),
                    miss("favicon.ico/index.html", "index.html")}},
        LookupCase{"directory",
                   "/app/",
                   {miss("app", "app.html"), miss("app.html", "app/index.html"),
                    miss("app/index.html", "index.html")}},
        LookupCase{"empty_components_left_out", "/index.html//", {}},
        LookupCase{"invalid_utf8",
                   "/%FF%C3.html",
                   {miss(kReplacement + kReplacement + ".html",
                         kReplacement + kReplacement + ".html.html"),
                    miss(kReplacement + kReplacement + ".html.html",
                         kReplacement + kReplacement + ".html/index.html"),
                    miss(kReplacement + kReplacement + ".html/index.html", "index.html")}},
        LookupCase{"current_directory_segment", "/./index.html", {}},
        LookupCase{"parent_segment_kept_as_written",
                   "/%2E%2E/index.html",
                   {miss("../index.html", "../index.html.html"),
                    miss("../index.html.html", "../index.html/index.html"),
                    miss("../index.html/index.html", "index.html")}},
        LookupCase{"control_characters_escaped_in_the_log",
                   "/a%0Ab",
                   {miss("a\\x0Ab", "a\\x0Ab.html"), miss("a\\x0Ab.html", "a\\x0Ab/index.html"),
                    miss("a\\x0Ab/index.html", "index.html")}},
        // A right-to-left override would make the line read otherwise than it is written.
        LookupCase{"direction_controls_and_c1_controls_escaped_in_the_log",
                   "/a%E2%80%AEb%C2%85c%E2%81%A6",
                   {miss("a\\u{202E}b\\u{0085}c\\u{2066}", "a\\u{202E}b\\u{0085}c\\u{2066}.html"),
                    miss("a\\u{202E}b\\u{0085}c\\u{2066}.html",
                         "a\\u{202E}b\\u{0085}c\\u{2066}/index.html"),
                    miss("a\\u{202E}b\\u{0085}c\\u{2066}/index.html", "index.html")}}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// A one-entry table whose only stream does not decode behaves as if the page were missing.
class UndecodablePage : public testing::TestWithParam<std::pair<std::string, int>> {};

// A negative parameter is the number of bytes to cut off the end; zero selects corruption instead.
TEST_P(UndecodablePage, IsNotFound) {
  // Starts from the bytes of a real entry and damages a copy, so the shared table stays intact for
  // the other tests.
  const auto good = host::StaticAssets(korvane::kAssetTable).entries().at(0).second;
  std::vector<std::uint8_t> stored(good.begin(), good.end());
  const int damage = GetParam().second;
  if (damage < 0) {
    // The negative int is converted to std::size_t and the sum wraps round to the shorter length,
    // so -40 needs a stream of at least 40 bytes.
    stored.resize(stored.size() + damage);  // Cut short.
  } else {
    // XOR with a nonzero value changes each byte it touches, here those at 2, 9, 16 and so on; the
    // first two bytes stay as they were.
    for (std::size_t i = 2; i < stored.size(); i += 7) stored[i] ^= 0x5A;  // Corrupted.
  }
  // Declared before assets and so destroyed after it, which keeps the table alive for as long as
  // assets may read it.
  OwnedTable owned;
  owned.add_stored("/index.html", stored);
  host::StaticAssets assets(owned.table());
  EXPECT_FALSE(assets.get("/index.html").has_value());

  Captured log;
  auto answer = host::answer_app_origin_request(assets, "/", log.sink());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "asset not found: \"index.html\"");
  // "/" is looked up as index.html, which is also the fallback. The same key is therefore tried
  // first and last, and the error line names it twice.
  EXPECT_EQ(log.lines, (std::vector<LogLine>{
                           miss("index.html", "index.html.html"),
                           miss("index.html.html", "index.html/index.html"),
                           miss("index.html/index.html", "index.html"),
                           {LogLevel::kError,
                            "application origin: asset not found for path \"index.html\" (tried "
                            "\"/index.html\", \"/index.html.html\", \"/index.html/index.html\", "
                            "\"/index.html\")"}}));
}

INSTANTIATE_TEST_SUITE_P(Streams, UndecodablePage,
                         testing::Values(std::pair<std::string, int>{"truncated_by_one", -1},
                                         std::pair<std::string, int>{"truncated_by_half", -40},
                                         std::pair<std::string, int>{"corrupted", 0}),
                         [](const auto& info) { return info.param.first; });

TEST(DecodeBrotli, RefusesStreamsThatAreNotOneCompleteStream) {
  auto stored = asset_pack::compress(bytes_of("some page text, some page text"));
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(host::decode_brotli(*stored).has_value());

  // The copied stream has just been shown to decode, so only the added byte can cause the refusal.
  std::vector<std::uint8_t> trailing = *stored;
  trailing.push_back(0x00);
  EXPECT_FALSE(host::decode_brotli(trailing).has_value());
  // Empty input must be refused, not taken for an empty page.
  EXPECT_FALSE(host::decode_brotli({}).has_value());
  EXPECT_FALSE(host::decode_brotli(bytes_of("plain text, not brotli")).has_value());
}

// A lone \xE9 is not valid UTF-8. In the HTML page it is replaced by the three bytes of U+FFFD,
// while the .bin entry must come back byte for byte.
TEST(AppOriginAnswer, PagesAreServedAsWellFormedText) {
  OwnedTable owned;
  owned.add("/bad.html", "<p>caf\xE9</p>").add("/bad.bin", "caf\xE9");
  host::StaticAssets assets(owned.table());
  auto page = host::answer_app_origin_request(assets, "/bad.html", {});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->body, bytes_of("<p>caf\xEF\xBF\xBD</p>"));
  EXPECT_EQ(page->media_type, "text/html");

  auto other = host::answer_app_origin_request(assets, "/bad.bin", {});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->body, bytes_of("caf\xE9"));
  EXPECT_EQ(other->media_type, "application/octet-stream");
}

TEST(AppOriginAnswer, AnswersFromTheFirstKeyThatMatches) {
  OwnedTable owned;
  owned.add("/docs.html", "<!doctype html>docs")
      .add("/docs/index.html", "<!doctype html>docs index")
      .add("/index.html", "<!doctype html>root");
  host::StaticAssets assets(owned.table());
  // The trailing slash is dropped, docs misses and docs.html is found before docs/index.html has
  // its turn.
  auto answer = host::answer_app_origin_request(assets, "/docs/", {});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->key, "/docs.html");
  // Here docs/index misses and docs/index.html answers. That miss happens with an empty sink, so
  // the lookup has to work without one.
  answer = host::answer_app_origin_request(assets, "/docs/index", {});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->key, "/docs/index.html");
}

struct MediaCase {
  std::string content;
  std::string path;
  std::string type;
};

class MediaType : public testing::TestWithParam<MediaCase> {};

TEST_P(MediaType, ComesFromContentThenPath) {
  const MediaCase& c = GetParam();
  EXPECT_EQ(host::media_type_for(bytes_of(c.content), c.path), c.type);
}

// Recognised content outranks the extension: a doctype under favicon.ico is still HTML. The HTML
// check skips a byte order mark and white space and ignores case, but needs the whole tag name, so
// "<header>" does not count as a head or html tag. The extension is matched without regard to
// case, as site.CSS shows. The blob passes its length because a plain literal would end at the
// first NUL and become the empty case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaType,
    testing::Values(MediaCase{"<!DOCTYPE html><p>", "favicon.ico", "text/html"},
                    MediaCase{"\xEF\xBB\xBF\r\n  <HTML lang=en>", "page", "text/html"},
                    MediaCase{"<header>", "x", "text/plain"},
                    MediaCase{"\x89PNG\r\n\x1A\n....", "logo", "image/png"},
                    MediaCase{"body { color: red }", "css/site.CSS", "text/css"},
                    MediaCase{"export {}", "app.mjs", "text/javascript"},
                    MediaCase{"<svg></svg>", "icon.svg", "image/svg+xml"},
                    MediaCase{"plain words\n", "README", "text/plain"},
                    MediaCase{std::string("\x00\x01\x02", 3), "blob", "application/octet-stream"},
                    MediaCase{"", "empty", "text/plain"}));

}  // namespace
