#pragma once

// Bringing a page back after its process failed, as the core's page recovery decides: the loads,
// the notices that say so, and the page that says when the program gave up.
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "WebView2.h"
#include "dpi.h"
#include "handle.h"
#include "host/page_recovery.h"

namespace host::win32 {

// What a failure of one of the runtime's processes is, for the program.
enum class ProcessFailure {
  // A process the runtime brings back by itself (the GPU's, a utility's).
  kNone,
  // The page's process ended, or the process of one of its frames did, which leaves an error
  // page in that frame.
  kPageGone,
  // The page's process stopped responding (the runtime repeats the report while it lasts).
  kPageUnresponsive,
  // The browser process ended, taking the web view with it.
  kBrowserGone,
};

// What the runtime's `kind` of process failure is.
ProcessFailure process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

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

  // Shows `text` in a strip at the bottom of `window` for `duration`; a newer notice replaces
  // it.
  void show(HWND window, const std::wstring& text, std::chrono::milliseconds duration);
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

// Carries out the core's page recovery for one window's web view: loads a page afresh, shows the
// strip that says a page was loaded again, and shows the program's own page with a Try Again
// link when the recovery gave up; the web view's reports go to `recovery()`. A web view whose
// page's process does not respond is made anew (a hung process takes no navigation); what is to
// be shown waits for the new one.
class PageRestorer final : private PageRecoveryOrders {
 public:
  // `start_uri` is the web view's first address; `refit` fits the web view to what the strip
  // leaves of the window; `renew` lets go of the web view and starts making a new one.
  PageRestorer(std::string start_uri, std::function<void()> refit, std::function<void()> renew)
      : recovery_(std::move(start_uri), *this),
        notice_(std::move(refit)),
        renew_(std::move(renew)) {}
  PageRestorer(const PageRestorer&) = delete;
  PageRestorer& operator=(const PageRestorer&) = delete;

  // The window and web view the orders go to; nothing while there is no web view, and then the
  // last order to show something waits for the next one.
  void attach(HWND window, ICoreWebView2* webview) {
    window_ = window;
    webview_ = webview;
  }

  // Shows in the web view attached what an order left waiting while there was none; false when
  // nothing waited.
  [[nodiscard]] bool show_waiting();
  // Leaves `uri` to be loaded in the next web view attached, unless an order is waiting already.
  void load_when_attached(std::string uri);

  PageRecovery& recovery() { return recovery_; }
  NoticeStrip& notice() { return notice_; }
  const NoticeStrip& notice() const { return notice_; }

  // The top-level document starts to navigate to `uri`: following the Try Again link of the
  // program's page is the user trying again.
  void navigation_starting(const std::string& uri);

 private:
  void load(const std::string& uri) override;
  void show_notice(const RecoveryNotice& notice) override;
  void close_notice() override;
  void renew_view() override;

  // What the web view is to show: a page to load, or the program's own page.
  struct Showing {
    enum class Kind { kPage, kOwnPage };
    Kind kind;
    std::string text;  // The address, or the HTML of the program's page.
  };
  void show(Showing showing);

  PageRecovery recovery_;
  NoticeStrip notice_;
  std::function<void()> renew_;
  HWND window_ = nullptr;
  ICoreWebView2* webview_ = nullptr;
  // What waits for the next web view: the last order to show something while there was none.
  std::optional<Showing> waiting_;
  // Whether the program's page with the Try Again link is what the web view shows.
  bool link_shown_ = false;
};

}  // namespace host::win32
