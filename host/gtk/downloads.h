#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <vector>

#include "gobject_ptr.h"
#include "notice_area.h"

namespace host::gtk {

// Saves the files pages download into the user's download folder, never over an existing file
// and never outside the folder, and shows their progress and outcome in the notice area of the
// window that started them.
class Downloads {
 public:
  // Handles every download of `context`.
  explicit Downloads(WebKitWebContext* context);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Shows the downloads that `view` starts in `notices`, until `detach` is called for `view`.
  void attach(WebKitWebView* view, NoticeArea& notices);
  // Stops showing downloads in the notice area of `view`, which is going away.
  void detach(WebKitWebView* view);

 private:
  struct Job;
  // Whether a failure must still stop the engine's transfer, or the transfer is over already.
  enum class Transfer { kStop, kOver };

  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, const char* suggested,
                                        gpointer job);
  static void on_received_data(WebKitDownload* download, guint64 length, gpointer job);
  static void on_failed(WebKitDownload* download, GError* error, gpointer job);
  static void on_finished(WebKitDownload* download, gpointer job);
  static gboolean on_show_progress(gpointer job);
  static gboolean on_cleanup(gpointer self);

  NoticeArea* notices_for(WebKitDownload* download) const;
  void show_progress(Job& job);
  void update_progress(Job& job);
  void complete(Job& job);
  void fail(Job& job, const std::string& reason, Transfer transfer);
  void end(Job& job);

  std::map<WebKitWebView*, NoticeArea*> notice_areas_;
  std::vector<std::unique_ptr<Job>> jobs_;
  guint cleanup_source_ = 0;
  SignalConnection started_;
};

}  // namespace host::gtk
