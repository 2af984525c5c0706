#include "crash_recovery.h"

#include <chrono>

#include "host/log.h"

namespace host::gtk {
namespace {

constexpr std::size_t kMaxReloads = 3;
constexpr auto kReloadWindow = std::chrono::minutes(1);
constexpr guint kReloadedNoticeSeconds = 10;
constexpr int kReloadResponse = 1;

}  // namespace

CrashRecovery::CrashRecovery(WebKitWebView* view, NoticeArea& notices)
    : view_(view),
      notices_(notices),
      budget_(kMaxReloads, kReloadWindow),
      terminated_(connect(view, "web-process-terminated", &on_terminated, this)),
      load_changed_(connect(view, "load-changed", &on_load_changed, this)) {}

void CrashRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // The address is taken while the process is alive; after a crash the view may no longer
  // report the page it showed.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    if (const char* uri = webkit_web_view_get_uri(view); uri && *uri) {
      static_cast<CrashRecovery*>(self)->last_uri_ = uri;
    }
  }
}

void CrashRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  static_cast<CrashRecovery*>(self)->recover(reason);
}

void CrashRecovery::recover(WebKitWebProcessTerminationReason reason) {
  // A process the program ended itself is not a crash to recover from.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* current = webkit_web_view_get_uri(view_);
  std::string uri = current && *current ? current : last_uri_;
  const char* cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "used too much memory"
                                                                         : "stopped unexpectedly";

  if (budget_.try_reload(ReloadBudget::Clock::now())) {
    host::log(LogLevel::kWarning, std::string("the page ") + cause + "; loading it again: " + uri);
    GtkWidget* notice = make_notice(GTK_MESSAGE_WARNING,
                                    std::string("The page ") + cause + " and was loaded again.");
    show(notice);
    close_notice_later(notice, kReloadedNoticeSeconds);
    reload(uri);
    return;
  }

  host::log(LogLevel::kWarning, std::string("the page ") + cause +
                                    " again; it is not loaded again automatically: " + uri);
  GtkWidget* notice =
      make_notice(GTK_MESSAGE_ERROR, std::string("The page ") + cause +
                                         " several times in a row and was not loaded again.");
  gtk_info_bar_add_button(GTK_INFO_BAR(notice), "_Try Again", kReloadResponse);
  on_response(GTK_INFO_BAR(notice), [this, notice, uri](int response) {
    if (response != kReloadResponse) return;
    // The user asked for it: the automatic reloads start afresh.
    budget_.reset();
    close_notice(notice);
    reload(uri);
  });
  show(notice);
}

void CrashRecovery::reload(const std::string& uri) {
  if (uri.empty()) return;
  // Loading the address afresh rather than reloading: a page that was the answer to a form is
  // not sent again.
  webkit_web_view_load_uri(view_, uri.c_str());
}

void CrashRecovery::show(GtkWidget* notice) {
  // One notice about crashes at a time: a newer one replaces the last.
  if (notice_) close_notice(notice_.get());
  notice_ = GObjectPtr<GtkWidget>::retain(notice);
  notices_.add(notice);
}

}  // namespace host::gtk
