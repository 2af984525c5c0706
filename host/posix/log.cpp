#include "host/log.h"

#include <glib.h>

#include <string>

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
  std::string text(message);
  g_log("korvane", flags, "%s", text.c_str());
}

}  // namespace host
