#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "gobject_ptr.h"
#include "host/reload_budget.h"
#include "notice_area.h"

namespace host::gtk {

// Brings a web view back when its web content process crashes or is killed: a short notice,
// then the page that was shown is loaded again. When that keeps happening (more than three
// times within a minute) it stops, says so and leaves a button to try again.
class CrashRecovery {
 public:
  // Watches `view` and tells of its crashes in `notices`; both must outlive the recovery.
  CrashRecovery(WebKitWebView* view, NoticeArea& notices);
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  void recover(WebKitWebProcessTerminationReason reason);
  void reload(const std::string& uri);
  void show(GtkWidget* notice);

  WebKitWebView* view_;
  NoticeArea& notices_;
  ReloadBudget budget_;
  std::string last_uri_;          // The last page that began to load.
  GObjectPtr<GtkWidget> notice_;  // The latest notice about a crash, if any.
  SignalConnection terminated_;
  SignalConnection load_changed_;
};

}  // namespace host::gtk
