#pragma once

#include <chrono>

namespace host {

// The pauses between attempts to reach a portal that does not answer: the first pause, then
// twice the last one each time, never longer than the longest. A portal that is down for the
// day is then asked about once a minute, and one that comes back quickly is found quickly.
class RetryBackoff {
 public:
  using Seconds = std::chrono::seconds;

  // A schedule of pauses that starts at `first` and grows up to `longest` (2 s to 60 s).
  explicit RetryBackoff(Seconds first = Seconds(2), Seconds longest = Seconds(60))
      : first_(first), longest_(longest), next_(first) {}

  // The pause before the next attempt; the one after it is twice as long, up to the longest.
  [[nodiscard]] Seconds next();
  // Starts again from the first pause, as after the portal answered.
  void reset() { next_ = first_; }

 private:
  Seconds first_;
  Seconds longest_;
  Seconds next_;
};

}  // namespace host
