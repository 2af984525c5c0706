/*
 * Decides whether web content runs sandboxed, runs unsandboxed with a warning, or is refused with
 * an error.
 */
#include "host/sandbox_policy.h"

namespace host {

Result<SandboxDecision> decide_sandbox(const SandboxFacts& facts) {
  std::string reason;
  // Tested first, so with the switch set a start failure is not named in the reason.
  if (facts.engine_switch_set) {
    reason = std::string(kEngineNoSandboxVariable) + " is set";
  } else if (facts.failure) {
    reason = "the web content sandbox cannot start on this system: " + *facts.failure;
  } else {
    return SandboxDecision{SandboxMode::kSandboxed, {}};
  }
  // The sandboxed case has returned by now, so reason is filled.
  if (facts.unsandboxed_allowed) {
    return SandboxDecision{SandboxMode::kUnsandboxed,
                           "warning: pages run WITHOUT the web content sandbox (" + reason +
                               "), as " + kAllowUnsandboxedVariable + "=1 allows"};
  }
  return Error{reason + "; pages are not shown without the sandbox. Set " +
               kAllowUnsandboxedVariable + "=1 to run without it anyway"};
}

}  // namespace host
