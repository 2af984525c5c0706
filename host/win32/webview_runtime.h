#pragma once

#include <windows.h>

#include <string>

namespace host::win32 {

// Shows the modal task dialog that says the runtime is missing, with a link to its download
// page that opens in the user's default browser, and returns when the user dismissed it.
// `owner` may be null.
void show_missing_runtime_dialog(HWND owner, const std::wstring& title);

}  // namespace host::win32
