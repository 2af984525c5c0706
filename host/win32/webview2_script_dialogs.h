#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "com.h"
#include "host/close_question.h"
#include "host/result.h"
#include "webview2_events.h"

namespace host::win32 {

// How a dialog of the page at `uri` names its site: the host, with the port when it is not the
// scheme's usual one ("portal.example.com", "127.0.0.1:8080"); empty for an address without one.
[[nodiscard]] std::string dialog_site(std::string_view uri);

// Whether `message` is input for one of the pages' dialogs, which then took it (Tab, Return and
// Esc move and answer in a dialog only when the message loop hands them over).
[[nodiscard]] bool take_page_dialog_input(MSG& message);

// The page's script dialogs (alert, confirm, prompt, and the question before leaving a page that
// has unsaved changes) as dialogs of the window, in place of the runtime's own: each names the
// site that shows it the way a browser does ("portal.example.com says") and opens over the
// middle of the window. One at a time: a dialog that a page asks for while one is open gets the
// answer of a cancel (no, nothing, stay), so a page cannot queue dialog after dialog. The dialogs
// are modeless, so the window itself still takes close requests while one is open; the page
// waits for the answer in any case.
class PageDialogs : public std::enable_shared_from_this<PageDialogs> {
 public:
  // Starts answering the dialogs of `webview` with dialogs owned by `owner`; `on_leave` hears
  // when the question about leaving the page is shown and when it is answered.
  [[nodiscard]] static Result<std::shared_ptr<PageDialogs>> watch(
      ICoreWebView2* webview, HWND owner, std::function<void(LeaveQuestion)> on_leave);
  // An open dialog is answered as if cancelled.
  ~PageDialogs();

  PageDialogs() = default;
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

  // Whether a dialog is open.
  [[nodiscard]] bool open() const { return dialog_ != nullptr; }
  // From now on every dialog the page asks for is answered as cancelled without showing.
  void refuse_all() { refusing_ = true; }

 private:
  enum class Kind { kAlert, kConfirm, kPrompt, kLeave };
  HRESULT on_opening(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args);
  static INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  void initialise(HWND dialog);
  // Answers the open dialog (OK or Leave when `accepted`) and closes it.
  void answer(bool accepted);

  HWND owner_ = nullptr;
  std::function<void(LeaveQuestion)> on_leave_;
  EventRegistration opening_;
  bool refusing_ = false;
  // The open dialog and what it answers.
  HWND dialog_ = nullptr;
  Kind kind_ = Kind::kAlert;
  std::wstring title_;
  std::wstring message_;
  std::wstring default_text_;
  ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args_;
  ComPtr<ICoreWebView2Deferral> deferral_;
};

}  // namespace host::win32
