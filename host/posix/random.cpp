#include "host/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace host {

Result<void> fill_random(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // Without flags the call blocks only until the kernel's pool has been seeded once, and may
    // return fewer bytes than asked for or be interrupted by a signal; both are retried.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      return Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
    }
    filled += static_cast<std::size_t>(got);
  }
  return Result<void>::success();
}

}  // namespace host
