#pragma once

#include <webkit2/webkit2.h>

#include "downloads.h"
#include "gobject_ptr.h"

namespace host::gtk {

// Trims the context menu of `view` to what fits a single-window program: the items that open
// a new window are removed, and so is "Inspect Element" unless developer tools are enabled.
// The menu stays as it is otherwise; what its download entries save is the user's own download
// in `downloads`. Returns the connection that keeps this in force.
[[nodiscard]] SignalConnection trim_context_menu(WebKitWebView* view, Downloads& downloads);

}  // namespace host::gtk
