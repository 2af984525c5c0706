#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "gobject_ptr.h"
#include "host/startup_sequence.h"

namespace host::gtk {

// Carries out the core's start-up sequence for a web view created at start-up: loads the first
// document (which leaves no entry in the view's history), evaluates the hook's scripts in it,
// keeps the watchdog and loads the start address when the sequence says so, and reports the
// view's loads and process endings back.
class StartupLoad : private StartupOrders {
 public:
  // Loads the first document into `view`; `start_uri` waits for `finish`. `view` must outlive
  // this object.
  StartupLoad(WebKitWebView* view, std::string start_uri);
  // Removes its timer and forgets the evaluations still under way.
  ~StartupLoad() override;
  StartupLoad(const StartupLoad&) = delete;
  StartupLoad& operator=(const StartupLoad&) = delete;

  void when_ready(std::function<void()> ready) { sequence_.when_ready(std::move(ready)); }
  bool collecting() const { return sequence_.collecting(); }
  void evaluate_script(const std::string& script) { sequence_.evaluate(script); }
  void finish() { sequence_.hook_done(); }
  // The top-level document asks to navigate; the view's policy dispatcher reports it.
  void navigation_asked() { sequence_.navigation_asked(); }
  // Calls `loaded` once the first page after the first document has finished loading, or
  // failed to.
  void when_page_loaded(std::function<void()> loaded) { page_loaded_ = std::move(loaded); }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_watchdog(gpointer self);

  // StartupOrders.
  void evaluate(const std::string& script) override;
  void load_start_address() override;
  void start_watchdog(std::chrono::seconds delay) override;
  void stop_watchdog() override;

  WebKitWebView* view_;
  std::string start_uri_;
  StartupSequence sequence_{*this};
  std::function<void()> page_loaded_;
  bool page_finished_ = false;  // The first page after the first document finished loading.
  guint watchdog_ = 0;
  GObjectPtr<GCancellable> cancellable_;
  SignalConnection load_changed_;
  SignalConnection terminated_;
};

}  // namespace host::gtk
