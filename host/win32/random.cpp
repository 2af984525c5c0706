#include "host/random.h"

// windows.h first: bcrypt.h relies on its types.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace host {

Result<void> fill_random(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // The system's preferred generator takes at most a ULONG's worth of bytes per call.
    const std::size_t chunk =
        std::min<std::size_t>(bytes.size() - filled, std::numeric_limits<ULONG>::max());
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + filled),
                        static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "the system random source failed (status 0x%08lx)",
                    static_cast<unsigned long>(status));
      return Error{text};
    }
    filled += chunk;
  }
  return Result<void>::success();
}

}  // namespace host
