#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace host::gtk {

// Refuses every navigation of `view`'s windows and frames to a local address (a file:// one)
// that the engine asks about. Lives as long as the connection.
[[nodiscard]] SignalConnection refuse_local_navigations(WebKitWebView* view);

}  // namespace host::gtk
