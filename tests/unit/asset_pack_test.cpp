/*
 * Exercises the steps that turn a directory of pages into a table in C++ source: listing files
 * under their keys, filling placeholders while staging, compressing, and emitting the source. The
 * tests work on temporary directories or on bytes in memory. Compressed output is checked by
 * decoding it with the host's own decoder, so the two sides have to agree on the format.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset_fixtures.h"
#include "asset_pack.h"
#include "file_contents.h"
#include "host/static_assets.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings and NUL bytes as given. The temporary stream is closed at the end
// of its statement, so the caller can read the file straight away.
void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(AssetPack, KeysAreSlashRootedPathsInByteOrder) {
  TempDir pages;
  write_file(pages.path() / "index.html", "<p>");
  write_file(pages.path() / "css" / "site.css", "p{}");
  write_file(pages.path() / "img" / "deep" / "logo.png", "png");
  write_file(pages.path() / "Z.txt", "z");
  // A directory without files must not produce a key.
  fs::create_directories(pages.path() / "empty");

  auto files = asset_pack::list_page_files(pages.path());
  ASSERT_TRUE(files.ok()) << files.error().message;
  std::vector<std::string> keys;
  for (const auto& file : *files) keys.push_back(file.key);
  // Byte order puts Z (0x5A) before c (0x63), so /Z.txt comes first; a sort that ignores case
  // would put it last.
  EXPECT_EQ(keys, (std::vector<std::string>{"/Z.txt", "/css/site.css", "/img/deep/logo.png",
                                            "/index.html"}));
}

TEST(AssetPack, AMissingPageDirectoryIsAnError) {
  TempDir pages;
  auto files = asset_pack::list_page_files(pages.path() / "nowhere");
  ASSERT_FALSE(files.ok());
  EXPECT_NE(files.error().message.find("nowhere"), std::string::npos);
}

TEST(AssetPack, StoresEachFileAsOneCompleteBrotliStream) {
  const std::string content = std::string(5000, 'a') + "\r\n\xE2\x80\xA6 and the rest";
  auto stored = asset_pack::compress(bytes_of(content));
  ASSERT_TRUE(stored.ok());
  EXPECT_LT(stored->size(), content.size());
  auto decoded = host::decode_brotli(*stored);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), content);

  // No content still gives a stream of at least one byte, and that stream decodes to an empty
  // vector, not to nullopt.
  auto empty = asset_pack::compress({});
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->empty());
  EXPECT_EQ(host::decode_brotli(*empty), std::vector<std::uint8_t>{});
}

TEST(AssetPack, StagingFillsPlaceholdersInPagesOnlyAndRemovesStrayFiles) {
  TempDir source, staged;
  write_file(source.path() / "index.html", "a\r\n'@SITE@' @SITE@ @OTHER@\r\n");
  // The length 9 counts the six characters of @SITE@, the NUL and the two of the line ending;
  // without it the string would stop at the NUL. The placeholder in this file must survive
  // staging.
  write_file(source.path() / "sub" / "data.bin", std::string("@SITE@\0\r\n", 9));
  write_file(staged.path() / "old.html", "stale");
  write_file(staged.path() / "gone" / "deep.txt", "stale");

  auto define = asset_pack::parse_define("SITE=https://p.example");
  ASSERT_TRUE(define.ok());
  ASSERT_TRUE(asset_pack::stage_pages(source.path(), staged.path(), {*define}).ok());

  EXPECT_EQ(read_file(staged.path() / "index.html"),
            "a\r\n'https://p.example' https://p.example @OTHER@\r\n");
  EXPECT_EQ(read_file(staged.path() / "sub" / "data.bin"), std::string("@SITE@\0\r\n", 9));
  EXPECT_FALSE(fs::exists(staged.path() / "old.html"));
  EXPECT_FALSE(fs::exists(staged.path() / "gone"));
}

TEST(AssetPack, StagingLeavesUnchangedPagesUntouched) {
  TempDir source, staged;
  write_file(source.path() / "index.html", "same");
  ASSERT_TRUE(asset_pack::stage_pages(source.path(), staged.path(), {}).ok());
  const auto page = staged.path() / "index.html";
  // Back-dating the page by an hour makes a rewrite show in its time even where the file system
  // keeps coarse times.
  const auto old_time = fs::last_write_time(page) - std::chrono::hours(1);
  fs::last_write_time(page, old_time);
  ASSERT_TRUE(asset_pack::stage_pages(source.path(), staged.path(), {}).ok());
  EXPECT_EQ(fs::last_write_time(page), old_time);
}

// An empty name and a text without an equals sign fail as well. The colons and slashes of a plain
// address pass, as the last part shows.
TEST(AssetPack, RefusesValuesAPageCannotCarryAsWritten) {
  for (std::string_view text : {"SITE=https://a'b", "SITE=x</script>", "SITE=a\"b", "SITE=a\\b",
                                "SITE=a&b", "SITE=a\nb", "=value", "NOEQUALS"}) {
    EXPECT_FALSE(asset_pack::parse_define(text).ok()) << text;
  }
  auto define = asset_pack::parse_define("SITE=https://portal.example.com:8443");
  ASSERT_TRUE(define.ok());
  EXPECT_EQ(define->name, "SITE");
  EXPECT_EQ(define->value, "https://portal.example.com:8443");
}

TEST(AssetPack, EmittedTableKeepsOddKeysExact) {
  // Bytes outside ASCII become octal escapes: E2 80 A6 gives 342 200 246. An octal escape ends
  // after three digits, so the 077 of the question mark cannot swallow the 1 behind it, as a hex
  // escape would.
  EXPECT_EQ(asset_pack::cpp_string_literal("/a\"b\\c\xE2\x80\xA6?1"),
            "\"/a\\\"b\\\\c\\342\\200\\246\\0771\"");

  asset_pack::PackedEntry entry{"/index.html", {0x1b, 0x00, 0xff}, 3};
  const std::string source = asset_pack::emit_table_source({entry}, "app::kTable");
  EXPECT_NE(source.find("namespace app {"), std::string::npos);
  EXPECT_NE(source.find("0x1b, 0x00, 0xff,"), std::string::npos);
  EXPECT_NE(source.find("{\"/index.html\", kStored0}"), std::string::npos);
  EXPECT_NE(source.find("host::StaticAssetTable kTable{kEntries, {}, {}};"), std::string::npos);

  // An empty page directory still gives a table that compiles: no zero-length arrays.
  const std::string empty = asset_pack::emit_table_source({}, "kTable");
  EXPECT_EQ(empty.find("[]"), std::string::npos);
  EXPECT_NE(empty.find("host::StaticAssetTable kTable{{}, {}, {}};"), std::string::npos);
}

}  // namespace
