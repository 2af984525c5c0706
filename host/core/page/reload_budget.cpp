/*
 * Grants a reload only while fewer than max_reloads_ were granted within the last window_.
 */
#include "host/reload_budget.h"

namespace host {

bool ReloadBudget::try_reload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= window_) reloads_.pop_front();
  if (reloads_.size() >= max_reloads_) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace host
