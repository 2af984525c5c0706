#include "close_requests.h"

#include <gtk/gtk.h>

#include "host/log.h"

namespace host::gtk {
namespace {

constexpr const char* kClosedOverDialogs = "korvane-close-over-dialogs";

// The dialogs shown over `window`, held while they are answered.
GList* dialogs_over(GtkWindow* window) {
  GList* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* toplevel = GTK_WINDOW(item->data);
    if (GTK_IS_DIALOG(toplevel) && gtk_window_get_transient_for(toplevel) == window) {
      found = g_list_prepend(found, g_object_ref(toplevel));
    }
  }
  g_list_free(toplevels);
  return found;
}

void on_event(GdkEvent* event, gpointer) {
  if (event->type == GDK_DELETE) {
    gpointer data = nullptr;
    gdk_window_get_user_data(event->any.window, &data);
    GtkWidget* widget = data ? GTK_WIDGET(data) : nullptr;
    GtkWindowGroup* group =
        widget && GTK_IS_WINDOW(widget) ? gtk_window_get_group(GTK_WINDOW(widget)) : nullptr;
    GtkWidget* grab = group ? gtk_window_group_get_current_grab(group) : nullptr;
    if (grab && gtk_widget_get_toplevel(grab) != widget) {
      GList* dialogs = dialogs_over(GTK_WINDOW(widget));
      if (dialogs) {
        host::log(LogLevel::kInfo, "the window is closed over its open dialogs");
        // Answered as cancelled, each dialog's owner takes it down in its own way (the engine
        // destroys its print dialog itself once its run ends). The close request comes again
        // once they are gone.
        for (GList* item = dialogs; item; item = item->next) {
          gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
        }
        g_list_free_full(dialogs, g_object_unref);
        g_object_set_data(G_OBJECT(widget), kClosedOverDialogs, GINT_TO_POINTER(1));
        gdk_event_put(event);
        return;
      }
    }
  }
  gtk_main_do_event(event);
}

}  // namespace

void let_close_requests_through_dialogs() { gdk_event_handler_set(&on_event, nullptr, nullptr); }

bool take_close_over_dialogs(GtkWindow* window) {
  const bool closed_over = g_object_get_data(G_OBJECT(window), kClosedOverDialogs) != nullptr;
  g_object_set_data(G_OBJECT(window), kClosedOverDialogs, nullptr);
  return closed_over;
}

}  // namespace host::gtk
