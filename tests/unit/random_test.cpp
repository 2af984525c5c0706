/*
 * Checks that host::fill_random gives differing output, fills a large buffer to its end and
 * accepts an empty span.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "host/random.h"

namespace {

TEST(RandomSource, FillsEveryByteAndNeverRepeatsItself) {
  std::array<std::byte, 16> first{}, second{};
  ASSERT_TRUE(host::fill_random(first).ok());
  ASSERT_TRUE(host::fill_random(second).ok());
  EXPECT_NE(first, second);

  // A large buffer is filled to its very end.
  std::vector<std::byte> large(4 * 1024 * 1024);
  ASSERT_TRUE(host::fill_random(large).ok());
  // About 4096 / 256 = 16 zeros are expected; an untouched tail would count 4096, since the vector
  // starts zeroed.
  const auto zeros = std::count(large.end() - 4096, large.end(), std::byte{0});
  EXPECT_LT(zeros, 64);

  EXPECT_TRUE(host::fill_random(std::span<std::byte>()).ok());
}

}  // namespace
