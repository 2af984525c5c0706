#pragma once

#include <gtk/gtk.h>

#include "gobject_ptr.h"
#include "host/description.h"
#include "host/placement.h"

namespace host::gtk {

// Starts `window` at the client size of `definition`, or at the largest size between the
// definition's minimum and that which fits the primary monitor's work area with the window
// manager's frame, centred there with its frame (the shared fitting rule). Call before the window
// is shown. On X11 the frame is only known once the window manager has framed the window, so the
// final size and place are set when it is first mapped, through the returned connection; on other
// display servers (Wayland) the compositor places the window, and the connection is empty.
[[nodiscard]] SignalConnection place_centred(GtkWindow* window, const WindowDefinition& definition);

// Keeps `content`, the window's client area, at least at the definition's minimum size. The
// window's geometry hints do this where the window manager draws the frame (X11); where the
// toolkit draws it itself (Wayland), those hints count its title bar and shadows as well, and only
// a minimum on the content holds the client area's.
void hold_minimum_client_size(GtkWidget* content, const WindowDefinition& definition);

}  // namespace host::gtk
