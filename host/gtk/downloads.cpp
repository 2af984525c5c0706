#include "downloads.h"

#include <utility>

#include "download_question.h"
#include "download_rows.h"
#include "download_staging.h"
#include "host/download_name.h"
#include "host/log.h"
#include "host/web_policy.h"

namespace host::gtk {
namespace {

// A download that is over within this time shows only its outcome, not a progress bar.
constexpr guint kProgressDelayMs = 400;

enum class JobState { kStarting, kHeld, kRunning, kCancelled, kEnded };

std::string file_uri(const std::string& path) {
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri ? uri : "";
}

// The site whose page `view` shows, which its downloads are counted for.
std::string site_of(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri) return {};
  g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(uri);
  g_autofree char* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  return text ? text : uri;
}

}  // namespace

struct Downloads::Job {
  Downloads* owner = nullptr;
  GObjectPtr<WebKitDownload> download;
  WebKitWebView* view = nullptr;  // The view that started it, while that view is attached.
  JobState state = JobState::kStarting;
  std::string name;          // The sanitised name the server suggested.
  std::string folder;        // The download folder.
  std::string staging;       // A private folder inside it that the engine writes into.
  std::string staging_path;  // The file inside `staging`.
  int staging_lock = -1;     // Held open with a lock while the engine writes into `staging`.
  GObjectPtr<GtkWidget> progress_notice;
  GtkWidget* progress_bar = nullptr;  // Inside `progress_notice`.
  guint progress_timer = 0;
  std::vector<SignalConnection> connections;
};

struct Downloads::View {
  NoticeArea* notices = nullptr;
  InputAllowance input;
  std::string asked_site;  // The site the open question is about.
  RecentNavigations navigations;
  GObjectPtr<GtkWidget> question;  // The open question about several downloads, if any.
  std::vector<Job*> held;          // Downloads that wait for its answer.
  std::vector<SignalConnection> connections;
};

Downloads::Downloads(WebKitWebContext* context)
    : started_(connect(context, "download-started", &Downloads::on_started, this)) {
  remove_abandoned_staging(download_folder());
}

Downloads::~Downloads() {
  started_.disconnect();
  if (cleanup_source_) g_source_remove(cleanup_source_);
  for (auto& job : jobs_) {
    job->connections.clear();
    if (job->progress_timer) g_source_remove(job->progress_timer);
    if (job->state == JobState::kStarting || job->state == JobState::kHeld ||
        job->state == JobState::kRunning) {
      webkit_download_cancel(job->download.get());
      remove_staging(job->staging);
    }
    release_staging_lock(job->staging_lock);
  }
}

void Downloads::attach(WebKitWebView* view, NoticeArea& notices) {
  auto state = std::make_unique<View>();
  state->notices = &notices;
  state->connections.push_back(
      connect(view, "load-changed", &Downloads::on_view_load_changed, this));
  state->connections.push_back(
      connect(view, "button-press-event", &Downloads::on_view_input, this));
  state->connections.push_back(connect(view, "key-press-event", &Downloads::on_view_input, this));
  views_[view] = std::move(state);
}

void Downloads::detach(WebKitWebView* view) {
  auto found = views_.find(view);
  if (found == views_.end()) return;
  View& state = *found->second;
  state.connections.clear();
  // Its widgets go with the window: no job may touch them any more.
  for (auto& job : jobs_) {
    if (job->view != view) continue;
    job->view = nullptr;
    job->progress_bar = nullptr;
    job->progress_notice.reset();
  }
  for (Job* job : std::exchange(state.held, {})) {
    job->state = JobState::kEnded;
    webkit_download_cancel(job->download.get());
    end(*job);
  }
  views_.erase(found);
}

void Downloads::user_asked(WebKitWebView* view, const std::string& uri) {
  auto found = views_.find(view);
  if (found == views_.end()) return;
  // The menu's item was chosen with a click or a key of the user's, which allows this download.
  found->second->navigations.note_user_request(uri);
  found->second->input.input(InputAllowance::Clock::now());
}

Downloads::View* Downloads::view_of(const Job& job) const {
  auto found = views_.find(job.view);
  return found == views_.end() ? nullptr : found->second.get();
}

NoticeArea* Downloads::notices_for(WebKitDownload* download) const {
  // A download that no attached view started (one the shell started itself) shows in the
  // first window; one whose window is gone shows nowhere.
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (auto found = views_.find(view); found != views_.end()) return found->second->notices;
  if (view) return nullptr;
  return views_.empty() ? nullptr : views_.begin()->second->notices;
}

void Downloads::note_navigation(WebKitWebView* view, WebKitPolicyDecision* decision) {
  auto found = views_.find(view);
  if (found == views_.end()) return;
  found->second->navigations.note(webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
}

void Downloads::on_view_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* downloads = static_cast<Downloads*>(self);
  auto found = downloads->views_.find(view);
  if (found == downloads->views_.end()) return;
  View& state = *found->second;
  // A new page: what the old one was allowed does not carry over, and what it still wanted to
  // download is dropped with its question.
  if (state.question) {
    close_notice(state.question.get());
    downloads->gate_.withdraw(state.asked_site);
  }
  state.question.reset();
  for (Job* job : std::exchange(state.held, {})) {
    job->state = JobState::kEnded;
    webkit_download_cancel(job->download.get());
    downloads->end(*job);
  }
}

gboolean Downloads::on_view_input(GtkWidget* view, GdkEvent*, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  auto found = downloads->views_.find(WEBKIT_WEB_VIEW(view));
  if (found != downloads->views_.end()) found->second->input.input(InputAllowance::Clock::now());
  return FALSE;
}

void Downloads::ask(View& view) {
  View* state = &view;
  GtkWidget* bar = make_several_downloads_question(
      [this, state](MultipleDownloads answer) { this->answer(*state, answer); });
  view.question = GObjectPtr<GtkWidget>::retain(bar);
  view.notices->add(bar, NoticeLife::kHeldByOwner);
}

void Downloads::answer(View& view, MultipleDownloads answer) {
  if (!view.question) return;
  GObjectPtr<GtkWidget> question = std::move(view.question);
  close_notice(question.get());
  gate_.answer(view.asked_site, answer, DownloadGate::Clock::now());
  for (Job* job : std::exchange(view.held, {})) {
    if (answer == MultipleDownloads::kAllow) {
      start_saving(*job);
    } else {
      job->state = JobState::kEnded;
      webkit_download_cancel(job->download.get());
      end(*job);
    }
  }
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  auto job = std::make_unique<Job>();
  job->owner = downloads;
  job->download = GObjectPtr<WebKitDownload>::retain(download);
  job->view = webkit_download_get_web_view(download);
  Job* raw = job.get();
  job->connections.push_back(
      connect(download, "decide-destination", &Downloads::on_decide_destination, raw));
  job->connections.push_back(connect(download, "received-data", &Downloads::on_received_data, raw));
  job->connections.push_back(connect(download, "failed", &Downloads::on_failed, raw));
  job->connections.push_back(connect(download, "finished", &Downloads::on_finished, raw));
  downloads->jobs_.push_back(std::move(job));
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, const char* suggested,
                                          gpointer data) {
  auto& job = *static_cast<Job*>(data);
  job.name = sanitize_download_name(suggested ? suggested : "");
  job.folder = download_folder();
  // A file of this computer is never copied into the download folder, whoever asks.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && is_local_address(uri)) {
    log(LogLevel::kWarning, "refused to download a local file");
    job.state = JobState::kEnded;
    webkit_download_cancel(download);
    job.owner->end(job);
    return TRUE;
  }
  View* view = job.owner->view_of(job);
  // Downloads that no page started (none of an attached view) go as they are. One input of
  // the user allows one download, however many frames the page made in answer to it.
  const auto now = DownloadGate::Clock::now();
  DownloadStart start = view ? view->navigations.how_started(download) : DownloadStart::kNoGesture;
  if (view && start == DownloadStart::kUserGesture && !view->input.take(now)) {
    start = DownloadStart::kNoGesture;
  }
  const std::string site = site_of(job.view);
  DownloadVerdict verdict =
      view ? job.owner->gate_.on_download(site, start, now) : DownloadVerdict::kAllow;
  // The site's question is open in another window: it is asked here too.
  if (verdict == DownloadVerdict::kHold && !view->question) verdict = DownloadVerdict::kAsk;
  switch (verdict) {
    case DownloadVerdict::kAllow:
      job.owner->start_saving(job);
      break;
    case DownloadVerdict::kAsk:
    case DownloadVerdict::kHold:
      // The engine waits for a destination, which the answer gives or the cancel ends.
      job.state = JobState::kHeld;
      view->held.push_back(&job);
      if (verdict == DownloadVerdict::kAsk) {
        view->asked_site = site;
        job.owner->ask(*view);
      }
      break;
    case DownloadVerdict::kRefuse:
      log(LogLevel::kInfo, "refused a download the page started on its own: " + job.name);
      job.state = JobState::kEnded;
      webkit_download_cancel(download);
      job.owner->end(job);
      break;
  }
  return TRUE;
}

bool Downloads::start_saving(Job& job) {
  WebKitDownload* download = job.download.get();
  auto staging = make_staging(job.folder, job.name);
  if (!staging) {
    fail(job, staging.error().message, Transfer::kStop);
    return false;
  }
  job.staging = std::move(staging->folder);
  job.staging_path = std::move(staging->path);
  job.staging_lock = staging->lock;
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, file_uri(job.staging_path).c_str());
  job.state = JobState::kRunning;
  job.progress_timer = g_timeout_add(kProgressDelayMs, &Downloads::on_show_progress, &job);
  return true;
}

gboolean Downloads::on_show_progress(gpointer data) {
  auto& job = *static_cast<Job*>(data);
  job.progress_timer = 0;
  if (job.state == JobState::kRunning) job.owner->show_progress(job);
  return G_SOURCE_REMOVE;
}

void Downloads::show_progress(Job& job) {
  NoticeArea* notices = notices_for(job.download.get());
  if (!notices) return;
  const ProgressRow row = make_progress_row(job.name, [&job] {
    if (job.state == JobState::kRunning) {
      job.state = JobState::kCancelled;
      webkit_download_cancel(job.download.get());
    }
  });
  job.progress_bar = row.progress;
  job.progress_notice = GObjectPtr<GtkWidget>::retain(row.bar);
  notices->add(row.bar, NoticeLife::kHeldByOwner);
  update_progress(job);
}

void Downloads::on_received_data(WebKitDownload*, guint64, gpointer data) {
  auto& job = *static_cast<Job*>(data);
  job.owner->update_progress(job);
}

void Downloads::update_progress(Job& job) {
  if (job.progress_bar) update_progress_row(job.progress_bar, job.download.get());
}

void Downloads::on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& job = *static_cast<Job*>(data);
  if (job.state == JobState::kEnded) return;
  if (job.state == JobState::kCancelled ||
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    // The user cancelled it: the bar goes, with nothing more to say.
    remove_staging(job.staging);
    job.owner->end(job);
    return;
  }
  job.owner->fail(job, error ? error->message : "unknown error", Transfer::kOver);
}

void Downloads::on_finished(WebKitDownload*, gpointer data) {
  auto& job = *static_cast<Job*>(data);
  // A failed download is finished too; only a running one has a file to keep.
  if (job.state == JobState::kRunning) job.owner->complete(job);
}

void Downloads::complete(Job& job) {
  auto placed = place_under_free_name(job.name, [&job](const std::string& name) {
    return move_if_free(job.staging_path, job.folder + "/" + name);
  });
  if (!placed) {
    fail(job, "it could not be saved in " + job.folder + ": " + placed.error().message,
         Transfer::kOver);
    return;
  }
  remove_staging(job.staging);
  std::string path = job.folder + "/" + *placed;
  NoticeArea* notices = notices_for(job.download.get());
  end(job);
  if (!notices) return;
  notices->add(make_saved_row(*placed, path, job.folder));
}

void Downloads::fail(Job& job, const std::string& reason, Transfer transfer) {
  if (transfer == Transfer::kStop) {
    job.state = JobState::kEnded;
    webkit_download_cancel(job.download.get());
  }
  remove_staging(job.staging);
  host::log(LogLevel::kWarning, "download of " + job.name + " failed: " + reason);
  NoticeArea* notices = notices_for(job.download.get());
  end(job);
  if (!notices) return;
  notices->add(make_failed_row(job.name, reason));
}

void Downloads::end(Job& job) {
  job.state = JobState::kEnded;
  release_staging_lock(job.staging_lock);
  if (View* view = view_of(job)) std::erase(view->held, &job);
  if (job.progress_timer) {
    g_source_remove(job.progress_timer);
    job.progress_timer = 0;
  }
  if (job.progress_notice) {
    close_notice(job.progress_notice.get());
    job.progress_bar = nullptr;
  }
  // The job is dropped once the engine's signal that ended it has returned.
  if (!cleanup_source_) cleanup_source_ = g_idle_add(&Downloads::on_cleanup, this);
}

gboolean Downloads::on_cleanup(gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  downloads->cleanup_source_ = 0;
  std::erase_if(downloads->jobs_,
                [](const std::unique_ptr<Job>& job) { return job->state == JobState::kEnded; });
  return G_SOURCE_REMOVE;
}

}  // namespace host::gtk
