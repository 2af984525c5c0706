/*
 * Checks that text for the log is cut to a number of bytes, 256 unless given, and that a marker
 * tells how many were left out.
 */
#include "host/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClippedForLog, ShortTextIsWholeLongTextIsCutWithAMarker) {
  EXPECT_EQ(host::clipped_for_log("https://portal.example/a"), "https://portal.example/a");
  EXPECT_EQ(host::clipped_for_log(std::string(256, 'a')), std::string(256, 'a'));
  const std::string huge = "http://127.0.0.1:1/" + std::string(2 * 1024 * 1024, 'a');
  const std::string clipped = host::clipped_for_log(huge);
  EXPECT_EQ(clipped,
            huge.substr(0, 256) + "...[" + std::to_string(huge.size() - 256) + " more bytes]");
  EXPECT_EQ(host::clipped_for_log("abcdef", 3), "abc...[3 more bytes]");
}

TEST(ClippedForLog, NeverSplitsACharacter) {
  // "é" is two bytes: a cut after the first would leave half of it.
  EXPECT_EQ(host::clipped_for_log("ab\xC3\xA9z", 3), "ab...[3 more bytes]");
  // The limit falls right after "é", so both its bytes stay. With limit 3 the cut moves back to 2
  // and leaves out 3.
  EXPECT_EQ(host::clipped_for_log("ab\xC3\xA9z", 4), "ab\xC3\xA9...[1 more bytes]");
}

}  // namespace
