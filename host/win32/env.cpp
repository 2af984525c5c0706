#include "host/env.h"

#include <windows.h>

#include <string>

#include "host/utf8.h"

namespace host {

EnvValue read_env(std::string_view name) {
  const auto wide_name = utf8::to_utf16(name);
  if (!wide_name || wide_name->find(u'\0') != std::u16string::npos) return {};
  const std::wstring key(wide_name->begin(), wide_name->end());

  // The wide environment holds the value as the system stores it; the narrow one would pass it
  // through the ANSI code page and lose what that cannot represent. Names match without regard
  // to letter case. The value can change size between two calls, so the size is asked again
  // until the value fits.
  std::wstring buffer(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // Zero is both "not there" and "there but empty"; only the last error tells them apart.
      if (GetLastError() == ERROR_SUCCESS) return {EnvValue::State::kPresent, {}};
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);  // The size asked for counts the terminating NUL.
  }

  // An unpaired surrogate makes the value no Unicode text; it is dropped, not repaired.
  auto value = utf8::from_utf16(std::u16string(buffer.begin(), buffer.end()));
  if (!value) return {EnvValue::State::kInvalid, {}};
  return {EnvValue::State::kPresent, std::move(*value)};
}

}  // namespace host
