/*
 * Follows the built-in page from its source folder, through staging with a portal address filled
 * in, to the compressed table inside the program and back out through StaticAssets. The expected
 * text is built independently by expected_page, so the staged file, the file left by the build and
 * the decoded asset are all held to the same bytes. Later tests cover exact key lookup, separate
 * buffers for each read, and the order of policy hashes, the last with a small table of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asset_pack.h"
#include "file_contents.h"
#include "host/static_assets.h"
#include "korvane/app_config.h"
#include "lib/asset_table.h"
#include "lib/description.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The built-in page, written out here line by line, for a given portal site root.
std::string expected_page(std::string_view site_root) {
  const std::vector<std::string> lines = {
      "<!DOCTYPE html>",
      "<html lang=\"en\">",
      "<head>",
      "  <meta charset=\"UTF-8\" />",
      "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />",
      "  <title>Kor Vane Business</title>",
      "  <script>",
      "    // Fallback: redirect when the host did not load the external address, for example "
      "when this page is opened as plain HTML.",
      "    var url = '" + std::string(site_root) + "';",
      "    try {",
      "      if (window.__HOST_API__) { /* The host loads the external address itself. */ }",
      "      else { window.location.href = url; }",
      "    } catch (_) { window.location.href = url; }",
      "  </script>",
      "</head>",
      "<body>",
      "  <p style=\"font-family:sans-serif;padding:2rem;\">Loading Kor Vane "
      "Business\xE2\x80\xA6</p>",
      "</body>",
      "</html>",
  };
  std::string page;
  // Each line, the last included, ends in a carriage return and a line feed. A step that converted
  // line endings would therefore break the byte comparisons.
  for (const std::string& line : lines) page += line + "\r\n";
  return page;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  // Walks subfolders as well, so a stray file at any depth shows up in the list. The iteration
  // order is unspecified, which does not matter to callers expecting a single name.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
  }
  return names;
}

const fs::path kSourcePages = fs::path(KORVANE_SOURCE_DIR) / "public";

TEST(BuiltInPage, IsWrittenByteForByteForThePortalHostOfTheBuild) {
  TempDir out;
  auto define =
      asset_pack::parse_define("KORVANE_PORTAL_SITE_ROOT=https://portal.test-host.example:8443");
  // The result is dereferenced on the next line, so a failed parse has to end the test here.
  ASSERT_TRUE(define.ok());
  ASSERT_TRUE(asset_pack::stage_pages(kSourcePages, out.path(), {*define}).ok());

  // Comparing the full list, rather than looking for index.html, also fails when staging copies
  // something extra.
  EXPECT_EQ(files_in(out.path()), std::vector<std::string>{"index.html"});
  EXPECT_EQ(read_file(out.path() / "index.html"),
            expected_page("https://portal.test-host.example:8443"));
}

TEST(BuiltInPage, TheBuildLeavesExactlyThePageOnDisk) {
  const fs::path page_dir = fs::path(KORVANE_BINARY_DIR) / "public";
  EXPECT_EQ(files_in(page_dir), std::vector<std::string>{"index.html"});
  // The host comes from the compiled configuration while the file was written by the build, so
  // this fails if the two were given different portal hosts.
  EXPECT_EQ(read_file(page_dir / "index.html"),
            expected_page("https://" + std::string(korvane::config::kPortalHost)));
}

TEST(AssetTable, HoldsOnlyTheBuiltInPageCompressed) {
  host::StaticAssets assets(korvane::kAssetTable);
  const auto entries = assets.entries();
  // Stops the test unless there is exactly one entry, because the lines below index the first one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  // The stored bytes are views into the table, still compressed.
  EXPECT_EQ(entries[0].second.data(), korvane::kAssetTable.entries[0].stored.data());
  const std::string page = expected_page("https://" + std::string(korvane::config::kPortalHost));
  // Being smaller than the plain page shows that the entry holds the compressed form; the decoded
  // form is compared further down.
  EXPECT_LT(entries[0].second.size(), page.size());

  const auto decoded = assets.get("/index.html");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), page);
}

TEST(AssetTable, EveryGetDecodesIntoABufferOfItsOwn) {
  host::StaticAssets assets(korvane::kAssetTable);
  auto first = assets.get("/index.html");
  auto second = assets.get("/index.html");
  ASSERT_TRUE(first && second);
  // Both results are still alive here, so different addresses mean different buffers. Overwriting
  // the first byte of one must then leave a later read starting with the original character.
  EXPECT_NE(first->data(), second->data());
  (*first)[0] = 'X';
  EXPECT_EQ((*assets.get("/index.html"))[0], '<');
}

TEST(AssetTable, GetMatchesKeysExactly) {
  host::StaticAssets assets(korvane::kAssetTable);
  using namespace std::string_view_literals;
  // Near misses of the one real key: a missing or doubled slash, other case, a cut or extended
  // name. The sv suffix matters for the last, which keeps its trailing NUL and is 12 characters
  // long; as a plain C string it would end at 11 and equal the real key.
  for (std::string_view key :
       {""sv, "/"sv, "index.html"sv, "/INDEX.HTML"sv, "/index.htm"sv, "/index.html "sv,
        "/index.html/"sv, "//index.html"sv, "/index.html\0"sv}) {
    EXPECT_FALSE(assets.get(key).has_value()) << key;
  }
}

TEST(AssetTable, HasNoPolicyHashes) {
  host::StaticAssets assets(korvane::kAssetTable);
  for (std::string_view key : {"/index.html", "/other.html", ""}) {
    EXPECT_TRUE(assets.policy_hashes(key).empty()) << key;
  }
}

TEST(AssetTable, IsTheOneTheApplicationDescriptionHolds) {
  auto description = korvane::build_description("portal.example.org");
  ASSERT_TRUE(description.ok());
  const auto entries = description->assets->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  // Equal addresses prove that the description serves the very bytes of the compiled table, not an
  // equal copy.
  EXPECT_EQ(entries[0].second.data(), korvane::kAssetTable.entries[0].stored.data());
}

TEST(StaticAssets, PolicyHashesListTheTableWideSourcesThenThePagesOwn) {
  using Kind = host::CspHash::Kind;
  // These arrays are static because a constexpr object may only refer to objects with static
  // storage, and kPages refers to kPage.
  static constexpr host::StaticCspHash kGlobal[] = {{Kind::kScript, "'sha256-global'"}};
  static constexpr host::StaticCspHash kPage[] = {{Kind::kStyle, "'sha256-style'"},
                                                  {Kind::kScript, "'sha256-script'"}};
  static constexpr host::StaticPageHashes kPages[] = {{"/a.html", kPage}};
  host::StaticAssets assets(host::StaticAssetTable{{}, kGlobal, kPages});

  // The table-wide source comes first, then the page's own in the order they were listed. The
  // style before the script shows that nothing is sorted or grouped by kind.
  EXPECT_EQ(assets.policy_hashes("/a.html"),
            (std::vector<host::CspHash>{{Kind::kScript, "'sha256-global'"},
                                        {Kind::kStyle, "'sha256-style'"},
                                        {Kind::kScript, "'sha256-script'"}}));
  // A page without an entry of its own still gets the table-wide sources.
  EXPECT_EQ(assets.policy_hashes("/b.html"),
            (std::vector<host::CspHash>{{Kind::kScript, "'sha256-global'"}}));
}

}  // namespace
