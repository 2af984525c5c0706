#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "WebView2.h"

namespace host::win32 {

// The path a download is saved under, when the path the runtime proposes (`proposed`: its
// download folder, the user's `downloads`, and the name the server suggested) is not a plain
// file name right in `downloads`: `downloads` and the last part of the name made safe (when
// `downloads` is unknown, the proposed folder unless it climbs out with ".."). Nothing when the
// proposed path may stay; an empty path when the download must not be saved at all (no folder to
// fall back on).
std::optional<std::wstring> contained_download_path(std::wstring_view proposed,
                                                    std::wstring_view downloads);

// The runtime's own download handling stays (its bar and its folder); only a file path that a
// hostile suggested name would take out of the folder, or that is no plain file name, is replaced
// by the safe name in the user's Downloads folder, and without that folder the download is
// cancelled. The handler of the web view's DownloadStarting.
HRESULT contain_download(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);

}  // namespace host::win32
