#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "gobject_ptr.h"
#include "host/reload_budget.h"
#include "notice_area.h"

namespace host::gtk {

// Brings a web view back when its web content process crashes, is killed or is ended by the
// engine: a short notice, then the page that was shown is loaded again; when no page had been
// shown yet, the address the view was on its way to, or else its start address. When that keeps
// happening (more than three times within a minute) it stops, says so and leaves a button to
// try again.
class CrashRecovery {
 public:
  // Watches `view` and tells of its crashes in `notices`; both must outlive the recovery.
  // `start_uri` is the view's first address.
  CrashRecovery(WebKitWebView* view, NoticeArea& notices, std::string start_uri);
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  void recover(WebKitWebProcessTerminationReason reason);
  // The address to bring the view back to.
  std::string address_to_restore() const;
  void reload(const std::string& uri);
  void show(GtkWidget* notice);

  WebKitWebView* view_;
  NoticeArea& notices_;
  ReloadBudget budget_;
  std::string start_uri_;
  std::string last_uri_;          // The last page that was committed.
  std::string pending_uri_;       // The first navigation asked for before any page was committed.
  GObjectPtr<GtkWidget> notice_;  // The latest notice about a crash, if any.
  SignalConnection terminated_;
  SignalConnection load_changed_;
  SignalConnection decide_policy_;
};

}  // namespace host::gtk
