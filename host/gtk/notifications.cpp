#include "notifications.h"

#include <gdk/gdkx.h>

#include <algorithm>

#include "host/log.h"

namespace host::gtk {
namespace {

constexpr const char* kNotificationService = "org.freedesktop.Notifications";
// How long the session bus may take to say whether it has a notification service.
constexpr int kBusTimeoutMs = 2000;

// Whether the session bus has a notification service running, or can start one.
bool has_notification_service() {
  GErrorPtr error;
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  auto ask = [&bus](const char* method, GVariant* parameters, const char* reply_type) {
    return g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                       kBusTimeoutMs, nullptr, nullptr);
  };
  if (g_autoptr(GVariant) owned =
          ask("NameHasOwner", g_variant_new("(s)", kNotificationService), "(b)")) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    if (has_owner) return true;
  }
  g_autoptr(GVariant) startable = ask("ListActivatableNames", nullptr, "(as)");
  if (!startable) return false;
  g_autofree const char** names = nullptr;
  g_variant_get(startable, "(^a&s)", &names);
  for (const char** name = names; name && *name; ++name) {
    if (g_strcmp0(*name, kNotificationService) == 0) return true;
  }
  return false;
}

}  // namespace

NotificationClicks::NotificationClicks(GtkWindow* window, WebKitWebView* view)
    : window_(window),
      show_(connect(view, "show-notification", &NotificationClicks::on_show, this)) {}

NotificationClicks::~NotificationClicks() = default;

gboolean NotificationClicks::on_show(WebKitWebView*, WebKitNotification* notification,
                                     gpointer self) {
  auto* clicks = static_cast<NotificationClicks*>(self);
  if (!has_notification_service()) {
    if (!clicks->told_no_service_) {
      clicks->told_no_service_ = true;
      host::log(LogLevel::kWarning,
                "a page's notification cannot be shown: this desktop has no notification "
                "service (org.freedesktop.Notifications on the session bus)");
    }
    webkit_notification_close(notification);
    return TRUE;
  }
  // Connections of notifications that are gone are dropped as new ones come.
  std::erase_if(clicks->shown_, [](const SignalConnection& c) { return !c.connected(); });
  clicks->shown_.push_back(connect(notification, "clicked", &NotificationClicks::on_clicked, self));
  // The web view shows it on the desktop.
  return FALSE;
}

void NotificationClicks::on_clicked(WebKitNotification*, gpointer self) {
  static_cast<NotificationClicks*>(self)->present();
}

void NotificationClicks::present() {
  // Window managers that prevent focus stealing let a window come forward only with a recent
  // time stamp; the X server's current time is the most recent there is.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(window_, time);
}

}  // namespace host::gtk
