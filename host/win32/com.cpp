#include "com.h"

#include <cstdio>
#include <iterator>

#include "text.h"

namespace host::win32 {

Result<ComApartment> ComApartment::join() {
  const HRESULT joined =
      ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // S_FALSE: the thread was in a single-threaded apartment already; this joins it once more.
  if (FAILED(joined)) {
    return Error{"cannot enter a single-threaded COM apartment: " + describe_hresult(joined)};
  }
  return ComApartment();
}

ComApartment::~ComApartment() {
  if (joined_) ::CoUninitialize();
}

std::string describe_hresult(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  wchar_t buffer[512];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(result), 0, buffer,
                                  static_cast<DWORD>(std::size(buffer)), nullptr);
  // System messages end with a line break and often a full stop; the report adds its own.
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
    --length;
  }
  if (length == 0) return std::string("error ") + code;
  return narrow({buffer, length}) + " (" + code + ")";
}

}  // namespace host::win32
