#include "downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "host/download_name.h"
#include "host/log.h"
#include "host/web_policy.h"

namespace host::gtk {
namespace {

// A download that is over within this time shows only its outcome, not a progress bar.
constexpr guint kProgressDelayMs = 400;
constexpr const char* kStagingPrefix = ".korvane-download-";

enum class JobState { kStarting, kHeld, kRunning, kCancelled, kEnded };
// A page's recent navigations remembered to tell which of its downloads the user started.
constexpr std::size_t kRememberedNavigations = 32;
constexpr const char* kSeveralDownloads = "This site is trying to download several files";
enum QuestionResponse { kAllowDownloads = 1, kBlockDownloads = 2 };

// The folder downloads go to: the user's XDG download folder, or ~/Downloads when the user has
// none configured.
std::string download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured) return configured;
  g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return fallback;
}

std::string errno_text(int error) { return std::strerror(error); }

// Moves `from` to `to` unless `to` exists, atomically: another file that appears under the same
// name at the same moment is never replaced.
Result<PlaceOutcome> move_if_free(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return PlaceOutcome::kPlaced;
  }
  if (errno == EEXIST) return PlaceOutcome::kTaken;
  if (errno != EINVAL && errno != ENOSYS) return Error{errno_text(errno)};
  // File systems without the no-replace rename still refuse to link over an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return PlaceOutcome::kTaken;
    return Error{errno_text(errno)};
  }
  ::unlink(from.c_str());
  return PlaceOutcome::kPlaced;
}

// Removes a staging folder of the program's own and whatever the engine left in it.
void remove_staging(const std::string& folder) {
  if (folder.empty()) return;
  if (g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* entry = g_dir_read_name(dir)) {
      std::string path = folder + "/" + entry;
      ::unlink(path.c_str());
    }
  }
  ::rmdir(folder.c_str());
}

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

std::string base_name(const std::string& path) {
  g_autofree char* base = g_path_get_basename(path.c_str());
  return base;
}

std::string size_text(guint64 bytes) {
  g_autofree char* text = g_format_size(bytes);
  return text;
}

void open_uri(const std::string& uri, GtkWidget* notice) {
  GErrorPtr error;
  auto launch = GObjectPtr<GdkAppLaunchContext>::adopt(
      gdk_display_get_app_launch_context(gdk_display_get_default()));
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()),
                                         error.out())) {
    set_notice_text(notice, std::string("Could not open it: ") + error.message());
  }
}

std::string file_uri(const std::string& path) {
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri ? uri : "";
}

enum NoticeResponse { kOpenFile = 1, kOpenFolder = 2 };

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
  DownloadGate gate;
  // The page's latest navigations, newest last: the address and whether the user started it.
  std::deque<std::pair<std::string, DownloadStart>> navigations;
  GObjectPtr<GtkWidget> question;  // The open question about several downloads, if any.
  std::vector<Job*> held;          // Downloads that wait for its answer.
  std::vector<SignalConnection> connections;
};

namespace {

// Removes the staging folders that no running download holds: those an earlier run left when it
// was killed. A running download of another instance keeps a lock on its folder.
void remove_abandoned_staging(const std::string& folder) {
  g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  std::vector<std::string> abandoned;
  while (const char* entry = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(entry, kStagingPrefix)) continue;
    std::string path = folder + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) abandoned.push_back(std::move(path));
    ::close(fd);
  }
  for (const std::string& path : abandoned) remove_staging(path);
}

void release_staging_lock(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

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
  state->connections.push_back(connect(view, "decide-policy", &Downloads::on_view_policy, this));
  state->connections.push_back(
      connect(view, "load-changed", &Downloads::on_view_load_changed, this));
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
  auto& navigations = found->second->navigations;
  navigations.emplace_back(uri, DownloadStart::kUserGesture);
  if (navigations.size() > kRememberedNavigations) navigations.pop_front();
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

gboolean Downloads::on_view_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* downloads = static_cast<Downloads*>(self);
  auto found = downloads->views_.find(view);
  if (found == downloads->views_.end()) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return FALSE;
  auto& navigations = found->second->navigations;
  navigations.emplace_back(uri, webkit_navigation_action_is_user_gesture(action)
                                    ? DownloadStart::kUserGesture
                                    : DownloadStart::kNoGesture);
  if (navigations.size() > kRememberedNavigations) navigations.pop_front();
  return FALSE;
}

void Downloads::on_view_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* downloads = static_cast<Downloads*>(self);
  auto found = downloads->views_.find(view);
  if (found == downloads->views_.end()) return;
  View& state = *found->second;
  // A new page: what the old one was allowed does not carry over, and what it still wanted to
  // download is dropped with its question.
  if (state.question) close_notice(state.question.get());
  state.question.reset();
  for (Job* job : std::exchange(state.held, {})) {
    job->state = JobState::kEnded;
    webkit_download_cancel(job->download.get());
    downloads->end(*job);
  }
  state.gate.new_page();
}

DownloadStart Downloads::how_started(const View& view, WebKitDownload* download) const {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return DownloadStart::kNoGesture;
  for (auto it = view.navigations.rbegin(); it != view.navigations.rend(); ++it) {
    if (it->first == uri) return it->second;
  }
  return DownloadStart::kNoGesture;
}

void Downloads::ask(View& view) {
  GtkWidget* bar = make_notice(GTK_MESSAGE_QUESTION, kSeveralDownloads);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Allow", kAllowDownloads);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Block", kBlockDownloads);
  View* state = &view;
  on_response(GTK_INFO_BAR(bar), [this, state](int response) {
    // Closing the question blocks, like "Block": only a deliberate choice allows.
    answer(*state,
           response == kAllowDownloads ? MultipleDownloads::kAllow : MultipleDownloads::kBlock);
  });
  view.question = GObjectPtr<GtkWidget>::retain(bar);
  view.notices->add(bar, NoticeLife::kHeldByOwner);
}

void Downloads::answer(View& view, MultipleDownloads answer) {
  if (!view.question) return;
  GObjectPtr<GtkWidget> question = std::move(view.question);
  close_notice(question.get());
  view.gate.answer(answer);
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
  // Downloads that no page started (none of an attached view) go as they are.
  const DownloadVerdict verdict =
      view ? view->gate.on_download(job.owner->how_started(*view, download))
           : DownloadVerdict::kAllow;
  switch (verdict) {
    case DownloadVerdict::kAllow:
      job.owner->start_saving(job);
      break;
    case DownloadVerdict::kAsk:
    case DownloadVerdict::kHold:
      // The engine waits for a destination, which the answer gives or the cancel ends.
      job.state = JobState::kHeld;
      view->held.push_back(&job);
      if (verdict == DownloadVerdict::kAsk) job.owner->ask(*view);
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
  // The engine writes into a fresh private folder inside the download folder; the finished
  // file is then moved to a free name beside it, so a half-written file never sits under a
  // real name and no existing file is ever replaced.
  if (g_mkdir_with_parents(job.folder.c_str(), 0700) != 0) {
    fail(job, "the download folder " + job.folder + " cannot be created: " + errno_text(errno),
         Transfer::kStop);
    return false;
  }
  std::string pattern = job.folder + "/" + kStagingPrefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    fail(job, "nothing can be written to " + job.folder + ": " + errno_text(errno),
         Transfer::kStop);
    return false;
  }
  job.staging = pattern;
  job.staging_path = job.staging + "/" + job.name;
  // The lock tells a later start that this folder is in use and not left over.
  job.staging_lock = ::open(job.staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (job.staging_lock >= 0) ::flock(job.staging_lock, LOCK_EX | LOCK_NB);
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
  GtkWidget* bar = make_notice(GTK_MESSAGE_INFO, "Downloading " + quoted(job.name));
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), FALSE);
  job.progress_bar = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(job.progress_bar), TRUE);
  gtk_widget_set_hexpand(job.progress_bar, TRUE);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar));
  gtk_orientable_set_orientation(GTK_ORIENTABLE(content), GTK_ORIENTATION_VERTICAL);
  gtk_container_add(GTK_CONTAINER(content), job.progress_bar);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Cancel", GTK_RESPONSE_CANCEL);
  on_response(GTK_INFO_BAR(bar), [&job](int response) {
    if (response == GTK_RESPONSE_CANCEL && job.state == JobState::kRunning) {
      job.state = JobState::kCancelled;
      webkit_download_cancel(job.download.get());
    }
  });
  job.progress_notice = GObjectPtr<GtkWidget>::retain(bar);
  notices->add(bar, NoticeLife::kHeldByOwner);
  update_progress(job);
}

void Downloads::on_received_data(WebKitDownload*, guint64, gpointer data) {
  auto& job = *static_cast<Job*>(data);
  job.owner->update_progress(job);
}

void Downloads::update_progress(Job& job) {
  if (!job.progress_bar) return;
  guint64 received = webkit_download_get_received_data_length(job.download.get());
  WebKitURIResponse* response = webkit_download_get_response(job.download.get());
  guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  std::string text = size_text(received);
  if (total > 0) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(job.progress_bar),
                                  static_cast<double>(received) / static_cast<double>(total));
    text += " of " + size_text(total);
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(job.progress_bar));
  }
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(job.progress_bar), text.c_str());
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

  struct stat info {};
  std::string size = ::stat(path.c_str(), &info) == 0 ? " (" + size_text(info.st_size) + ")" : "";
  GtkWidget* bar = make_notice(GTK_MESSAGE_INFO,
                               quoted(*placed) + size + " was saved in " + base_name(job.folder));
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Open", kOpenFile);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Show in _Folder", kOpenFolder);
  on_response(GTK_INFO_BAR(bar), [bar, path, folder = job.folder](int response) {
    if (response == kOpenFile) open_uri(file_uri(path), bar);
    if (response == kOpenFolder) open_uri(file_uri(folder), bar);
  });
  notices->add(bar);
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
  std::string name = job.name.empty() ? std::string("The file") : quoted(job.name);
  notices->add(make_notice(GTK_MESSAGE_ERROR, name + " could not be downloaded: " + reason));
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
