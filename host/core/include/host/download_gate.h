#pragma once

#include <cstddef>

namespace host {

// Whether a download was started by something the user did (a click, a key) or by a page's
// script or markup on its own.
enum class DownloadStart { kUserGesture, kNoGesture };

// What becomes of a download that a page starts.
enum class DownloadVerdict { kAllow, kAsk, kHold, kRefuse };

// The user's answer to "This site is trying to download several files".
enum class MultipleDownloads { kAllow, kBlock };

// Decides, for the page shown in one web view, which downloads go without a question, as
// browsers do: every download the user starts goes; the first one the page starts on its own
// goes too; the next one asks the user once, and the answer holds for the rest of the page's
// life. While the question is open, further downloads wait for it. A new page starts afresh.
class DownloadGate {
 public:
  // A new page was loaded: its downloads are counted from nothing again.
  void new_page();
  // The verdict for a download starting now: kAsk for the one that should put the question
  // (the caller asks and then calls `answer`), kHold for one that waits for the open question.
  DownloadVerdict on_download(DownloadStart start);
  // The user answered the question; the downloads that waited follow the answer.
  void answer(MultipleDownloads answer);

 private:
  enum class State { kFresh, kOneWent, kAsking, kAllowed, kBlocked };
  State state_ = State::kFresh;
};

}  // namespace host
