#pragma once

#include <functional>
#include <string_view>

namespace host {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

// Where pure code sends its log lines; the shell connects it to its platform log.
using LogSink = std::function<void(LogLevel, std::string_view)>;

// Writes one line to the shell's log under the program's own log domain. Defined by the
// platform backend (GLib's logging on Linux).
void log(LogLevel level, std::string_view message);

// Writes a debug line naming a step of the start-up and the milliseconds since the process
// started, so that the debug log of a start reads as a time line.
void log_startup_step(std::string_view step);

}  // namespace host
