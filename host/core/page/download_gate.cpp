#include "host/download_gate.h"

namespace host {

void DownloadGate::new_page() { state_ = State::kFresh; }

DownloadVerdict DownloadGate::on_download(DownloadStart start) {
  if (start == DownloadStart::kUserGesture) return DownloadVerdict::kAllow;
  switch (state_) {
    case State::kFresh:
      state_ = State::kOneWent;
      return DownloadVerdict::kAllow;
    case State::kOneWent:
      state_ = State::kAsking;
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

void DownloadGate::answer(MultipleDownloads answer) {
  state_ = answer == MultipleDownloads::kAllow ? State::kAllowed : State::kBlocked;
}

}  // namespace host
