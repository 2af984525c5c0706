#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace host {

// Whether a download was started by something the user did (a click, a key) or by a page's
// script or markup on its own.
enum class DownloadStart { kUserGesture, kNoGesture };

// What becomes of a download that a page starts.
enum class DownloadVerdict { kAllow, kAsk, kHold, kRefuse };

// The user's answer to "This site is trying to download several files".
enum class MultipleDownloads { kAllow, kBlock };

// One input of the user in a page (a click, a key) allows the page one download: a script that
// answers one click with many downloads (each from a frame of its own, which the engine counts
// as started by that click) gets the first as the user's, and the rest are counted as the
// page's own.
class InputAllowance {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an input allows a download that has not come yet: time enough for a slow server.
  static constexpr Clock::duration kLifetime = std::chrono::seconds(60);

  // The user pressed a button or a key in the page at `now`. Inputs do not add up: a
  // double-click allows one download, like a click.
  void input(Clock::time_point now) { given_ = now; }
  // Whether a download starting at `now` is the one the latest input allows; it is used up.
  [[nodiscard]] bool take(Clock::time_point now);

 private:
  std::optional<Clock::time_point> given_;
};

// Decides which downloads go without a question, counted for each top-level site (the origin of
// the page in the window) over time rather than for each page, as browsers do: every download
// the user starts goes; the first one a site starts on its own goes too; the next one asks the
// user once, and the answer holds for the site. Loading another page of the site changes
// nothing; a site that started no download for `kQuietPeriod` starts afresh. While the question
// is open, the site's further downloads wait for it.
class DownloadGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuietPeriod = std::chrono::minutes(10);

  // The verdict for a download that the page of `site` starts at `now`: kAsk for the one that
  // should put the question (the caller asks and then calls `answer`), kHold for one that waits
  // for the open question.
  DownloadVerdict on_download(const std::string& site, DownloadStart start, Clock::time_point now);
  // The user answered the question for `site`; the downloads that waited follow the answer.
  void answer(const std::string& site, MultipleDownloads answer, Clock::time_point now);
  // The question for `site` went unanswered (its page went away): the next download of the
  // site that the user did not start asks again.
  void withdraw(const std::string& site);

 private:
  enum class State { kOneWent, kAsking, kAllowed, kBlocked };
  struct Site {
    State state = State::kOneWent;
    Clock::time_point last;
  };
  void forget_quiet(Clock::time_point now);

  std::map<std::string, Site> sites_;
};

}  // namespace host
