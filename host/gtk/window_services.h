#pragma once

#include <webkit2/webkit2.h>

#include "browser_keys.h"
#include "close_guard.h"
#include "crash_recovery.h"
#include "date_picker.h"
#include "downloads.h"
#include "find_bar.h"
#include "gobject_ptr.h"
#include "notice_area.h"
#include "notifications.h"
#include "permissions.h"
#include "script_dialogs.h"
#include "unreachable_portal.h"

namespace host::gtk {

// What a window adds around its web view beyond the page itself: the notice area under the
// view, the questions about permissions, the recovery from crashes of the web content process,
// the shell's own page and retries when a page cannot be reached, a context menu without new
// windows, the showing of the view's downloads, a browser window's keys with the find bar over
// the view, the page's notifications, its script dialogs, a date field's calendar that closes
// once a day is picked, and the page's say before the window closes.
class WindowServices {
 public:
  // Sets up the services of `view` in `window` and shows its downloads; `downloads` must outlive
  // the services. `start_uri` is the view's first address, `product` the program's name.
  WindowServices(GtkWindow* window, WebKitWebView* view, Downloads& downloads,
                 const std::string& start_uri, const std::string& product);
  // Stops showing the view's downloads.
  ~WindowServices();
  WindowServices(const WindowServices&) = delete;
  WindowServices& operator=(const WindowServices&) = delete;

  // The window's content: the find bar (hidden until it is opened), the web view filling the
  // rest, and the notice area under it.
  GtkWidget* content() const { return content_.get(); }
  // The page recovery, which the view's policy dispatcher tells where the view is going.
  CrashRecovery& crash_recovery() { return crash_recovery_; }

 private:
  WebKitWebView* view_;
  Downloads& downloads_;
  GObjectPtr<GtkWidget> content_;
  NoticeArea notices_;
  PermissionPrompts permissions_;
  CrashRecovery crash_recovery_;
  UnreachablePortal unreachable_;
  SignalConnection context_menu_;
  FindBar find_bar_;
  BrowserKeys keys_;
  NotificationClicks notifications_;
  ScriptDialogs script_dialogs_;
  CloseGuard close_guard_;
  DatePickerClosing date_picker_;
};

}  // namespace host::gtk
