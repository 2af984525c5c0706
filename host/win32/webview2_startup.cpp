#include "webview2_startup.h"

#include <algorithm>
#include <utility>

#include "host/log.h"
#include "text.h"
#include "webview2_events.h"

namespace host::win32 {

void WindowTimer::start(std::chrono::milliseconds delay) {
  if (!window_) return;
  running_ = ::SetTimer(window_, id_, static_cast<UINT>(delay.count()), nullptr) != 0;
}

void WindowTimer::stop() {
  if (!std::exchange(running_, false) || !window_) return;
  ::KillTimer(window_, id_);
}

void StartupLoad::attach(ICoreWebView2* webview) {
  webview_ = webview;
  document_there_ = false;
}

void StartupLoad::detach() {
  webview_.Reset();
  document_there_ = false;
  loading_first_document_ = false;
  // The scripts under way ran in a document that is gone; their completions, should they still
  // come, are not waited for.
  const auto lost = std::exchange(under_way_, {});
  for (std::size_t i = 0; i < lost.size(); ++i) sequence_.script_evaluated(false);
}

HRESULT StartupLoad::load_first_document() {
  if (!webview_) return E_UNEXPECTED;
  loading_first_document_ = true;
  const HRESULT started =
      webview_->NavigateToString(widen(StartupSequence::kFirstDocument).c_str());
  if (FAILED(started)) loading_first_document_ = false;
  return started;
}

void StartupLoad::navigation_completed() {
  loading_first_document_ = false;
  if (document_there_ || sequence_.done()) return;
  document_there_ = true;
  // Scripts ordered before the document was there run first, in order.
  for (const std::string& script : std::exchange(held_, {})) execute(script);
  sequence_.document_ready();
}

void StartupLoad::navigation_starting() {
  if (loading_first_document_) return;
  sequence_.navigation_asked();
}

void StartupLoad::process_gone() {
  loading_first_document_ = false;
  if (sequence_.done()) return;
  // There is no document to wait for; the page recovery brings the web view back, and the hook
  // goes on.
  document_there_ = true;
  for (const std::string& script : std::exchange(held_, {})) execute(script);
  sequence_.process_gone();
}

void StartupLoad::watchdog_fired() {
  watchdog_.stop();
  sequence_.watchdog_fired();
}

void StartupLoad::close() {
  watchdog_.stop();
  watchdog_.window_gone();
  held_.clear();
  under_way_.clear();
  webview_.Reset();
}

void StartupLoad::evaluate(const std::string& script) {
  if (!webview_ || !document_there_) {
    held_.push_back(script);
    return;
  }
  execute(script);
}

void StartupLoad::execute(const std::string& script) {
  if (!webview_) {
    sequence_.script_evaluated(false);
    return;
  }
  auto evaluation = std::make_shared<Evaluation>(Evaluation{weak_from_this()});
  under_way_.push_back(evaluation);
  auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      std::weak_ptr<Evaluation>(evaluation), &Evaluation::on_completed);
  if (const HRESULT asked = webview_->ExecuteScript(widen(script).c_str(), handler.Get());
      FAILED(asked)) {
    log(LogLevel::kWarning, "a start-up script could not run: " + describe_hresult(asked));
    evaluated(evaluation.get(), false);
  }
}

HRESULT StartupLoad::Evaluation::on_completed(HRESULT result, LPCWSTR) {
  if (auto owner = load.lock()) owner->evaluated(this, SUCCEEDED(result));
  return S_OK;
}

void StartupLoad::evaluated(const Evaluation* evaluation, bool succeeded) {
  const auto found = std::ranges::find_if(
      under_way_, [evaluation](const auto& entry) { return entry.get() == evaluation; });
  // Forgotten already: its document went, and it was counted as failed then.
  if (found == under_way_.end()) return;
  under_way_.erase(found);
  sequence_.script_evaluated(succeeded);
}

void StartupLoad::load_start_address() {
  // Without a web view the owner loads it once the web view is back.
  if (!webview_) return;
  if (const HRESULT started = webview_->Navigate(start_uri_.c_str()); FAILED(started)) {
    log(LogLevel::kWarning, "cannot load the start address: " + describe_hresult(started));
  }
}

void StartupLoad::start_watchdog(std::chrono::seconds delay) { watchdog_.start(delay); }

void StartupLoad::stop_watchdog() { watchdog_.stop(); }

}  // namespace host::win32
