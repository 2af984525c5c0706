#include "webview2_recovery.h"

#include <algorithm>
#include <utility>

#include "com.h"
#include "host/log.h"
#include "text.h"

namespace host::win32 {
namespace {

// The height of the notice strip under the web view, in logical pixels.
constexpr double kNoticeHeight = 28;

// `text` with the characters that mean something in HTML written as references.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The program's own page shown instead of a page that failed too often: what happened, and a
// Try Again link that loads the page afresh. It needs no script, so it works with scripts off.
std::string failed_page(const RecoveryNotice& notice) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>KorVane</title></head>"
         "<body style=\"font-family: sans-serif; margin: 2em\"><p role=\"alert\">" +
         html_escape(notice.text) + "</p><p><a href=\"" + html_escape(notice.uri) +
         "\">Try Again</a></p></body></html>";
}

}  // namespace

void NoticeStrip::show(HWND window, const std::wstring& text, std::chrono::milliseconds duration) {
  if (!window) return;
  if (!strip_) {
    strip_.reset(::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 0, 0,
                                   0, 0, window, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    if (!strip_) return;
    ::SendMessageW(strip_.get(), WM_SETFONT,
                   reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }
  ::SetWindowTextW(strip_.get(), text.c_str());
  ::SetTimer(window, kNoticeTimer, static_cast<UINT>(duration.count()), nullptr);
  refit_();
}

void NoticeStrip::hide(HWND window) {
  if (!strip_) return;
  if (window) ::KillTimer(window, kNoticeTimer);
  strip_.reset();
  refit_();
}

void NoticeStrip::take_strip(HWND window, RECT& bounds) const {
  if (!strip_) return;
  // The notice takes a strip at the bottom; the page keeps the rest, so nothing of it is hidden
  // under the notice.
  const int height = std::min<int>(to_physical(kNoticeHeight, dpi_.for_window(window)),
                                   bounds.bottom - bounds.top);
  bounds.bottom -= height;
  ::MoveWindow(strip_.get(), 0, bounds.bottom, bounds.right - bounds.left, height, TRUE);
}

ProcessFailure process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return ProcessFailure::kPageGone;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      // The frame shows the runtime's error page until the host loads it again, and the runtime
      // gives no way to load one frame again by itself (a frame has no Navigate or Reload): the
      // page that holds it is loaded afresh, within the same budget as the page's own failures,
      // so a frame that fails on every load does not keep the window reloading.
      return ProcessFailure::kPageGone;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return ProcessFailure::kPageUnresponsive;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return ProcessFailure::kBrowserGone;
    default:
      // Failures of the GPU and utility processes recover by themselves.
      return ProcessFailure::kNone;
  }
}

void PageRestorer::navigation_starting(const std::string& uri) {
  recovery_.navigation_requested(uri);
  // The program's page itself is no page; its own load is no way out of it.
  if (!PageRecovery::is_page(uri) || !std::exchange(link_shown_, false)) return;
  // The program's page has one link, Try Again, to the page it is about.
  if (recovery_.gave_up_on() == uri) recovery_.try_again(PageRecovery::TryAgain::kAlreadyLoading);
}

void PageRestorer::show(Showing showing) {
  if (!webview_) {
    waiting_ = std::move(showing);
    return;
  }
  if (showing.kind == Showing::Kind::kPage) {
    webview_->Navigate(widen(showing.text).c_str());
  } else {
    webview_->NavigateToString(widen(showing.text).c_str());
  }
}

bool PageRestorer::show_waiting() {
  if (!webview_ || !waiting_) return false;
  show(*std::exchange(waiting_, std::nullopt));
  return true;
}

void PageRestorer::load_when_attached(std::string uri) {
  if (!waiting_) waiting_ = Showing{Showing::Kind::kPage, std::move(uri)};
}

void PageRestorer::load(const std::string& uri) { show(Showing{Showing::Kind::kPage, uri}); }

void PageRestorer::renew_view() {
  // Whatever was waiting for the web view before is replaced by the orders that follow.
  waiting_.reset();
  renew_();
}

void PageRestorer::show_notice(const RecoveryNotice& notice) {
  if (notice.kind == RecoveryNotice::Kind::kReloaded) {
    notice_.show(window_, widen(notice.text),
                 notice.close_after.value_or(PageRecovery::kReloadedNoticeTime));
    return;
  }
  // The page shows the program's own page instead, with the Try Again link; the strip goes.
  notice_.hide(window_);
  link_shown_ = true;
  show(Showing{Showing::Kind::kOwnPage, failed_page(notice)});
}

void PageRestorer::close_notice() { notice_.hide(window_); }

}  // namespace host::win32
