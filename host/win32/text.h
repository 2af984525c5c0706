#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace host::win32 {

// UTF-8 to UTF-16 for the wide Win32 functions. Ill-formed input becomes U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 from Win32 to UTF-8. Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's description of an error code, as "text (os error N)".
std::string describe_error(DWORD code);

// A function of a system library looked up at run time, for functions that older Windows
// versions lack; nothing when the library is not loaded or has no such function. Only libraries
// the process already imports are searched, so nothing is loaded and nothing needs unloading.
template <class Function>
Function find_system_function(const wchar_t* module, const char* name) {
  HMODULE library = ::GetModuleHandleW(module);
  if (!library) return nullptr;
  FARPROC address = ::GetProcAddress(library, name);
  // GetProcAddress returns a generic function pointer; the caller names the real signature.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace host::win32
