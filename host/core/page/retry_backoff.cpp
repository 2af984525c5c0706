/*
 * Hands out retry pauses that double per call up to longest_.
 */
#include "host/retry_backoff.h"

#include <algorithm>

namespace host {

RetryBackoff::Seconds RetryBackoff::next() {
  const Seconds pause = std::min(next_, longest_);
  next_ = std::min(pause * 2, longest_);
  return pause;
}

}  // namespace host
