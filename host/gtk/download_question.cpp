/*
 * Tells downloads the user started from those a page started by itself, and builds the bar that
 * asks about several of them. Navigations and explicit user requests go into one short list in the
 * order they came. A download is later matched against that list by its address alone, so a
 * navigation has to be noted before its download is looked up.
 */
#include "download_question.h"

#include "host/log.h"
#include "notice_area.h"

namespace host::gtk {
namespace {

constexpr const char* kSeveralDownloads = "This site is trying to download several files";
enum QuestionResponse { kAllowDownloads = 1, kBlockDownloads = 2 };

}  // namespace

void RecentNavigations::note(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return;
  navigations_.emplace_back(uri, webkit_navigation_action_is_user_gesture(action)
                                     ? DownloadStart::kUserGesture
                                     : DownloadStart::kNoGesture);
  // Each call adds one entry, so dropping one keeps the limit: the 33rd entry pushes out the
  // first.
  if (navigations_.size() > kRemembered) navigations_.pop_front();
}

void RecentNavigations::note_user_request(const std::string& uri) {
  navigations_.emplace_back(uri, DownloadStart::kUserGesture);
  if (navigations_.size() > kRemembered) navigations_.pop_front();
}

DownloadStart RecentNavigations::how_started(WebKitDownload* download) const {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Without an address nothing can be matched, and the download counts as the page's own.
  if (!uri) return DownloadStart::kNoGesture;
  // Searched from the newest, because an address can be listed more than once: if the user clicked
  // it and a script then went there again, the script's entry decides.
  for (auto it = navigations_.rbegin(); it != navigations_.rend(); ++it) {
    if (it->first == uri) return it->second;
  }
  return DownloadStart::kNoGesture;
}

GtkWidget* make_several_downloads_question(std::function<void(MultipleDownloads)> answered) {
  GtkWidget* bar = make_notice(GTK_MESSAGE_QUESTION, kSeveralDownloads);
  GtkWidget* allow = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Allow", kAllowDownloads);
  // The question takes a click or its Alt key once its buttons are on the screen; the debug
  // log says when, for whoever watches the program answer it.
  g_signal_connect(allow, "map", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     log(LogLevel::kDebug, "the question about several downloads takes answers");
                   }),
                   nullptr);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Block", kBlockDownloads);
  on_response(GTK_INFO_BAR(bar), [answered = std::move(answered)](int response) {
    // Comparing with the one allowing value makes GTK's own responses, which are negative, count
    // as a block.
    answered(response == kAllowDownloads ? MultipleDownloads::kAllow : MultipleDownloads::kBlock);
  });
  return bar;
}

}  // namespace host::gtk
