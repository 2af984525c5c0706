#pragma once

#include <string>

#include "host/download_name.h"
#include "host/result.h"

namespace host::gtk {

// The file work of a download: the engine writes into a fresh private folder inside the download
// folder, and the finished file is then moved to a free name beside it, so a half-written file
// never sits under a real name and no existing file is ever replaced.

// The folder downloads go to: the user's XDG download folder, or ~/Downloads when the user has
// none configured.
std::string download_folder();

// A private folder inside the download folder that the engine writes one download into. While
// `lock` is held open, a later start sees that the folder is in use and not left over.
struct StagingFolder {
  std::string folder;  // The staging folder itself.
  std::string path;    // The file inside it.
  int lock = -1;
};

// Makes a staging folder in `folder` (creating `folder` when it is missing) for the file `name`.
[[nodiscard]] Result<StagingFolder> make_staging(const std::string& folder,
                                                 const std::string& name);

// Moves `from` to `to` unless `to` exists, atomically: another file that appears under the same
// name at the same moment is never replaced.
[[nodiscard]] Result<PlaceOutcome> move_if_free(const std::string& from, const std::string& to);

// Removes a staging folder of the program's own and whatever the engine left in it.
void remove_staging(const std::string& folder);

// Removes the staging folders in `folder` that no running download holds: those an earlier run
// left when it was killed. A running download of another instance keeps a lock on its folder.
void remove_abandoned_staging(const std::string& folder);

// Closes the lock of a staging folder, if it is open.
void release_staging_lock(int& fd);

// The text of the error number `error`.
std::string errno_text(int error);

}  // namespace host::gtk
