#include "host/log.h"

#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/log_text.h"

namespace host {

void log(LogLevel level, std::string_view message) {
  GLogLevelFlags flags = G_LOG_LEVEL_DEBUG;
  switch (level) {
    case LogLevel::kDebug:
      flags = G_LOG_LEVEL_DEBUG;
      break;
    case LogLevel::kInfo:
      flags = G_LOG_LEVEL_INFO;
      break;
    case LogLevel::kWarning:
      flags = G_LOG_LEVEL_WARNING;
      break;
    // An error-level line must not abort the process, which G_LOG_LEVEL_ERROR would.
    case LogLevel::kError:
      flags = G_LOG_LEVEL_CRITICAL;
      break;
  }
  // No line, whatever a page put into it, makes the log grow by more than a bounded amount.
  const std::string text = clipped_for_log(message, kLogLineLimit);
  g_log("korvane", flags, "%s", text.c_str());
}

namespace {

// Seconds since boot at which this process started, from the kernel's record of it (in clock
// ticks, so to the hundredth of a second); negative when it cannot be read.
double process_start_seconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name, in parentheses, may hold blanks; the fields are counted after it.
  const auto end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  // After the name: state is field 3, start time field 22.
  for (int index = 3; index < 22 && fields >> field;) ++index;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return -1;
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

void log_startup_step(std::string_view step) {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double start = process_start_seconds();
  std::string line = "start-up: " + std::string(step);
  if (start >= 0) {
    const double since =
        static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - start;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, " (%.0f ms after the process started)", since * 1000);
    line += stamp;
  }
  log(LogLevel::kDebug, line);
}

}  // namespace host
