#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "gobject_ptr.h"

namespace host::gtk {

// The first load of a web view created at start-up. The view first shows an empty UTF-8
// document of the shell's own, so that the start-up hook's scripts run in a document that is
// already there: a navigation they ask for is then the view's only one (it does not race a
// first navigation still in flight, which the engine answered now and then by ending the web
// process and leaving the window blank), and an address's query is encoded as UTF-8, as a
// browser sends it. After the hook, the view loads its start address, unless a script of the
// hook sent it elsewhere. The empty document leaves no entry in the view's history.
class StartupLoad {
 public:
  // Loads the empty document into `view`; `start_uri` waits for `finish`. `view` must outlive
  // this object.
  StartupLoad(WebKitWebView* view, std::string start_uri);
  // Removes its timer and forgets the evaluations still under way.
  ~StartupLoad();
  StartupLoad(const StartupLoad&) = delete;
  StartupLoad& operator=(const StartupLoad&) = delete;

  // Calls `ready` once the empty document is there, or the web process ended before it was;
  // at once when that has happened already.
  void when_ready(std::function<void()> ready);
  // Whether scripts for the view go through `evaluate`: from the start until `finish`.
  bool collecting() const { return phase_ == Phase::kLoading || phase_ == Phase::kReady; }
  // Evaluates one of the hook's scripts in the empty document.
  void evaluate(const std::string& script);
  // The hook has returned: loads the start address now when no script of the hook was
  // evaluated without error, else when the navigation such a script asked for does not begin.
  void finish();
  // Calls `loaded` once the first page after the empty document has finished loading, or
  // failed to.
  void when_page_loaded(std::function<void()> loaded) { page_loaded_ = std::move(loaded); }

 private:
  enum class Phase { kLoading, kReady, kWaiting, kDone };

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_no_navigation(gpointer self);

  void become_ready();
  // Loads the start address or waits for the hook's navigation, once every evaluation is back.
  void decide();
  void load_start_address();

  WebKitWebView* view_;
  std::string start_uri_;
  Phase phase_ = Phase::kLoading;
  std::function<void()> ready_;
  std::function<void()> page_loaded_;
  int evaluations_pending_ = 0;
  bool evaluated_ = false;      // A script of the hook ran without error.
  bool navigating_ = false;     // The empty document was asked to navigate.
  bool page_finished_ = false;  // The first page after the empty document finished loading.
  guint watchdog_ = 0;
  GObjectPtr<GCancellable> cancellable_;
  SignalConnection load_changed_;
  SignalConnection terminated_;
  SignalConnection decide_policy_;
};

}  // namespace host::gtk
