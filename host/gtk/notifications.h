#pragma once

#include <webkit2/webkit2.h>

#include <vector>

#include "gobject_ptr.h"

namespace host::gtk {

// The page's notifications, beyond what the web view does with them: a click on one brings the
// window forward (restored if it was minimised, and focused), as in a browser. Where the desktop
// has no notification service, the program says so once on the error stream and closes the
// notification, so the page is not told it was shown.
class NotificationClicks {
 public:
  NotificationClicks(GtkWindow* window, WebKitWebView* view);
  ~NotificationClicks();
  NotificationClicks(const NotificationClicks&) = delete;
  NotificationClicks& operator=(const NotificationClicks&) = delete;

 private:
  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_clicked(WebKitNotification* notification, gpointer self);
  void present();

  GtkWindow* window_;
  bool told_no_service_ = false;
  SignalConnection show_;
  // One connection per notification still shown; the notifications go on their own.
  std::vector<SignalConnection> shown_;
};

}  // namespace host::gtk
