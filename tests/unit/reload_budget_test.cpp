/*
 * Drives host::ReloadBudget with time points it makes up, so a sliding window of one minute is
 * tested without waiting.
 */
#include <gtest/gtest.h>

#include "host/reload_budget.h"

namespace {

using namespace std::chrono_literals;
using Clock = host::ReloadBudget::Clock;

TEST(ReloadBudget, AllowsThreeReloadsAMinuteThenStops) {
  host::ReloadBudget budget(3, 60s);
  const Clock::time_point start{};
  EXPECT_TRUE(budget.try_reload(start));
  EXPECT_TRUE(budget.try_reload(start + 5s));
  EXPECT_TRUE(budget.try_reload(start + 10s));
  EXPECT_FALSE(budget.try_reload(start + 20s));
  EXPECT_FALSE(budget.try_reload(start + 59s));
  // A refused attempt is not counted: once the first reload is a minute old, one more may go.
  EXPECT_TRUE(budget.try_reload(start + 60s));
  // The reload at 60 s took the freed place, and those at 5 s and 10 s still count, so the window
  // is full again.
  EXPECT_FALSE(budget.try_reload(start + 61s));
}

TEST(ReloadBudget, CrashesFarApartAlwaysReload) {
  host::ReloadBudget budget(3, 60s);
  Clock::time_point now{};
  // At 60 s the reload at 0 s has just expired and the one at 30 s still counts, so the limit of
  // three is not reached.
  for (int i = 0; i < 10; ++i, now += 30s) EXPECT_TRUE(budget.try_reload(now)) << i;
}

TEST(ReloadBudget, ResetGivesTheFullBudgetBack) {
  host::ReloadBudget budget(3, 60s);
  const Clock::time_point start{};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(budget.try_reload(start));
  ASSERT_FALSE(budget.try_reload(start + 1s));
  budget.reset();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.try_reload(start + 2s));
  EXPECT_FALSE(budget.try_reload(start + 2s));
}

}  // namespace
