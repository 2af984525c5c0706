#include "startup_load.h"

#include <utility>

#include "host/log.h"

namespace host::gtk {
namespace {

// The empty document: it declares UTF-8, which is the encoding a script's addresses are
// written in when they leave it.
constexpr const char* kEmptyDocument = "<!DOCTYPE html><meta charset=\"utf-8\">";

// How long the empty document may take to begin the navigation a script of the hook asked for
// before the start address is loaded instead. The engine begins it right after the script
// (a location change waits for nothing), so this only matters for a script that turned out not
// to navigate after all, such as one that only moves to a fragment.
constexpr guint kNavigationWaitSeconds = 5;

}  // namespace

StartupLoad::StartupLoad(WebKitWebView* view, std::string start_uri)
    : view_(view),
      start_uri_(std::move(start_uri)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      load_changed_(connect(view, "load-changed", &on_load_changed, this)),
      terminated_(connect(view, "web-process-terminated", &on_terminated, this)),
      decide_policy_(connect(view, "decide-policy", &on_decide_policy, this)) {
  webkit_web_view_load_html(view_, kEmptyDocument, "about:blank");
}

StartupLoad::~StartupLoad() {
  load_changed_.disconnect();
  terminated_.disconnect();
  decide_policy_.disconnect();
  if (watchdog_) g_source_remove(watchdog_);
  // Evaluations still under way end with "cancelled" and do not touch this object.
  g_cancellable_cancel(cancellable_.get());
}

void StartupLoad::when_ready(std::function<void()> ready) {
  if (phase_ == Phase::kLoading) {
    ready_ = std::move(ready);
    return;
  }
  ready();
}

void StartupLoad::become_ready() {
  if (phase_ != Phase::kLoading) return;
  phase_ = Phase::kReady;
  if (auto ready = std::exchange(ready_, nullptr)) ready();
}

void StartupLoad::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* load = static_cast<StartupLoad*>(self);
  if (load->phase_ == Phase::kLoading) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    log_startup_step("the empty document is loaded");
    load->become_ready();
    return;
  }
  // The first page's steps end the trace of the start-up.
  if (load->phase_ != Phase::kDone || load->page_finished_) return;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      log_startup_step("the page's request is sent");
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      log_startup_step("the page's answer arrives");
      break;
    case WEBKIT_LOAD_FINISHED:
      log_startup_step("the page is loaded");
      load->page_finished_ = true;
      if (auto loaded = std::exchange(load->page_loaded_, nullptr)) loaded();
      break;
  }
}

void StartupLoad::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  // Without a web process there is no document to wait for; the crash recovery brings the
  // view back, and the hook goes on.
  static_cast<StartupLoad*>(self)->become_ready();
}

gboolean StartupLoad::on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                       WebKitPolicyDecisionType type, gpointer self) {
  auto* load = static_cast<StartupLoad*>(self);
  // The empty document has no frames, so a navigation it asks for is the view's own. Whether
  // the navigation is allowed is for the other handlers to decide.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && load->phase_ != Phase::kLoading) {
    if (!load->navigating_) log_startup_step("the start-up navigation begins");
    load->navigating_ = true;
    if (load->phase_ == Phase::kWaiting) load->decide();
  }
  return FALSE;
}

void StartupLoad::evaluate(const std::string& script) {
  ++evaluations_pending_;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, cancellable_.get(), &on_evaluated, this);
}

void StartupLoad::on_evaluated(GObject* view, GAsyncResult* result, gpointer self) {
  GErrorPtr error;
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out());
  // A cancelled evaluation belongs to a load that is gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* load = static_cast<StartupLoad*>(self);
  --load->evaluations_pending_;
  if (!error) load->evaluated_ = true;
  if (load->phase_ == Phase::kWaiting) load->decide();
}

void StartupLoad::finish() {
  if (!collecting()) return;
  phase_ = Phase::kWaiting;
  decide();
}

void StartupLoad::decide() {
  if (evaluations_pending_ > 0) return;
  if (navigating_) {
    // The hook sent the view elsewhere; its navigation replaces the empty document.
    phase_ = Phase::kDone;
    if (watchdog_) g_source_remove(std::exchange(watchdog_, 0));
    return;
  }
  if (!evaluated_) {
    load_start_address();
    return;
  }
  if (!watchdog_)
    watchdog_ = g_timeout_add_seconds(kNavigationWaitSeconds, &on_no_navigation, this);
}

gboolean StartupLoad::on_no_navigation(gpointer self) {
  auto* load = static_cast<StartupLoad*>(self);
  load->watchdog_ = 0;
  load->load_start_address();
  return G_SOURCE_REMOVE;
}

void StartupLoad::load_start_address() {
  log_startup_step("the start address is loaded");
  phase_ = Phase::kDone;
  if (watchdog_) g_source_remove(std::exchange(watchdog_, 0));
  webkit_web_view_load_uri(view_, start_uri_.c_str());
}

}  // namespace host::gtk
