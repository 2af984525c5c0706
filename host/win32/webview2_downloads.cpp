/*
 * Decides, as a download starts, whether the path the runtime proposes may stay, must be replaced
 * or has to be cancelled. The event handler passes the proposed path and the user's Downloads
 * folder to a check on the text alone, which touches no file. A replacement then goes through a
 * search for a free name, which asks both the disk and the list of paths this guard has handed
 * out. That list grows only after the runtime has accepted a path, so later downloads steer around
 * it.
 */
#include "webview2_downloads.h"

#include <algorithm>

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
  // `<=` lets an empty last part be looked at too; the pass that reaches the end sets `start` to
  // size + 1 and stops the loop. For `a\..\b` the parts are `a` (0 to 1) and `..` (2 to 4), which
  // returns true.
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
  // A bare name leaves the folder empty, which counts as a wrong folder below.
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
  // The proposed path stays only if cleaning changed nothing, since `safe` is compared with the
  // untouched `name`.
  if (folder_ok && safe == name) return std::nullopt;
  // Without a folder to fall back on, nothing is saved: the caller cancels the download.
  if (!folder_ok && downloads.empty()) return std::wstring();
  // A good folder is kept as proposed, so a bad name alone changes just the last part.
  const std::wstring base(folder_ok ? folder : downloads);
  return base + L"\\" + safe;
}

std::optional<std::wstring> free_download_path(
    std::wstring_view path, const std::function<bool(const std::wstring&)>& taken) {
  const std::size_t split = path.find_last_of(L"\\/");
  // Keeps its trailing separator, so a candidate name can be appended directly.
  const std::wstring folder(split == std::wstring_view::npos ? std::wstring_view()
                                                             : path.substr(0, split + 1));
  const std::string name = narrow(split == std::wstring_view::npos ? path : path.substr(split + 1));
  auto placed = place_under_free_name(name, [&](const std::string& candidate) {
    // Nothing is created here: `kPlaced` only ends the search at a name that is free now, and
    // reserves nothing on disk.
    return Result<PlaceOutcome>(taken(folder + widen(candidate)) ? PlaceOutcome::kTaken
                                                                 : PlaceOutcome::kPlaced);
  });
  if (!placed) return std::nullopt;
  return folder + widen(*placed);
}

Result<std::shared_ptr<DownloadGuard>> DownloadGuard::watch(ICoreWebView2_4* webview) {
  // The guard must be owned by a shared pointer before `weak_from_this` can give the handler a
  // usable reference.
  auto guard = std::make_shared<DownloadGuard>();
  HOST_TRY(starting, listen(webview, &ICoreWebView2_4::add_DownloadStarting,
                            &ICoreWebView2_4::remove_DownloadStarting,
                            make_handler<ICoreWebView2DownloadStartingEventHandler>(
                                guard->weak_from_this(), &DownloadGuard::on_download_starting),
                            "watch the page's downloads"));
  guard->starting_ = std::move(starting);
  return guard;
}

bool DownloadGuard::given(const std::wstring& path) const {
  return std::any_of(given_.begin(), given_.end(), [&path](const std::wstring& earlier) {
    // Windows file names match without regard to case.
    return ::CompareStringOrdinal(earlier.c_str(), static_cast<int>(earlier.size()), path.c_str(),
                                  static_cast<int>(path.size()), TRUE) == CSTR_EQUAL;
  });
}

HRESULT DownloadGuard::on_download_starting(ICoreWebView2*,
                                            ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return S_OK;
  CoTaskString proposed;
  if (FAILED(args->get_ResultFilePath(proposed.put()))) return S_OK;
  PWSTR folder = nullptr;
  const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder);
  // Hands the buffer over whatever the result, because SHGetKnownFolderPath leaves it to the
  // caller to free even on failure.
  CoTaskString downloads;
  *downloads.put() = folder;
  auto contained =
      contained_download_path(proposed.str(), SUCCEEDED(found) ? downloads.str() : std::wstring());
  // The runtime's own path, which it numbered itself if a file was there.
  if (!contained) return S_OK;
  std::optional<std::wstring> path;
  if (!contained->empty()) {
    // The disk check misses a download that was given its path but has no file yet; `given` covers
    // that gap.
    path = free_download_path(*contained, [this](const std::wstring& candidate) {
      return ::GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES || given(candidate);
    });
  }
  // `path` is empty when no folder was usable or every tried name was taken; both end in the
  // cancel, as does a path the runtime refuses.
  if (!path || FAILED(args->put_ResultFilePath(path->c_str()))) {
    log(LogLevel::kWarning,
        "download: the suggested name was not a plain file name; the download was cancelled");
    args->put_Cancel(TRUE);
    return S_OK;
  }
  given_.push_back(*path);
  log(LogLevel::kWarning,
      "download: the suggested name was not a plain file name; saving as " + narrow(*path));
  return S_OK;
}

}  // namespace host::win32
