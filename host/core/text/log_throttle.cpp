/*
 * Lets up to burst_ lines through per window and counts the rest in held_; the first note() at
 * least interval_ after the window opened reports that count ahead of its own line.
 */
#include "host/log_throttle.h"

#include <utility>

namespace host {

LogThrottle::LogThrottle(std::string subject, std::size_t burst, Clock::duration interval)
    : subject_(std::move(subject)), burst_(burst), interval_(interval) {}

std::vector<std::string> LogThrottle::note(std::string_view line, Clock::time_point now) {
  std::vector<std::string> lines;
  if (!window_start_ || now - *window_start_ >= interval_) {
    if (auto count = flush()) lines.push_back(std::move(*count));
    window_start_ = now;
    written_ = 0;
  }
  if (written_ < burst_) {
    ++written_;
    lines.emplace_back(line);
  } else {
    ++held_;
  }
  return lines;
}

// Leaves the window and written_ as they are, so later lines in a full window are held again.
std::optional<std::string> LogThrottle::flush() {
  if (held_ == 0) return std::nullopt;
  const std::size_t count = std::exchange(held_, 0);
  return subject_ + ": " + std::to_string(count) + " more like " +
         (count == 1 ? "warning" : "warnings") + " not shown";
}

}  // namespace host
