/*
 * Checks how host::decide_sandbox turns three facts into a decision or an error: the reason the
 * sandbox fails, if there is one, whether it was switched off, and whether running without it is
 * allowed. The permission matters only when the sandbox is broken or switched off, where it
 * chooses between a warning and a refusal.
 */
#include <gtest/gtest.h>

#include "host/sandbox_policy.h"

namespace {

using host::SandboxFacts;
using host::SandboxMode;

TEST(SandboxPolicy, RunsSandboxedWheneverTheSandboxWorks) {
  // Permission alone must not turn a working sandbox off, so both values give the same result.
  for (bool allowed : {false, true}) {
    auto decision = host::decide_sandbox(SandboxFacts{std::nullopt, false, allowed});
    ASSERT_TRUE(decision.ok());
    EXPECT_EQ(decision->mode, SandboxMode::kSandboxed);
    EXPECT_TRUE(decision->warning.empty());
  }
}

TEST(SandboxPolicy, RefusesToRunUnsandboxedUnlessAllowed) {
  auto broken = host::decide_sandbox(SandboxFacts{"no user namespaces", false, false});
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().message.find("sandbox cannot start"), std::string::npos);
  EXPECT_NE(broken.error().message.find("no user namespaces"), std::string::npos);
  EXPECT_NE(broken.error().message.find("KORVANE_ALLOW_UNSANDBOXED=1"), std::string::npos);

  // Nothing is broken here: the switch by itself is enough for a refusal, and the message names
  // it.
  auto switched_off = host::decide_sandbox(SandboxFacts{std::nullopt, true, false});
  ASSERT_FALSE(switched_off.ok());
  EXPECT_NE(switched_off.error().message.find("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"),
            std::string::npos);
}

TEST(SandboxPolicy, RunsUnsandboxedWithAWarningWhenAllowed) {
  for (const SandboxFacts& facts :
       {SandboxFacts{"no user namespaces", false, true}, SandboxFacts{std::nullopt, true, true}}) {
    auto decision = host::decide_sandbox(facts);
    ASSERT_TRUE(decision.ok());
    EXPECT_EQ(decision->mode, SandboxMode::kUnsandboxed);
    EXPECT_NE(decision->warning.find("WITHOUT the web content sandbox"), std::string::npos);
  }
}

}  // namespace
