/*
 * Builds the helpers around one web view and stacks their widgets with it in a vertical box.
 * Members are built in the order the class declares them, so the notice area, find bar and script
 * dialogs exist before the helpers that take them.
 */
#include "window_services.h"

#include "context_menu.h"

namespace host::gtk {

WindowServices::WindowServices(GtkWindow* window, WebKitWebView* view, Downloads& downloads,
                               const std::string& start_uri, const std::string& product)
    : view_(view),
      downloads_(downloads),
      content_(GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      permissions_(window, view, notices_),
      crash_recovery_(view, notices_, start_uri),
      unreachable_(view, product),
      context_menu_(trim_context_menu(view, downloads)),
      find_bar_(view),
      keys_(window, view, find_bar_),
      notifications_(window, view),
      script_dialogs_(window, view),
      close_guard_(window, view, script_dialogs_),
      date_picker_(view) {
  gtk_box_pack_start(GTK_BOX(content_.get()), find_bar_.widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content_.get()), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(content_.get()), notices_.widget(), FALSE, FALSE, 0);
  downloads_.attach(view, notices_);
}

// Runs before the members are destroyed, so the notice area still exists while the downloads let
// go.
WindowServices::~WindowServices() { downloads_.detach(view_); }

}  // namespace host::gtk
