#include "webview2_recovery.h"

#include <algorithm>

#include "com.h"
#include "host/log.h"
#include "text.h"

namespace host::win32 {
namespace {

// How long the notice about a page that was loaded again stays, as on Linux.
constexpr UINT kReloadedNoticeMilliseconds = 10'000;
// The height of the notice strip under the web view, in logical pixels.
constexpr double kNoticeHeight = 28;

std::string_view cause_of(PageFailure failure) {
  return failure == PageFailure::kUnresponsive ? "stopped responding" : "stopped unexpectedly";
}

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

// The short notice shown under the page after it was loaded again automatically.
std::wstring reloaded_notice(PageFailure failure) {
  return widen("The page " + std::string(cause_of(failure)) + " and was loaded again.");
}

// The program's own page shown instead of a page that failed too often: what happened, and a
// Try Again link that loads the page afresh. It needs no script, so it works with scripts off.
std::string failed_page_notice(PageFailure failure, std::string_view uri) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>KorVane</title></head>"
         "<body style=\"font-family: sans-serif; margin: 2em\"><p role=\"alert\">The page " +
         std::string(cause_of(failure)) +
         " several times in a row and was not loaded again.</p><p><a href=\"" + html_escape(uri) +
         "\">Try Again</a></p></body></html>";
}

// Whether `uri` is a page worth restoring: the empty document and the program's own notice are
// not.
bool is_page(std::string_view uri) {
  return !uri.empty() && uri != "about:blank" && !uri.starts_with("data:");
}

}  // namespace

void NoticeStrip::show(HWND window, const std::wstring& text) {
  if (!window) return;
  if (!strip_) {
    strip_.reset(::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 0, 0,
                                   0, 0, window, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    if (!strip_) return;
    ::SendMessageW(strip_.get(), WM_SETFONT,
                   reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }
  ::SetWindowTextW(strip_.get(), text.c_str());
  ::SetTimer(window, kNoticeTimer, kReloadedNoticeMilliseconds, nullptr);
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

void PageRecovery::page_loaded(ICoreWebView2* webview) {
  // The address is taken while the page's process is alive; after it ended the web view may no
  // longer report the page it showed.
  CoTaskString source;
  if (webview && SUCCEEDED(webview->get_Source(source.put()))) {
    const std::string uri = narrow(source.str());
    if (is_page(uri)) {
      last_uri_ = uri;
      // The user left the failure page for the page: automatic reloads start afresh.
      if (failure_page_shown_) {
        failure_page_shown_ = false;
        budget_.reset();
      }
    }
  }
  unresponsive_reports_ = 0;
}

FailureResponse PageRecovery::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                             PageFailure& failure) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      failure = PageFailure::kExited;
      return FailureResponse::kRestorePage;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (++unresponsive_reports_ < 2) return FailureResponse::kNone;
      unresponsive_reports_ = 0;
      failure = PageFailure::kUnresponsive;
      return FailureResponse::kRestorePage;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return FailureResponse::kRestartBrowser;
    default:
      // Failures of the GPU and utility processes recover by themselves.
      return FailureResponse::kNone;
  }
}

void PageRecovery::restore(HWND window, ICoreWebView2* webview, PageFailure failure,
                           std::string_view start_uri) {
  if (!webview) return;
  std::string uri;
  CoTaskString source;
  if (SUCCEEDED(webview->get_Source(source.put()))) uri = narrow(source.str());
  if (!is_page(uri)) uri = page_to_restore(start_uri);
  const std::string cause(cause_of(failure));
  if (budget_.try_reload(ReloadBudget::Clock::now())) {
    log(LogLevel::kWarning, "the page " + cause + "; loading it again: " + uri);
    // Loading the address afresh rather than reloading: a page that was the answer to a form is
    // not sent again.
    webview->Navigate(widen(uri).c_str());
    notice_.show(window, reloaded_notice(failure));
    return;
  }
  log(LogLevel::kWarning,
      "the page " + cause + " again; it is not loaded again automatically: " + uri);
  failure_page_shown_ = true;
  notice_.hide(window);
  webview->NavigateToString(widen(failed_page_notice(failure, uri)).c_str());
}

std::string PageRecovery::page_to_restore(std::string_view start_uri) const {
  return last_uri_.empty() ? std::string(start_uri) : last_uri_;
}

}  // namespace host::win32
