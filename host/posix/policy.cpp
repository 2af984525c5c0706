/*
 * Loads the policy file into memory under a size cap and hands the text to parse_policy_document.
 * Each failure on the way, except a missing file or folder, becomes a Policy with one problem and
 * no settings, so the caller has no separate error to handle.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/policy.h"
#include "host/policy_rules.h"

namespace host {
namespace {

// Closes the descriptor it owns.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

Policy unreadable(std::string_view file, std::string_view why) {
  Policy policy;
  policy.problems.push_back(
      {{}, "policy " + std::string(file) + " ignored: cannot read it: " + std::string(why)});
  return policy;
}

}  // namespace

Policy read_policy(std::string_view file) {
  const std::string path(file);
  // Opened without following a FIFO into a wait, and never as the controlling terminal.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    // No file (or no folder for it) is the usual case: nothing is set.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return unreadable(file, std::strerror(errno));
  }
  struct stat status {};
  // Examines the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd.get(), &status) != 0) return unreadable(file, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return unreadable(file, "not a regular file");
  if (static_cast<std::size_t>(status.st_size) > kMaxPolicyFileSize) {
    return unreadable(file, "larger than " + std::to_string(kMaxPolicyFileSize) + " bytes");
  }

  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return unreadable(file, std::strerror(errno));
    }
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
    // The file may grow after fstat, so the limit is checked again after each chunk; text can pass
    // it by at most one buffer, 8192 bytes, before the read stops.
    if (text.size() > kMaxPolicyFileSize) {
      return unreadable(file, "larger than " + std::to_string(kMaxPolicyFileSize) + " bytes");
    }
  }
  return parse_policy_document(text, file);
}

}  // namespace host
