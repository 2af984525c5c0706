#pragma once

#include <webkit2/webkit2.h>

#include <list>

#include "gobject_ptr.h"

namespace host::gtk {

// The page's notifications on the desktop's notification service. The program posts them itself,
// with a call that waits for the service as long as the bus allows, because the web view's own
// way gives the service a few milliseconds to answer its first question and, when a busy service
// (or one the bus still has to start) misses that, shows no notification for the rest of the
// run. A click on one brings the window forward (restored if it was minimised, and focused), as
// in a browser. Where the desktop has no notification service, the program says so once on the
// error stream and closes the notification, so the page is not told it was shown.
class NotificationClicks {
 public:
  NotificationClicks(GtkWindow* window, WebKitWebView* view);
  ~NotificationClicks();
  NotificationClicks(const NotificationClicks&) = delete;
  NotificationClicks& operator=(const NotificationClicks&) = delete;

 private:
  // A notification the page has asked to show, until the page or the service closes it.
  struct Shown {
    GObjectPtr<WebKitNotification> notification;
    guint32 id = 0;  // The service's number for it, once it has answered.
    SignalConnection clicked;
    SignalConnection closed;
  };

  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_clicked(WebKitNotification* notification, gpointer self);
  static void on_closed_by_page(WebKitNotification* notification, gpointer self);
  static void on_posted(GObject* bus, GAsyncResult* result, gpointer data);
  static void on_service_signal(GDBusConnection* bus, const char* sender, const char* path,
                                const char* interface, const char* signal, GVariant* parameters,
                                gpointer self);
  bool connect_to_service();
  void post(Shown& shown);
  void close_on_desktop(guint32 id);
  void tell_no_service();
  std::list<Shown>::iterator find(WebKitNotification* notification);
  std::list<Shown>::iterator find(guint32 id);
  void present();

  GtkWindow* window_;
  bool told_no_service_ = false;
  GObjectPtr<GDBusConnection> bus_;
  // Cancelled when the window goes, so that no answer from the service comes back to it.
  GObjectPtr<GCancellable> cancellable_;
  guint service_signals_ = 0;
  std::list<Shown> shown_;
  SignalConnection show_;
};

}  // namespace host::gtk
