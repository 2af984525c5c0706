#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "host/description.h"
#include "host/sandbox_policy.h"

namespace host::gtk {

// The web context shared by every web view of the application. Its website data (cookies, local
// storage, cache) lives in per-user folders named after the application identifier, so a sign-in
// outlives a restart. Its web content processes run in the sandbox as `sandbox` says, and
// certificate errors always stop a load. Spell checking is set up later (see DeferredSpelling).
[[nodiscard]] GObjectPtr<WebKitWebContext> make_web_context(const Configuration& config,
                                                            SandboxMode sandbox);

}  // namespace host::gtk
