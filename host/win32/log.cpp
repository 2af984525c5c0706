#include "host/log.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "host/log_text.h"
#include "text.h"

namespace host {

// Every line goes to the system's debug output, where a debugger or a log viewer reads it.
// Warnings and errors also go to the standard error stream, which a windowed program only has
// when its starter attached one (for example by redirecting it).
void log(LogLevel level, std::string_view message) {
  std::string_view prefix;
  switch (level) {
    case LogLevel::kDebug:
      prefix = "korvane [debug]: ";
      break;
    case LogLevel::kInfo:
      prefix = "korvane [info]: ";
      break;
    case LogLevel::kWarning:
      prefix = "korvane [warning]: ";
      break;
    case LogLevel::kError:
      prefix = "korvane [error]: ";
      break;
  }
  std::string line(prefix);
  // No line, whatever a page put into it, makes the log grow by more than a bounded amount.
  line += clipped_for_log(message, kLogLineLimit);
  line += '\n';
  ::OutputDebugStringW(win32::widen(line).c_str());
  if (level == LogLevel::kWarning || level == LogLevel::kError) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

void log_startup_step(std::string_view step) {
  std::string line = "start-up: " + std::string(step);
  FILETIME created{}, exited{}, kernel{}, user{}, now{};
  if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    ::GetSystemTimePreciseAsFileTime(&now);
    auto ticks = [](const FILETIME& time) {
      return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // File times count 100-nanosecond steps.
    const unsigned long long since = ticks(now) - ticks(created);
    line += " (" + std::to_string(since / 10000) + " ms after the process started)";
  }
  log(LogLevel::kDebug, line);
}

}  // namespace host
