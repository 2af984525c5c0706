#pragma once

// Bringing a page back after its process failed: reloads within a budget, the notices that say
// so, and the page that says when the program gave up.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "WebView2.h"
#include "dpi.h"
#include "handle.h"
#include "host/reload_budget.h"

namespace host::win32 {

// Why the page is to be restored.
enum class PageFailure : WPARAM { kExited = 1, kUnresponsive = 2 };

// What a process failure the runtime reports asks of the program.
enum class FailureResponse { kNone, kRestorePage, kRestartBrowser };

// What the user is told when the web view cannot be brought back after its browser process
// ended: the window stays, empty, until they close it.
inline constexpr wchar_t kWebViewLost[] =
    L"The web view stopped and could not be started again. Close KorVane and start it again.";

// The strip under the web view that tells the user a page was loaded again. It goes by itself
// after a while, through the window's timer `kNoticeTimer`, which the window hands to `hide`.
class NoticeStrip {
 public:
  // The timer that takes the notice away again.
  static constexpr UINT_PTR kNoticeTimer = 0x4E4F54;

  // `refit` fits the web view to what the strip leaves of the window.
  explicit NoticeStrip(std::function<void()> refit) : refit_(std::move(refit)) {}

  // Shows `text` in a strip at the bottom of `window` for a few seconds; a newer notice replaces
  // it.
  void show(HWND window, const std::wstring& text);
  // Takes the notice away, and gives its strip back to the page.
  void hide(HWND window);
  // Places the strip, if it shows, at the bottom of `bounds` (the client area of `window`), and
  // takes its height off them.
  void take_strip(HWND window, RECT& bounds) const;

 private:
  std::function<void()> refit_;
  WindowHandle strip_;
  const Dpi dpi_;
};

// The failures of one window's pages, and what the program does about them.
class PageRecovery {
 public:
  explicit PageRecovery(std::function<void()> refit) : notice_(std::move(refit)) {}

  // A page finished loading in `webview`: its address is the one to restore, and when the user
  // left the program's failure page for it, automatic reloads start afresh.
  void page_loaded(ICoreWebView2* webview);
  // Decides what a failure of `kind` needs. A page whose process ended is restored; one whose
  // process stopped responding is restored when the runtime reports it a second time (it
  // reports it again about every 15 seconds); GPU and utility processes recover by themselves.
  FailureResponse process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, PageFailure& failure);
  // Loads the failed page of `webview` in `window` again, within the reload budget; past it,
  // shows the program's page with its Try Again link instead. `start_uri` stands in for a page
  // that the web view no longer reports.
  void restore(HWND window, ICoreWebView2* webview, PageFailure failure,
               std::string_view start_uri);
  // The page to show when the web view is made again: the last one shown, or `start_uri`.
  std::string page_to_restore(std::string_view start_uri) const;

  NoticeStrip& notice() { return notice_; }
  const NoticeStrip& notice() const { return notice_; }

 private:
  // At most three automatic reloads of a failed page a minute, as on Linux; then the page says
  // so and waits for the user.
  ReloadBudget budget_{3, std::chrono::minutes(1)};
  std::string last_uri_;
  int unresponsive_reports_ = 0;
  bool failure_page_shown_ = false;
  NoticeStrip notice_;
};

}  // namespace host::win32
