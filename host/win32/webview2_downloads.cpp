#include "webview2_downloads.h"

#include <windows.h>
// The known folders.
#include <shlobj.h>

#include "com.h"
#include "host/download_name.h"
#include "host/log.h"
#include "text.h"

namespace host::win32 {
namespace {

// Whether `folder` names a parent folder ("..") in any of its parts.
bool climbs(std::wstring_view folder) {
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = folder.size();
    if (folder.substr(start, end - start) == L"..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::wstring> contained_download_path(std::wstring_view proposed,
                                                    std::wstring_view downloads) {
  const std::size_t split = proposed.find_last_of(L"\\/");
  std::wstring_view folder =
      split == std::wstring_view::npos ? std::wstring_view() : proposed.substr(0, split);
  const std::wstring_view name =
      split == std::wstring_view::npos ? proposed : proposed.substr(split + 1);
  std::wstring safe = widen(sanitize_download_name(narrow(std::wstring(name))));
  // Characters Windows keeps out of file names, a stream name after ":" among them.
  for (wchar_t& c : safe) {
    if (std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) c = L'_';
  }
  // The runtime proposes its download folder, which is the user's Downloads folder; any other
  // folder came from the suggested name.
  const bool folder_ok =
      !folder.empty() &&
      (downloads.empty() ? !climbs(folder) && folder.find(L':', 2) == std::wstring_view::npos
                         : ::CompareStringOrdinal(
                               folder.data(), static_cast<int>(folder.size()), downloads.data(),
                               static_cast<int>(downloads.size()), TRUE) == CSTR_EQUAL);
  if (folder_ok && safe == name) return std::nullopt;
  // Without a folder to fall back on, nothing is saved: the caller cancels the download.
  if (!folder_ok && downloads.empty()) return std::wstring();
  const std::wstring base(folder_ok ? folder : downloads);
  return base + L"\\" + safe;
}

HRESULT contain_download(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return S_OK;
  CoTaskString proposed;
  if (FAILED(args->get_ResultFilePath(proposed.put()))) return S_OK;
  PWSTR folder = nullptr;
  const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder);
  CoTaskString downloads;
  *downloads.put() = folder;
  if (auto contained = contained_download_path(
          proposed.str(), SUCCEEDED(found) ? downloads.str() : std::wstring())) {
    if (contained->empty() || FAILED(args->put_ResultFilePath(contained->c_str()))) {
      log(LogLevel::kWarning,
          "download: the suggested name was not a plain file name; the download was cancelled");
      args->put_Cancel(TRUE);
    } else {
      log(LogLevel::kWarning, "download: the suggested name was not a plain file name; saving as " +
                                  narrow(*contained));
    }
  }
  return S_OK;
}

}  // namespace host::win32
