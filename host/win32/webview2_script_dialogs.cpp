#include "webview2_script_dialogs.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/log.h"
#include "text.h"

namespace host::win32 {
namespace {

// The window property that marks the pages' dialogs for the message loop.
constexpr wchar_t kPageDialogProperty[] = L"KorVanePageDialog";
// Past this many characters a page's message is cut short, so that no message can make the
// dialog unwieldy.
constexpr std::size_t kMessageChars = 2000;

// The controls of a dialog.
constexpr WORD kHeadingId = 100;
constexpr WORD kMessageId = 101;
constexpr WORD kInputId = 102;
// The predefined window classes of dialog templates.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;

// A dialog template in memory (DLGTEMPLATE and its DLGITEMTEMPLATEs): sizes in dialog units,
// which follow the dialog font and the monitor's scale.
class DialogTemplate {
 public:
  DialogTemplate(short width, short height) {
    dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    dword(0);
    words_.push_back(0);  // The count of items, which item() raises.
    for (short value : {short{0}, short{0}, width, height}) words_.push_back(WORD(value));
    words_.push_back(0);  // No menu.
    words_.push_back(0);  // The standard dialog class.
    text(L"");            // The title is set when the dialog opens.
    words_.push_back(9);  // The dialog font, in points.
    text(L"MS Shell Dlg");
  }

  void item(WORD window_class, DWORD style, short x, short y, short width, short height, WORD id,
            std::wstring_view label = {}) {
    ++words_[kItemCount];
    // Each item starts on a four-byte boundary.
    if (words_.size() % 2) words_.push_back(0);
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    for (short value : {x, y, width, height}) words_.push_back(WORD(value));
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(window_class);
    text(label);
    words_.push_back(0);  // No creation data.
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void text(std::wstring_view value) {
    words_.insert(words_.end(), value.begin(), value.end());
    words_.push_back(0);
  }

  // Where the count of items is: after the style and the extended style.
  static constexpr std::size_t kItemCount = 4;
  std::vector<WORD> words_;
};

// A page's message as an edit control shows it: cut short, with Windows line ends.
std::wstring shown_message(std::wstring_view message) {
  if (message.size() > kMessageChars) message = message.substr(0, kMessageChars);
  std::wstring shown;
  for (wchar_t c : message) {
    if (c == L'\r') continue;
    if (c == L'\n') shown += L'\r';
    shown += c;
  }
  if (message.size() == kMessageChars) shown += L'\u2026';
  return shown;
}

}  // namespace

std::string dialog_site(std::string_view uri) {
  const std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, scheme_end));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view authority = uri.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // The port follows the last colon that is not inside an IPv6 address's brackets.
  std::string_view host = authority;
  std::string_view port;
  if (const std::size_t colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return {};
  std::string site(host);
  std::transform(site.begin(), site.end(), site.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool usual =
      port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!usual) site += ":" + std::string(port);
  return site;
}

bool take_page_dialog_input(MSG& message) {
  HWND active = ::GetActiveWindow();
  return active && ::GetPropW(active, kPageDialogProperty) && ::IsDialogMessageW(active, &message);
}

Result<std::shared_ptr<PageDialogs>> PageDialogs::watch(
    ICoreWebView2* webview, HWND owner, std::function<void(LeaveQuestion)> on_leave) {
  auto dialogs = std::make_shared<PageDialogs>();
  dialogs->owner_ = owner;
  dialogs->on_leave_ = std::move(on_leave);
  HOST_TRY(opening, listen(webview, &ICoreWebView2::add_ScriptDialogOpening,
                           &ICoreWebView2::remove_ScriptDialogOpening,
                           make_handler<ICoreWebView2ScriptDialogOpeningEventHandler>(
                               dialogs->weak_from_this(), &PageDialogs::on_opening),
                           "answer the pages' script dialogs"));
  dialogs->opening_ = std::move(opening);
  return dialogs;
}

PageDialogs::~PageDialogs() {
  opening_.remove();
  if (HWND dialog = std::exchange(dialog_, nullptr)) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, 0);
    ::RemovePropW(dialog, kPageDialogProperty);
    ::DestroyWindow(dialog);
  }
  // The page gets the answer of a cancel.
  if (deferral_) deferral_->Complete();
}

HRESULT PageDialogs::on_opening(ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  if (!args) return S_OK;
  // Returning without accepting answers the dialog as cancelled.
  if (refusing_ || dialog_) {
    log(LogLevel::kDebug, "refused a page's dialog while another was open");
    return S_OK;
  }
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  CoTaskString uri;
  CoTaskString message;
  CoTaskString default_text;
  if (FAILED(args->get_Kind(&kind)) || FAILED(args->get_Uri(uri.put())) ||
      FAILED(args->get_Message(message.put())) ||
      FAILED(args->get_DefaultText(default_text.put()))) {
    return S_OK;
  }
  switch (kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
      kind_ = Kind::kAlert;
      break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      kind_ = Kind::kConfirm;
      break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
      kind_ = Kind::kPrompt;
      break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
      kind_ = Kind::kLeave;
      break;
    default:
      return S_OK;
  }
  const std::string site = dialog_site(narrow(uri.view()));
  title_ = site.empty() ? std::wstring(L"This page says") : widen(site + " says");
  // Pages set no text of their own on the question about leaving, as in a browser.
  message_ = kind_ == Kind::kLeave ? std::wstring(L"Changes you made may not be saved.")
                                   : shown_message(message.view());
  default_text_ = default_text.str();
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return S_OK;

  const bool two_buttons = kind_ != Kind::kAlert;
  const short width = 280;
  const short height = kind_ == Kind::kPrompt ? 118 : 100;
  DialogTemplate layout(width, height);
  layout.item(kStaticClass, SS_LEFT, 10, 8, width - 20, 12, kHeadingId,
              kind_ == Kind::kLeave ? L"Leave this page?" : L"");
  layout.item(kEditClass, ES_MULTILINE | ES_READONLY | WS_VSCROLL, 10, 22, width - 20, 46,
              kMessageId);
  if (kind_ == Kind::kPrompt) {
    layout.item(kEditClass, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 74, width - 20, 14,
                kInputId);
  }
  // Staying is the default of the question about leaving: only a deliberate choice loses the
  // user's work.
  const short buttons_y = height - 22;
  if (two_buttons) {
    layout.item(kButtonClass, WS_TABSTOP | (kind_ == Kind::kLeave ? 0 : BS_DEFPUSHBUTTON),
                width - 120, buttons_y, 52, 14, IDOK, kind_ == Kind::kLeave ? L"&Leave" : L"OK");
    layout.item(kButtonClass, WS_TABSTOP | (kind_ == Kind::kLeave ? BS_DEFPUSHBUTTON : 0),
                width - 62, buttons_y, 52, 14, IDCANCEL,
                kind_ == Kind::kLeave ? L"&Stay" : L"Cancel");
  } else {
    layout.item(kButtonClass, WS_TABSTOP | BS_DEFPUSHBUTTON, width - 62, buttons_y, 52, 14, IDOK,
                L"OK");
  }
  args_ = args;
  deferral_ = std::move(deferral);
  HWND dialog =
      ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), layout.get(), owner_,
                                   &PageDialogs::dialog_proc, reinterpret_cast<LPARAM>(this));
  if (!dialog) {
    log(LogLevel::kWarning,
        "a page's dialog could not be shown: " + describe_error(::GetLastError()));
    args_.Reset();
    std::exchange(deferral_, nullptr)->Complete();
    return S_OK;
  }
  dialog_ = dialog;
  ::ShowWindow(dialog, SW_SHOW);
  if (kind_ == Kind::kLeave && on_leave_) on_leave_(LeaveQuestion::kShown);
  return S_OK;
}

void PageDialogs::initialise(HWND dialog) {
  ::SetPropW(dialog, kPageDialogProperty, reinterpret_cast<HANDLE>(1));
  ::SetWindowTextW(dialog, title_.c_str());
  ::SetDlgItemTextW(dialog, kMessageId, message_.c_str());
  if (kind_ == Kind::kPrompt) ::SetDlgItemTextW(dialog, kInputId, default_text_.c_str());
  // Over the middle of the window, whose page asks.
  RECT owner{};
  RECT own{};
  if (owner_ && ::GetWindowRect(owner_, &owner) && ::GetWindowRect(dialog, &own)) {
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    ::SetWindowPos(dialog, nullptr, owner.left + (owner.right - owner.left - width) / 2,
                   owner.top + (owner.bottom - owner.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Return presses the default button: Stay on the question about leaving, else OK.
  const int preset = kind_ == Kind::kLeave ? IDCANCEL : IDOK;
  ::SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(preset), 0);
  ::SetFocus(::GetDlgItem(dialog, kind_ == Kind::kPrompt ? kInputId : preset));
}

INT_PTR CALLBACK PageDialogs::dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    reinterpret_cast<PageDialogs*>(lparam)->initialise(dialog);
    // The focus was set above.
    return FALSE;
  }
  auto* self = reinterpret_cast<PageDialogs*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        self->answer(LOWORD(wparam) == IDOK);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      self->answer(false);
      return TRUE;
    case WM_DESTROY:
      // Destroyed with its window: the page gets the answer of a cancel.
      if (self->dialog_ == dialog) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, 0);
        self->dialog_ = nullptr;
        self->args_.Reset();
        if (self->deferral_) std::exchange(self->deferral_, nullptr)->Complete();
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void PageDialogs::answer(bool accepted) {
  HWND dialog = std::exchange(dialog_, nullptr);
  if (!dialog || !args_ || !deferral_) return;
  if (accepted && kind_ == Kind::kPrompt) {
    std::wstring text(
        static_cast<std::size_t>(::GetWindowTextLengthW(::GetDlgItem(dialog, kInputId))) + 1,
        L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetDlgItemTextW(dialog, kInputId, text.data(), static_cast<int>(text.size()))));
    args_->put_ResultText(text.c_str());
  }
  // Not accepting is the cancel: no, nothing (null for a prompt), stay.
  if (accepted) args_->Accept();
  ::SetWindowLongPtrW(dialog, DWLP_USER, 0);
  ::RemovePropW(dialog, kPageDialogProperty);
  ::DestroyWindow(dialog);
  args_.Reset();
  const Kind kind = kind_;
  // The page goes on now; it may ask for the next dialog at once.
  std::exchange(deferral_, nullptr)->Complete();
  if (kind == Kind::kLeave && on_leave_) {
    on_leave_(accepted ? LeaveQuestion::kLeave : LeaveQuestion::kStay);
  }
}

}  // namespace host::win32
