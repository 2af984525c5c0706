#pragma once

#include <optional>
#include <string>

#include "host/result.h"

namespace host {

// The environment variable by which whoever starts the program accepts running pages without
// the web content sandbox where the sandbox cannot work. Only the value "1" counts.
inline constexpr const char* kAllowUnsandboxedVariable = "KORVANE_ALLOW_UNSANDBOXED";
// The web engine's own variable that switches its sandbox off.
inline constexpr const char* kEngineNoSandboxVariable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

enum class SandboxMode { kSandboxed, kUnsandboxed };

// What the program found out about the sandbox before starting the web engine.
struct SandboxFacts {
  // Why a trial run of the sandbox failed; nothing when it worked.
  std::optional<std::string> failure;
  // Whether the web engine's own switch turns its sandbox off.
  bool engine_switch_set = false;
  // Whether `kAllowUnsandboxedVariable` is "1".
  bool unsandboxed_allowed = false;
};

struct SandboxDecision {
  SandboxMode mode = SandboxMode::kSandboxed;
  // Said on the standard error stream at start-up; empty when there is nothing to say.
  std::string warning;
};

// Pages run in the sandbox whenever it works and nothing switches it off. Without it, the
// program refuses to start (the error says why and how to accept running unsandboxed) unless
// running unsandboxed was accepted explicitly, and then it warns.
[[nodiscard]] Result<SandboxDecision> decide_sandbox(const SandboxFacts& facts);

}  // namespace host
