// windows.h first: shellapi.h relies on its types.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "host/utf8.h"
#include "shell/shell_plugin.h"

namespace shell {
namespace {

std::string describe(DWORD code) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  // System messages end with a line break; the report adds the code after them.
  while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' ||
                        buffer[length - 1] == L' ')) {
    --length;
  }
  std::string text =
      host::utf8::from_utf16(std::u16string(buffer, buffer + length)).value_or(std::string());
  if (text.empty()) text = "the address could not be opened";
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace

void open_with_default_handler(std::string uri, host::Responder responder) {
  // The shell starts the handler registered for the address's scheme and returns without
  // waiting for it. Text that is not UTF-8 cannot be an address and is passed on empty, which
  // the shell refuses.
  const std::u16string utf16 = host::utf8::to_utf16(uri).value_or(std::u16string());
  const std::wstring wide(utf16.begin(), utf16.end());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    responder.answer(host::Error{describe(GetLastError())});
    return;
  }
  responder.answer(nlohmann::json());
}

}  // namespace shell
