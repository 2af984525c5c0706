/*
 * Checks how a name suggested for a download becomes the name a file is saved under. One function
 * cleans the suggestion, one puts a number before the extension, and one goes through numbered
 * names until a callback accepts one or reports an error. The first two are tested as plain text
 * in and text out, mostly from tables. The last gets lambdas that play the part of the folder, so
 * nothing here touches a disk.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/download_name.h"

namespace {

// Both fields are std::string because a case may hold a NUL byte, where a C string would end
// early.
struct NameCase {
  std::string suggested;
  std::string saved;
};

class SanitizeDownloadName : public testing::TestWithParam<NameCase> {};

TEST_P(SanitizeDownloadName, KeepsTheNameInsideTheFolder) {
  EXPECT_EQ(host::sanitize_download_name(GetParam().suggested), GetParam().saved)
      << GetParam().suggested;
}

// Path separators and control characters become one underscore each, and dots and spaces at both
// ends are dropped. In "../../.bashrc" the first two dots go, each slash becomes "_" and the inner
// dots stay, giving "_.._.bashrc". If nothing is left, the name is "download". U+0085 is two bytes
// but one character, so it gives one underscore. The override case is split into two literals
// because "\xae" would otherwise take the following "fd" as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeDownloadName,
    testing::Values(
        NameCase{"report.pdf", "report.pdf"},
        NameCase{"Rechnung März 2024.pdf", "Rechnung März 2024.pdf"},
        NameCase{"../../.bashrc", "_.._.bashrc"}, NameCase{"/etc/passwd", "_etc_passwd"},
        NameCase{"..\\..\\Windows\\evil.exe", "_.._Windows_evil.exe"}, NameCase{"..", "download"},
        NameCase{".", "download"}, NameCase{"", "download"}, NameCase{"   ", "download"},
        NameCase{".hidden", "hidden"}, NameCase{"...config", "config"},
        NameCase{" . name.txt. . ", "name.txt"}, NameCase{std::string("a\0b.txt", 7), "a_b.txt"},
        NameCase{"line\nbreak\r\t.txt", "line_break__.txt"},
        NameCase{"bell\x7f\xc2\x85.txt", "bell__.txt"},
        // A right-to-left override would show "invoice<U+202E>fdp.exe" as "invoiceexe.pdf".
        NameCase{"invoice\xe2\x80\xae"
                 "fdp.exe",
                 "invoice_fdp.exe"},
        NameCase{"bad\xff\xfe.txt", "bad\xef\xbf\xbd\xef\xbf\xbd.txt"}));

TEST(SanitizeDownloadName, ShortensLongNamesKeepingTheExtension) {
  // 304 bytes go in. The cut must come out of the run of "a", not off the end, so ".pdf" survives.
  std::string name = host::sanitize_download_name(std::string(300, 'a') + ".pdf");
  EXPECT_EQ(name.size(), host::kMaxDownloadNameBytes);
  EXPECT_TRUE(name.ends_with("a.pdf"));
}

TEST(SanitizeDownloadName, ShortensWithoutSplittingACharacter) {
  // "ä" is two bytes; 300 of them cannot be cut at an odd byte.
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\xc3\xa4";
  std::string name = host::sanitize_download_name(long_name);
  // An upper bound, not equality: with two-byte characters an odd limit leaves one byte unused.
  EXPECT_LE(name.size(), host::kMaxDownloadNameBytes);
  EXPECT_EQ(name.size() % 2, 0u);
  // Cleaning a name that is already clean and short enough must change nothing.
  EXPECT_EQ(host::sanitize_download_name(name), name);
}

// Were the 400 letters after the dot kept whole as an extension, there would be nothing left to
// shorten. The end is cut instead, so "x." stays in front.
TEST(SanitizeDownloadName, AnOverlongExtensionIsPartOfTheName) {
  std::string name = host::sanitize_download_name("x." + std::string(400, 'b'));
  EXPECT_EQ(name.size(), host::kMaxDownloadNameBytes);
  EXPECT_TRUE(name.starts_with("x.bbb"));
}

struct NumberCase {
  const char* name;
  unsigned number;
  const char* numbered;
};

class NumberedDownloadName : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberedDownloadName, NumbersBeforeTheExtension) {
  EXPECT_EQ(host::numbered_download_name(GetParam().name, GetParam().number), GetParam().numbered);
}

// Number 0 leaves the name alone. ".tar.gz" counts as one extension, so the number goes before
// both parts. In "v1.2 final" the text after the dot is no extension, so the number goes at the
// end.
INSTANTIATE_TEST_SUITE_P(Cases, NumberedDownloadName,
                         testing::Values(NumberCase{"report.pdf", 0, "report.pdf"},
                                         NumberCase{"report.pdf", 1, "report (1).pdf"},
                                         NumberCase{"report.pdf", 12, "report (12).pdf"},
                                         NumberCase{"notes", 2, "notes (2)"},
                                         NumberCase{"data.tar.gz", 1, "data (1).tar.gz"},
                                         NumberCase{"v1.2 final", 1, "v1.2 final (1)"},
                                         NumberCase{"archive.tar", 1, "archive (1).tar"}));

TEST(PlaceUnderFreeName, TakesTheFirstFreeNumberedName) {
  // The gap at 2 is the name to find; "report (3).pdf" is taken too but must not be reached.
  std::set<std::string> taken = {"report.pdf", "report (1).pdf", "report (3).pdf"};
  std::vector<std::string> tried;
  auto placed = host::place_under_free_name("report.pdf", [&](const std::string& name) {
    tried.push_back(name);
    // insert() reports whether the name was new, so testing and claiming it are one step.
    return taken.insert(name).second ? host::PlaceOutcome::kPlaced : host::PlaceOutcome::kTaken;
  });
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(*placed, "report (2).pdf");
  EXPECT_EQ(tried, (std::vector<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf"}));
}

// An error is not the same as a taken name: the search ends at once and hands the error on instead
// of trying "a (1)".
TEST(PlaceUnderFreeName, StopsAtTheFirstError) {
  int calls = 0;
  auto placed = host::place_under_free_name("a", [&](const std::string&) {
    ++calls;
    return host::Result<host::PlaceOutcome>(host::Error{"disk full"});
  });
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().message, "disk full");
  EXPECT_EQ(calls, 1);
}

TEST(PlaceUnderFreeName, GivesUpWhenEveryNameIsTaken) {
  unsigned calls = 0;
  auto placed = host::place_under_free_name("a", [&](const std::string&) {
    ++calls;
    return host::PlaceOutcome::kTaken;
  });
  EXPECT_FALSE(placed.ok());
  // The plain name counts as one of the tries.
  EXPECT_EQ(calls, host::kMaxDownloadNameTries);
}

}  // namespace
