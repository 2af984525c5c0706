#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "host/description.h"

namespace host::gtk {

// The web context shared by every web view of the application. Its website data (cookies, local
// storage, cache) lives in per-user folders named after the application identifier, so a sign-in
// outlives a restart.
[[nodiscard]] GObjectPtr<WebKitWebContext> make_web_context(const Configuration& config);

}  // namespace host::gtk
