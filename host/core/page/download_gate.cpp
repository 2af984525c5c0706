/*
 * Decides for each site whether a download may start. One started by a user gesture passes and
 * leaves the site's record alone; of the others the first passes, the second raises a question,
 * and more are held while it is open.
 */
#include "host/download_gate.h"

namespace host {

bool InputAllowance::take(Clock::time_point now) {
  const bool allowed = given_ && now - *given_ <= kLifetime;
  // Spent even when it came too late, so one input covers at most one call.
  given_.reset();
  return allowed;
}

void DownloadGate::forget_quiet(Clock::time_point now) {
  std::erase_if(sites_, [now](const auto& entry) {
    // A site whose question is open is never forgotten: its answer is still to come.
    return entry.second.state != State::kAsking && now - entry.second.last >= kQuietPeriod;
  });
}

DownloadVerdict DownloadGate::on_download(const std::string& site, DownloadStart start,
                                          Clock::time_point now) {
  if (start == DownloadStart::kUserGesture) return DownloadVerdict::kAllow;
  // Must precede the look-up: a site quiet for long enough starts afresh, and its earlier answer
  // is dropped too.
  forget_quiet(now);
  auto found = sites_.find(site);
  if (found == sites_.end()) {
    sites_.emplace(site, Site{State::kOneWent, now});
    return DownloadVerdict::kAllow;
  }
  Site& entry = found->second;
  // Refused and held attempts also restart the quiet period.
  entry.last = now;
  switch (entry.state) {
    case State::kOneWent:
      entry.state = State::kAsking;
      return DownloadVerdict::kAsk;
    case State::kAsking:
      return DownloadVerdict::kHold;
    case State::kAllowed:
      return DownloadVerdict::kAllow;
    case State::kBlocked:
      return DownloadVerdict::kRefuse;
  }
  return DownloadVerdict::kRefuse;
}

void DownloadGate::answer(const std::string& site, MultipleDownloads answer,
                          Clock::time_point now) {
  sites_[site] = Site{answer == MultipleDownloads::kAllow ? State::kAllowed : State::kBlocked, now};
}

void DownloadGate::withdraw(const std::string& site) {
  auto found = sites_.find(site);
  if (found != sites_.end() && found->second.state == State::kAsking) {
    // The next download asks again.
    found->second.state = State::kOneWent;
  }
}

}  // namespace host
