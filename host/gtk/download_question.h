#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "host/download_gate.h"

namespace host::gtk {

// The question a page's downloads raise: a page that starts more than one download on its own
// has the user asked first. What the user did (a click or not) is told by the page's recent
// navigations.

// A page's latest navigations, newest last: the address and whether the user started it.
class RecentNavigations {
 public:
  // Remembers the navigation of `action`.
  void note(WebKitNavigationAction* action);
  // Remembers that the user asked for `uri` (from the context menu).
  void note_user_request(const std::string& uri);
  // How `download` was started: by the user when it is the download of a navigation the user
  // started.
  [[nodiscard]] DownloadStart how_started(WebKitDownload* download) const;

 private:
  // Enough to tell which of a page's downloads the user started.
  static constexpr std::size_t kRemembered = 32;
  std::deque<std::pair<std::string, DownloadStart>> navigations_;
};

// The info bar that asks whether the page may download several files; `answered` gets the
// answer. Closing it blocks, like "Block": only a deliberate choice allows.
GtkWidget* make_several_downloads_question(std::function<void(MultipleDownloads)> answered);

}  // namespace host::gtk
