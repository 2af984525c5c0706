#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "host/result.h"
#include "webview2_events.h"

namespace host::win32 {

// The path a download is saved under, when the path the runtime proposes (`proposed`: its
// download folder, the user's `downloads`, and the name the server suggested) is not a plain
// file name right in `downloads`: `downloads` and the last part of the name made safe (when
// `downloads` is unknown, the proposed folder unless it climbs out with ".."). Nothing when the
// proposed path may stay; an empty path when the download must not be saved at all (no folder to
// fall back on).
std::optional<std::wstring> contained_download_path(std::wstring_view proposed,
                                                    std::wstring_view downloads);

// `path` (a folder, a separator and a file name) when nothing has `taken` it, else the first of
// its numbered alternatives that is free: "name (1).ext", "name (2).ext"... Nothing when every
// tried name is taken.
std::optional<std::wstring> free_download_path(
    std::wstring_view path, const std::function<bool(const std::wstring&)>& taken);

// Where the pages' downloads are saved. The runtime's own download handling stays (its bar and
// its folder, and its own numbering of the path it proposes); only a file path that a hostile
// suggested name would take out of the folder, or that is no plain file name, is replaced by the
// safe name in the user's Downloads folder, and without that folder the download is cancelled.
// A replacement never names a file that is there, or that an earlier download of this web view
// was given: the runtime overwrites the file at a path the program sets.
class DownloadGuard : public std::enable_shared_from_this<DownloadGuard> {
 public:
  // Starts looking at the downloads `webview` starts.
  [[nodiscard]] static Result<std::shared_ptr<DownloadGuard>> watch(ICoreWebView2_4* webview);

 private:
  HRESULT on_download_starting(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
  bool given(const std::wstring& path) const;

  // The paths the program set, which the runtime may not have written yet.
  std::vector<std::wstring> given_;
  EventRegistration starting_;
};

}  // namespace host::win32
