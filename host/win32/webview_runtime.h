#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace host::win32 {

// The version of the installed WebView2 Runtime, looked up where its vendor documents it: the
// per-machine entry, then the per-user one. Nothing when neither holds a usable version (a
// missing or empty value, or "0.0.0.0", which an interrupted installation leaves behind).
std::optional<std::wstring> installed_webview_runtime();

// Shows the modal task dialog that says the runtime is missing, with a link to its download
// page that opens in the user's default browser, and returns when the user dismissed it.
// `owner` may be null.
void show_missing_runtime_dialog(HWND owner, const std::wstring& title);

}  // namespace host::win32
