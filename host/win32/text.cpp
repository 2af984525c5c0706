/*
 * Converts text between UTF-8 and the UTF-16 of the wide Win32 functions, and builds error
 * messages on top of that conversion.
 */
#include "text.h"

namespace host::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  // The explicit length means the view needs no terminator, and `needed` counts none. This first
  // call only measures; the second fills a string of exactly that size.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), needed);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  // The API treats a zero length as an error, so empty text returns early.
  if (utf16.empty()) return {};
  const int length = static_cast<int>(utf16.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

std::string describe_error(DWORD code) {
  wchar_t buffer[512];
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  // System messages end with a line break and often a full stop; the report adds its own.
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
    // Only the length shrinks: "Access is denied.\r\n" goes from 19 characters to 16.
    --length;
  }
  // The length is zero when the lookup failed, including when the message did not fit the buffer,
  // or when trimming left nothing.
  std::string text = length > 0 ? narrow({buffer, length}) : "unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace host::win32
