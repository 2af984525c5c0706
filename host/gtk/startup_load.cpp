/*
 * Passes what the web view reports to a start-up sequence and carries out the orders that come
 * back. The constructor loads a first document; evaluations, the watchdog and process endings then
 * report through static callbacks that get this object as their data. Once the sequence is done,
 * load events only trace the first page and run its callback.
 */
#include "startup_load.h"

#include <utility>

#include "host/log.h"

namespace host::gtk {

StartupLoad::StartupLoad(WebKitWebView* view, std::string start_uri)
    : view_(view),
      start_uri_(std::move(start_uri)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      load_changed_(connect(view, "load-changed", &on_load_changed, this)),
      terminated_(connect(view, "web-process-terminated", &on_terminated, this)) {
  // Loaded last, with both handlers connected, so that the finish of this document is not missed.
  webkit_web_view_load_html(view_, StartupSequence::kFirstDocument, "about:blank");
}

StartupLoad::~StartupLoad() {
  load_changed_.disconnect();
  terminated_.disconnect();
  if (watchdog_) g_source_remove(watchdog_);
  // Evaluations still under way end with "cancelled" and do not touch this object.
  g_cancellable_cancel(cancellable_.get());
}

void StartupLoad::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* load = static_cast<StartupLoad*>(self);
  // While the sequence runs, only a finished load is passed on; the other load steps are dropped.
  if (!load->sequence_.done()) {
    if (event == WEBKIT_LOAD_FINISHED) load->sequence_.document_ready();
    return;
  }
  // The first page's steps end the trace of the start-up.
  if (load->page_finished_) return;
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
  static_cast<StartupLoad*>(self)->sequence_.process_gone();
}

void StartupLoad::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, cancellable_.get(), &on_evaluated, this);
}

void StartupLoad::on_evaluated(GObject* view, GAsyncResult* result, gpointer self) {
  GErrorPtr error;
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out());
  // A cancelled evaluation belongs to a load that is gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // self is used only past the cancelled check, because the result can arrive after the destructor
  // has cancelled and the object is freed. Any other error counts as a failed script.
  static_cast<StartupLoad*>(self)->sequence_.script_evaluated(!error);
}

void StartupLoad::load_start_address() { webkit_web_view_load_uri(view_, start_uri_.c_str()); }

void StartupLoad::start_watchdog(std::chrono::seconds delay) {
  // A running timer keeps its deadline: asked for 5 s, and again 3 s later, it still fires at 5 s.
  if (!watchdog_) {
    watchdog_ = g_timeout_add_seconds(static_cast<guint>(delay.count()), &on_watchdog, this);
  }
}

void StartupLoad::stop_watchdog() {
  if (watchdog_) g_source_remove(std::exchange(watchdog_, 0));
}

gboolean StartupLoad::on_watchdog(gpointer self) {
  auto* load = static_cast<StartupLoad*>(self);
  // Cleared before the sequence is told, so that it can start a new watchdog, and a stop does not
  // remove a source that is already ending.
  load->watchdog_ = 0;
  load->sequence_.watchdog_fired();
  return G_SOURCE_REMOVE;
}

}  // namespace host::gtk
