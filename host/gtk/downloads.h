#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "host/download_gate.h"
#include "notice_area.h"

namespace host::gtk {

// Saves the files pages download into the user's download folder, never over an existing file
// and never outside the folder, and shows their progress and outcome in the notice area of the
// window that started them. A page that starts more than one download on its own has the user
// asked first. Partial downloads that a killed run left behind are removed at start. This class
// follows each download from start to end; the file work is in download_staging.h, the rows it
// shows in download_rows.h and the question about several downloads in download_question.h.
class Downloads {
 public:
  // Handles every download of `context`, after removing what earlier runs left half-written.
  explicit Downloads(WebKitWebContext* context);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Shows the downloads that `view` starts in `notices`, and asks there about a page's
  // downloads, until `detach` is called for `view`.
  void attach(WebKitWebView* view, NoticeArea& notices);
  // Stops showing downloads in the notice area of `view`, which is going away: downloads of the
  // view that wait for an answer are cancelled, running ones go on without their progress bar.
  void detach(WebKitWebView* view);
  // Notes the navigation that `decision` of `view` is about, which a download may stem from, and
  // whether the user asked for it; the view's policy dispatcher reports it.
  void note_navigation(WebKitWebView* view, WebKitPolicyDecision* decision);
  // The user asked for `uri` to be downloaded from the page in `view` (through its context
  // menu): that download is the user's own, as one started by a click on a link is.
  void user_asked(WebKitWebView* view, const std::string& uri);

 private:
  struct Job;
  struct View;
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
  static void on_view_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_view_input(GtkWidget* view, GdkEvent* event, gpointer self);

  // Lets the engine write `job` into a staging folder of its own; false when it failed.
  bool start_saving(Job& job);
  // Puts the question about several downloads to the user of `view`.
  void ask(View& view);
  void answer(View& view, MultipleDownloads answer);
  View* view_of(const Job& job) const;

  NoticeArea* notices_for(WebKitDownload* download) const;
  void show_progress(Job& job);
  void update_progress(Job& job);
  void complete(Job& job);
  void fail(Job& job, const std::string& reason, Transfer transfer);
  void end(Job& job);

  std::map<WebKitWebView*, std::unique_ptr<View>> views_;
  // Counted for each site across the windows and pages that show it.
  DownloadGate gate_;
  std::vector<std::unique_ptr<Job>> jobs_;
  guint cleanup_source_ = 0;
  SignalConnection started_;
};

}  // namespace host::gtk
