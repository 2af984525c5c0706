#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/result.h"

namespace host {

// The longest file name, in bytes, that a saved download gets. Room is left below the usual
// 255-byte limit of file systems for a collision number such as " (99)".
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// Turns the name a server suggests for a download into a plain file name that stays inside the
// download folder: path separators become "_", leading dots and spaces (hidden names, "..") and
// trailing dots and spaces are dropped, control and text-direction characters become "_",
// ill-formed UTF-8 is repaired, and an over-long name is shortened, keeping its extension. An
// empty result becomes "download".
std::string sanitize_download_name(std::string_view suggested);

// The `number`th alternative to an already sanitised `name`, used when `name` is taken:
// "report.pdf" -> "report (1).pdf", "notes" -> "notes (2)", "data.tar.gz" -> "data (1).tar.gz".
// `number` 0 gives `name` itself.
std::string numbered_download_name(std::string_view name, unsigned number);

// How many numbered names are tried before a download is given up as having no free name.
inline constexpr unsigned kMaxDownloadNameTries = 1000;

// Whether a file could be put under a name: placed, or the name was taken by another file.
enum class PlaceOutcome { kPlaced, kTaken };

// Places a file under `name` or, while the name is taken, under its numbered alternatives in
// turn, by calling `try_place` with each name. Returns the name the file got, the first error
// of `try_place`, or an error when every tried name was taken.
[[nodiscard]] Result<std::string> place_under_free_name(
    std::string_view name,
    const std::function<Result<PlaceOutcome>(const std::string&)>& try_place);

}  // namespace host
