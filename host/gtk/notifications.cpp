/*
 * Takes over showing a page's notifications: each one is posted to the session bus's notification
 * service and tied to the number that service gives it. A show request first checks for a service
 * with blocking calls, then adds an entry to a shared list and posts without waiting. The reply
 * fills in the entry's number, by which later clicks and closings from the desktop are matched.
 * Closing can start from the page or the service, and either way the entry leaves the list before
 * the other side is told, so a close does not echo back.
 */
#include "notifications.h"

#include <gdk/gdkx.h>

#include <memory>
#include <string>

#include "host/log.h"

namespace host::gtk {
namespace {

constexpr const char* kNotificationService = "org.freedesktop.Notifications";
constexpr const char* kNotificationPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationInterface = "org.freedesktop.Notifications";
// How long the session bus may take to say whether it has a notification service.
constexpr int kBusTimeoutMs = 2000;
// The action a desktop invokes when the user clicks the notification itself.
constexpr const char* kDefaultAction = "default";

// Whether the session bus has a notification service running, or can start one.
bool has_notification_service(GDBusConnection* bus) {
  // Errors are dropped: a failed call, a timeout or a reply of another type all come back as null,
  // which the code below takes as a no.
  auto ask = [bus](const char* method, GVariant* parameters, const char* reply_type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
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
  // Nobody owns the name now, but a service the bus can start is enough: the later Notify call
  // carries no flag against starting it.
  g_autoptr(GVariant) startable = ask("ListActivatableNames", nullptr, "(as)");
  if (!startable) return false;
  // The format copies only the array; the strings still belong to `startable`. So just the array
  // is freed, and `startable` has to outlive the loop.
  g_autofree const char** names = nullptr;
  g_variant_get(startable, "(^a&s)", &names);
  for (const char** name = names; name && *name; ++name) {
    if (g_strcmp0(*name, kNotificationService) == 0) return true;
  }
  return false;
}

// What a call to post a notification carries back to its answer: the notification, and the
// window's notifications unless they are gone by then (the call is cancelled first).
struct Posting {
  NotificationClicks* clicks;
  GObjectPtr<WebKitNotification> notification;
};

}  // namespace

NotificationClicks::NotificationClicks(GtkWindow* window, WebKitWebView* view)
    : window_(window),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      show_(connect(view, "show-notification", &NotificationClicks::on_show, this)) {}

NotificationClicks::~NotificationClicks() {
  // Pending Notify calls now end as cancelled, and on_posted returns on that before it touches
  // this object.
  g_cancellable_cancel(cancellable_.get());
  if (service_signals_) g_dbus_connection_signal_unsubscribe(bus_.get(), service_signals_);
  // A notification left on the desktop could no longer bring anything forward.
  for (const Shown& shown : shown_) {
    // An id of 0 means the service has not answered yet, so there is no number to close.
    if (shown.id) close_on_desktop(shown.id);
  }
}

// The bus connection and its signal subscription are made once and kept; after a failure the next
// notification tries again. The service itself is looked for on each call, so one that appears
// later is found. The two questions block the caller, for up to 2000 + 2000 ms at worst.
bool NotificationClicks::connect_to_service() {
  if (!bus_) {
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) return false;
    service_signals_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kNotificationService, kNotificationInterface, nullptr, kNotificationPath,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &NotificationClicks::on_service_signal, this, nullptr);
  }
  return has_notification_service(bus_.get());
}

void NotificationClicks::tell_no_service() {
  if (told_no_service_) return;
  told_no_service_ = true;
  host::log(LogLevel::kWarning,
            "a page's notification cannot be shown: this desktop has no notification "
            "service (org.freedesktop.Notifications on the session bus)");
}

std::list<NotificationClicks::Shown>::iterator NotificationClicks::find(
    WebKitNotification* notification) {
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (it->notification.get() == notification) return it;
  }
  return shown_.end();
}

// Entries still waiting for their number all hold 0, so 0 matches none of them.
std::list<NotificationClicks::Shown>::iterator NotificationClicks::find(guint32 id) {
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (id != 0 && it->id == id) return it;
  }
  return shown_.end();
}

// Returning TRUE on both paths keeps the web view from showing the notification its own way. A
// notification that is already listed keeps its one entry and its handlers, and is posted again
// under its present number.
gboolean NotificationClicks::on_show(WebKitWebView*, WebKitNotification* notification,
                                     gpointer self) {
  auto* clicks = static_cast<NotificationClicks*>(self);
  if (!clicks->connect_to_service()) {
    clicks->tell_no_service();
    webkit_notification_close(notification);
    return TRUE;
  }
  auto shown = clicks->find(notification);
  if (shown == clicks->shown_.end()) {
    Shown& added = clicks->shown_.emplace_back();
    added.notification = GObjectPtr<WebKitNotification>::retain(notification);
    added.clicked = connect(notification, "clicked", &NotificationClicks::on_clicked, self);
    added.closed = connect(notification, "closed", &NotificationClicks::on_closed_by_page, self);
    shown = std::prev(clicks->shown_.end());
  }
  clicks->post(*shown);
  return TRUE;
}

// The entry's id goes out as the number to replace: 0 asks for a new notification, while 7 would
// update number 7 in place. Actions are pairs of key and label, ended by a null. The final -1
// leaves the time on screen to the service.
void NotificationClicks::post(Shown& shown) {
  WebKitNotification* notification = shown.notification.get();
  const char* actions[] = {kDefaultAction, "Open", nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // Desktops show the program's name and icon from its desktop entry.
  if (const char* entry = g_get_prgname()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry));
  }
  const char* application = g_get_application_name();
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  g_dbus_connection_call(
      bus_.get(), kNotificationService, kNotificationPath, kNotificationInterface, "Notify",
      g_variant_new("(susss^asa{sv}i)", application ? application : "", shown.id, "",
                    title ? title : "", body ? body : "", actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      &NotificationClicks::on_posted,
      new Posting{this, GObjectPtr<WebKitNotification>::retain(notification)});
}

void NotificationClicks::on_posted(GObject* bus, GAsyncResult* result, gpointer data) {
  // Frees the posting on every return below, the cancelled one included.
  std::unique_ptr<Posting> posting(static_cast<Posting*>(data));
  GErrorPtr error;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out());
  // Has to come before `clicks` is read: after a cancel that pointer may lead to a destroyed
  // object.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  NotificationClicks* clicks = posting->clicks;
  auto shown = clicks->find(posting->notification.get());
  if (!reply) {
    host::log(LogLevel::kWarning, std::string("a page's notification cannot be shown: the "
                                              "notification service did not take it: ") +
                                      error.message());
    if (shown != clicks->shown_.end()) {
      // Erased before closing, so the closed handler finds no entry. The posting's own reference
      // keeps the notification alive for the close.
      clicks->shown_.erase(shown);
      webkit_notification_close(posting->notification.get());
    }
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  host::log(LogLevel::kDebug, "the notification service shows notification " + std::to_string(id));
  // The page closed it while the service was taking it.
  if (shown == clicks->shown_.end()) {
    clicks->close_on_desktop(id);
    return;
  }
  shown->id = id;
}

void NotificationClicks::on_closed_by_page(WebKitNotification* notification, gpointer self) {
  auto* clicks = static_cast<NotificationClicks*>(self);
  auto shown = clicks->find(notification);
  if (shown == clicks->shown_.end()) return;
  // Copied out because erasing destroys the entry. If it is still 0, on_posted finds the entry
  // gone when the answer comes and closes the notification then.
  const guint32 id = shown->id;
  clicks->shown_.erase(shown);
  if (id) clicks->close_on_desktop(id);
}

// Sent without a callback or the cancellable, so it also works from the destructor, after the
// cancel. A failure goes unnoticed.
void NotificationClicks::close_on_desktop(guint32 id) {
  g_dbus_connection_call(bus_.get(), kNotificationService, kNotificationPath,
                         kNotificationInterface, "CloseNotification", g_variant_new("(u)", id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void NotificationClicks::on_service_signal(GDBusConnection*, const char*, const char*, const char*,
                                           const char* signal, GVariant* parameters,
                                           gpointer self) {
  auto* clicks = static_cast<NotificationClicks*>(self);
  // The type is checked before unpacking, as g_variant_get requires a matching format. Ids that
  // are not in the list are ignored.
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto shown = clicks->find(id);
    // The page hears of the click, and the window comes forward (see on_clicked).
    if (shown != clicks->shown_.end() && g_strcmp0(action, kDefaultAction) == 0) {
      webkit_notification_clicked(shown->notification.get());
    }
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    // Unpacked only because the signal carries it; expiry, dismissal and the rest are handled
    // alike.
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto shown = clicks->find(id);
    if (shown == clicks->shown_.end()) return;
    // Dropped first, so that closing it for the page does not ask the service to close it again.
    GObjectPtr<WebKitNotification> notification = std::move(shown->notification);
    // The reference moved out above keeps the notification alive once its entry is gone.
    clicks->shown_.erase(shown);
    webkit_notification_close(notification.get());
  }
}

void NotificationClicks::on_clicked(WebKitNotification*, gpointer self) {
  static_cast<NotificationClicks*>(self)->present();
}

void NotificationClicks::present() {
  // Window managers that prevent focus stealing let a window come forward only with a recent
  // time stamp; the X server's current time is the most recent there is.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // Without a realised window, or on a display other than X11, GDK_CURRENT_TIME stands, since
  // there is no X server to ask.
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(window_, time);
}

}  // namespace host::gtk
