#include "crash_recovery.h"

#include <chrono>

#include "host/log.h"
#include "host/log_text.h"

namespace host::gtk {
namespace {

constexpr std::size_t kMaxReloads = 3;
constexpr auto kReloadWindow = std::chrono::minutes(1);
constexpr guint kReloadedNoticeSeconds = 10;
constexpr int kReloadResponse = 1;

// Whether `uri` names a page worth restoring: the empty document a view starts with is not.
bool is_page(const char* uri) { return uri && *uri && g_strcmp0(uri, "about:blank") != 0; }

}  // namespace

CrashRecovery::CrashRecovery(WebKitWebView* view, NoticeArea& notices, std::string start_uri)
    : view_(view),
      notices_(notices),
      budget_(kMaxReloads, kReloadWindow),
      start_uri_(std::move(start_uri)),
      terminated_(connect(view, "web-process-terminated", &on_terminated, this)),
      load_changed_(connect(view, "load-changed", &on_load_changed, this)),
      decide_policy_(connect(view, "decide-policy", &on_decide_policy, this)) {}

void CrashRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // The address is taken while the process is alive; after a crash the view may no longer
  // report the page it showed.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    if (const char* uri = webkit_web_view_get_uri(view); is_page(uri)) {
      static_cast<CrashRecovery*>(self)->last_uri_ = uri;
    }
  }
}

gboolean CrashRecovery::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  auto* recovery = static_cast<CrashRecovery*>(self);
  // Before the first page is committed, the view only has its own empty document, which has no
  // frames: the navigation it asks for is where the view is going.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && recovery->last_uri_.empty() &&
      recovery->pending_uri_.empty()) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (const char* uri = webkit_uri_request_get_uri(request); is_page(uri)) {
      recovery->pending_uri_ = uri;
    }
  }
  return FALSE;
}

std::string CrashRecovery::address_to_restore() const {
  if (const char* current = webkit_web_view_get_uri(view_); is_page(current)) return current;
  if (!last_uri_.empty()) return last_uri_;
  if (!pending_uri_.empty()) return pending_uri_;
  return start_uri_;
}

void CrashRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  static_cast<CrashRecovery*>(self)->recover(reason);
}

void CrashRecovery::recover(WebKitWebProcessTerminationReason reason) {
  // The program never ends a web process itself, so every ending is recovered, the engine's
  // own included (it ends a process that misbehaves, and may end one that it started for a
  // navigation that was then replaced).
  const std::string uri = address_to_restore();
  const char* cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "used too much memory"
                                                                         : "stopped unexpectedly";

  if (budget_.try_reload(ReloadBudget::Clock::now())) {
    host::log(LogLevel::kWarning,
              std::string("the page ") + cause + "; loading it again: " + clipped_for_log(uri));
    GtkWidget* notice = make_notice(GTK_MESSAGE_WARNING,
                                    std::string("The page ") + cause + " and was loaded again.");
    show(notice);
    close_notice_later(notice, kReloadedNoticeSeconds);
    reload(uri);
    return;
  }

  host::log(LogLevel::kWarning,
            std::string("the page ") + cause +
                " again; it is not loaded again automatically: " + clipped_for_log(uri));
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
