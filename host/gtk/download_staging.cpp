/*
 * Gives each download a private folder to be written in, moves the finished file out under a name
 * that is still free, and clears away folders that nobody uses any more. A folder's name prefix
 * marks it as the program's own, and a lock on the folder itself marks it as in use. The lock ends
 * with its descriptor, so a killed process leaves its folder unlocked for the next sweep.
 */
#include "download_staging.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace host::gtk {
namespace {

// Creation and the sweep share this prefix; if they differed, leftover folders would never be
// found. The leading dot hides the folder in file managers.
constexpr const char* kStagingPrefix = ".korvane-download-";

}  // namespace

std::string download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured) return configured;
  g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return fallback;
}

std::string errno_text(int error) { return std::strerror(error); }

Result<StagingFolder> make_staging(const std::string& folder, const std::string& name) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error{"the download folder " + folder + " cannot be created: " + errno_text(errno)};
  }
  // Being inside the download folder lets the finished file be moved by a rename instead of a
  // copy.
  std::string pattern = folder + "/" + kStagingPrefix + "XXXXXX";
  // Replaces the X's in `pattern` itself with a unique ending and creates the folder for this user
  // only.
  if (!::mkdtemp(pattern.data())) {
    return Error{"nothing can be written to " + folder + ": " + errno_text(errno)};
  }
  StagingFolder staging;
  staging.folder = pattern;
  staging.path = staging.folder + "/" + name;
  // The lock tells a later start that this folder is in use and not left over.
  staging.lock = ::open(staging.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (staging.lock >= 0) ::flock(staging.lock, LOCK_EX | LOCK_NB);
  return staging;
}

Result<PlaceOutcome> move_if_free(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return PlaceOutcome::kPlaced;
  }
  // A taken name is an outcome and not an error, so the caller can try another one.
  if (errno == EEXIST) return PlaceOutcome::kTaken;
  // These two mean that the file system or the kernel lacks this kind of rename; other errors are
  // final.
  if (errno != EINVAL && errno != ENOSYS) return Error{errno_text(errno)};
  // File systems without the no-replace rename still refuse to link over an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return PlaceOutcome::kTaken;
    return Error{errno_text(errno)};
  }
  ::unlink(from.c_str());
  return PlaceOutcome::kPlaced;
}

// Clears one level only: a subfolder is not unlinked, and the folder then stays because rmdir
// needs it empty.
void remove_staging(const std::string& folder) {
  if (folder.empty()) return;
  if (g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* entry = g_dir_read_name(dir)) {
      std::string path = folder + "/" + entry;
      ::unlink(path.c_str());
    }
  }
  ::rmdir(folder.c_str());
}

void remove_abandoned_staging(const std::string& folder) {
  g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  // Collected first and removed afterwards, so that the folder does not change while it is being
  // read.
  std::vector<std::string> abandoned;
  while (const char* entry = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(entry, kStagingPrefix)) continue;
    std::string path = folder + "/" + entry;
    // Plain files and symbolic links that carry the prefix fail to open here and are passed over.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Getting the lock without waiting shows that no running download holds the folder.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) abandoned.push_back(std::move(path));
    ::close(fd);
  }
  for (const std::string& path : abandoned) remove_staging(path);
}

void release_staging_lock(int& fd) {
  if (fd >= 0) ::close(fd);
  // Makes a second call harmless: the number may by then belong to another open file.
  fd = -1;
}

}  // namespace host::gtk
