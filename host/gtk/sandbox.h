#pragma once

#include <webkit2/webkit2.h>

#include "host/result.h"
#include "host/sandbox_policy.h"

namespace host::gtk {

// Finds out whether the web content sandbox can run here (a trial run of its container tool)
// and decides, with the environment, how pages will run. A sandbox that cannot run is an error
// that says why, unless running without it was explicitly accepted; then the warning is written
// to the standard error stream.
[[nodiscard]] Result<SandboxMode> prepare_sandbox();

// Puts the web content processes of `context` in the sandbox, or not. Must be called before
// the context creates its first web view.
void apply_sandbox(WebKitWebContext* context, SandboxMode mode);

}  // namespace host::gtk
