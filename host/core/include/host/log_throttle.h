#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Keeps a flood of like warnings from flooding the log: in each interval the first few lines are
// written as they come, the rest only counted, and the count is written once the interval is
// over. A page that sends a hundred thousand bad messages then costs a handful of lines.
class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // A throttle that writes `burst` lines per `interval`; `subject` starts the line with the
  // count ("command bridge").
  explicit LogThrottle(std::string subject, std::size_t burst = 5,
                       Clock::duration interval = std::chrono::seconds(10));

  // The lines to write for the warning `line` noted at `now`, in order: the count of lines held
  // back in an interval that is over, then `line` itself unless it is held back. Often empty.
  std::vector<std::string> note(std::string_view line, Clock::time_point now);
  // The count of the lines held back so far, if any were, as one line; the count starts again.
  std::optional<std::string> flush();
  // How many lines are held back and not yet counted in a written line.
  std::size_t held_back() const { return held_; }
  Clock::duration interval() const { return interval_; }

 private:
  std::string subject_;
  std::size_t burst_;
  Clock::duration interval_;
  std::optional<Clock::time_point> window_start_;
  std::size_t written_ = 0;
  std::size_t held_ = 0;
};

}  // namespace host
