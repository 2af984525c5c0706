#include "webview_runtime.h"

#include <commctrl.h>
#include <shellapi.h>

namespace host::win32 {
namespace {

constexpr wchar_t kDownloadPage[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section";

HRESULT CALLBACK on_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // The dialog holds one link; the address opened is always ours, whatever the control
    // reports.
    ::ShellExecuteW(dialog, L"open", kDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog(HWND owner, const std::wstring& title) {
  const std::wstring content =
      std::wstring(L"Could not find the WebView2 Runtime.\n\n") +
      L"Make sure it is installed or download it from <A HREF=\"" + kDownloadPage + L"\">" +
      kDownloadPage + L"</A>\n\n" +
      L"You may have it installed on another user account, but it is not available for this "
      L"one.";

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION |
                   (owner ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = &on_dialog_event;
  // The dialog only informs; the start-up failure is reported whatever happens here.
  (void)::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace host::win32
