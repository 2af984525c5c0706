#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "host/result.h"
#include "host/sandbox_policy.h"

namespace host::gtk {

// Finds out whether the web content sandbox can run here (a trial run of its container tool)
// and decides, with the environment, how pages will run. The trial runs while the rest of the
// start-up goes on: it starts with the object and is waited for by `decide`.
class SandboxCheck {
 public:
  // Starts the trial run, unless the environment already switched the sandbox off.
  SandboxCheck();
  // A trial still running is ended.
  ~SandboxCheck();
  SandboxCheck(const SandboxCheck&) = delete;
  SandboxCheck& operator=(const SandboxCheck&) = delete;

  // Waits for the trial and decides. A sandbox that cannot run is an error that says why,
  // unless running without it was explicitly accepted; then the warning is written to the
  // standard error stream. Call once.
  [[nodiscard]] Result<SandboxMode> decide();

 private:
  SandboxFacts facts_;
  GObjectPtr<GSubprocess> trial_;
  std::optional<std::string> start_failure_;
};

// Puts the web content processes of `context` in the sandbox, or not. Must be called before
// the context creates its first web view.
void apply_sandbox(WebKitWebContext* context, SandboxMode mode);

}  // namespace host::gtk
