#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace host {

// Decides whether a page whose web content process died may be reloaded once more: at most
// `max_reloads` reloads within any `window` of time, so a page that kills its process on every
// load does not keep the window reloading forever.
class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  ReloadBudget(std::size_t max_reloads, Clock::duration window)
      : max_reloads_(max_reloads), window_(window) {}

  // Whether a reload may happen at `now`; when it may, it is counted against the budget.
  [[nodiscard]] bool try_reload(Clock::time_point now);
  // Forgets every counted reload, as after the user asked for a reload themselves.
  void reset() { reloads_.clear(); }

 private:
  std::size_t max_reloads_;
  Clock::duration window_;
  std::deque<Clock::time_point> reloads_;
};

}  // namespace host
