#include "webview_runtime.h"

#include <commctrl.h>
#include <shellapi.h>

#include "handle.h"

namespace host::win32 {
namespace {

// The runtime's client identifier in the vendor's update registry.
constexpr wchar_t kPerMachineKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kPerUserKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kVersionValue[] = L"pv";

constexpr wchar_t kDownloadPage[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section";

// The text of `kVersionValue` under `root`\`path`, or nothing.
std::optional<std::wstring> read_version(HKEY root, const wchar_t* path) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryKey key(opened);
  DWORD bytes = 0;
  if (::RegGetValueW(key.get(), nullptr, kVersionValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(key.get(), nullptr, kVersionValue, RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(::wcsnlen(text.c_str(), text.size()));
  return text;
}

bool usable(const std::optional<std::wstring>& version) {
  return version && !version->empty() && *version != L"0.0.0.0";
}

HRESULT CALLBACK on_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // The dialog holds one link; the address opened is always ours, whatever the control
    // reports.
    ::ShellExecuteW(dialog, L"open", kDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

std::optional<std::wstring> installed_webview_runtime() {
  if (auto version = read_version(HKEY_LOCAL_MACHINE, kPerMachineKey); usable(version)) {
    return version;
  }
  if (auto version = read_version(HKEY_CURRENT_USER, kPerUserKey); usable(version)) {
    return version;
  }
  return std::nullopt;
}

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
