#pragma once

// The first load of the web view: the core's start-up sequence, carried out with the runtime's
// calls and the window's timer.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WebView2.h"
#include "com.h"
#include "host/startup_sequence.h"

namespace host::win32 {

// One timer of a window, under an id of its own: the window gets WM_TIMER with that id. Stopped
// when its owner goes, so no timer outlives what it was for.
class WindowTimer {
 public:
  WindowTimer(HWND window, UINT_PTR id) : window_(window), id_(id) {}
  WindowTimer(const WindowTimer&) = delete;
  WindowTimer& operator=(const WindowTimer&) = delete;
  ~WindowTimer() { stop(); }

  UINT_PTR id() const { return id_; }
  // Starts the timer afresh.
  void start(std::chrono::milliseconds delay);
  void stop();
  // The window is being destroyed, and its timers with it.
  void window_gone() {
    window_ = nullptr;
    running_ = false;
  }

 private:
  HWND window_;
  const UINT_PTR id_;
  bool running_ = false;
};

// Carries out the core's start-up sequence for the web view of one window: loads the first
// document once the web view exists, evaluates the start-up hook's scripts in it (through
// ExecuteScript, reporting each completion), keeps the watchdog on the window's timer
// `kWatchdogTimer`, and loads the start address when the sequence says so. The web view's owner
// reports the loads, navigations and process endings it hears.
class StartupLoad final : public std::enable_shared_from_this<StartupLoad>, private StartupOrders {
 public:
  // The window timer of the watchdog, which the window hands to `watchdog_fired`.
  static constexpr UINT_PTR kWatchdogTimer = 0x53545550;

  StartupLoad(HWND window, std::wstring start_uri)
      : start_uri_(std::move(start_uri)), watchdog_(window, kWatchdogTimer) {}
  StartupLoad(const StartupLoad&) = delete;
  StartupLoad& operator=(const StartupLoad&) = delete;
  ~StartupLoad() override = default;

  // The web view the orders go to, once its page scripts are in place. While there is none (it
  // is being made, or made again after its browser process ended), the evaluations under way
  // are reported failed, since their document is gone, and a start address to load waits for
  // the owner, who asks `done` when the web view is back.
  void attach(ICoreWebView2* webview);
  void detach();

  // Loads the first document into the web view just attached.
  [[nodiscard]] HRESULT load_first_document();

  void when_ready(std::function<void()> ready) { sequence_.when_ready(std::move(ready)); }
  [[nodiscard]] bool collecting() const { return sequence_.collecting(); }
  [[nodiscard]] bool done() const { return sequence_.done(); }
  void evaluate_script(const std::string& script) { sequence_.evaluate(script); }
  void hook_done() { sequence_.hook_done(); }

  // The web view's reports: the top-level document finished loading (or failed to), it asked
  // to navigate, or the page's process ended.
  void navigation_completed();
  void navigation_starting();
  void process_gone();
  // The window's timer `kWatchdogTimer` ran out.
  void watchdog_fired();
  // The window is being destroyed: no timer and no call to the runtime any more.
  void close();

 private:
  // One script given to ExecuteScript, until its completion comes or its document is gone.
  struct Evaluation {
    std::weak_ptr<StartupLoad> load;
    HRESULT on_completed(HRESULT result, LPCWSTR json);
  };

  // StartupOrders.
  void evaluate(const std::string& script) override;
  void load_start_address() override;
  void start_watchdog(std::chrono::seconds delay) override;
  void stop_watchdog() override;

  void execute(const std::string& script);
  void evaluated(const Evaluation* evaluation, bool succeeded);

  const std::wstring start_uri_;
  StartupSequence sequence_{*this};
  WindowTimer watchdog_;
  ComPtr<ICoreWebView2> webview_;
  // Whether the web view's first document is there (it finished loading, or its process ended),
  // so that the hook's scripts have a document to run in.
  bool document_there_ = false;
  // Whether the first document is on its way: its own navigation is none of the hook's.
  bool loading_first_document_ = false;
  // Scripts ordered before the first document was there, in order.
  std::vector<std::string> held_;
  std::vector<std::shared_ptr<Evaluation>> under_way_;
};

}  // namespace host::win32
