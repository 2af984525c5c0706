#pragma once

#include <gtk/gtk.h>

namespace host::gtk {

// A modal dialog (the print dialog, a permission question) holds the toolkit's input grab, and
// the toolkit drops a window's close request while another window holds it. A page that opens
// dialog after dialog would so keep its window from ever closing. From this call on, a close
// request for a window that one of its own dialogs holds closes those dialogs as cancelled and
// then reaches the window as usual. Call once, after the toolkit is initialised.
void let_close_requests_through_dialogs();

// Whether the close request `window` is getting came while its own dialogs held it (they were
// closed for it): such a request closes the window at once, without asking the page, which
// may be the one opening dialog after dialog. Reading it clears it.
[[nodiscard]] bool take_close_over_dialogs(GtkWindow* window);

}  // namespace host::gtk
