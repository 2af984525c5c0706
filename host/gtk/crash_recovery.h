#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "gobject_ptr.h"
#include "host/page_recovery.h"
#include "notice_area.h"

namespace host::gtk {

// Carries out the page recovery of one web view: reports the web process's endings, the
// navigations and the committed pages to the core's PageRecovery and shows its notices in the
// window's notice area (the one that gave up with a Try Again button).
class CrashRecovery : private PageRecoveryOrders {
 public:
  // Watches `view` and tells of its crashes in `notices`; both must outlive the recovery.
  // `start_uri` is the view's first address.
  CrashRecovery(WebKitWebView* view, NoticeArea& notices, std::string start_uri);
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

  // The top-level document asks to navigate to `uri`; the view's policy dispatcher reports it.
  void navigation_requested(const char* uri) { recovery_.navigation_requested(uri ? uri : ""); }

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  // PageRecoveryOrders.
  void load(const std::string& uri) override;
  void show_notice(const RecoveryNotice& notice) override;
  void close_notice() override;

  WebKitWebView* view_;
  NoticeArea& notices_;
  PageRecovery recovery_;
  GObjectPtr<GtkWidget> notice_;  // The latest notice about a crash, if any.
  SignalConnection terminated_;
  SignalConnection load_changed_;
};

}  // namespace host::gtk
