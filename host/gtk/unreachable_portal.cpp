#include "unreachable_portal.h"

#include <gio/gio.h>

#include "host/log.h"
#include "host/log_text.h"

namespace host::gtk {

std::optional<NetworkFailure> network_failure_of(const GError* error, bool offline) {
  if (!error) return std::nullopt;
  if (error->domain == G_RESOLVER_ERROR) {
    if (error->code == G_RESOLVER_ERROR_NOT_FOUND ||
        error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE) {
      return offline ? NetworkFailure::kOffline : NetworkFailure::kNameNotFound;
    }
    return std::nullopt;
  }
  if (error->domain != G_IO_ERROR) return std::nullopt;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      return offline ? NetworkFailure::kOffline : NetworkFailure::kRefused;
    case G_IO_ERROR_BROKEN_PIPE:  // Also "connection closed".
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_CLOSED:
      return NetworkFailure::kReset;
    case G_IO_ERROR_TIMED_OUT:
      return NetworkFailure::kTimedOut;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NOT_CONNECTED:
      return NetworkFailure::kOffline;
    default:
      return std::nullopt;
  }
}

namespace {

// Only web addresses reach the network; anything else keeps the engine's handling.
bool is_web_address(const char* uri) {
  return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"));
}

bool network_is_offline() {
  return !g_network_monitor_get_network_available(g_network_monitor_get_default());
}

}  // namespace

UnreachablePortal::UnreachablePortal(WebKitWebView* view, std::string product)
    : view_(view),
      product_(std::move(product)),
      load_failed_(connect(view, "load-failed", &on_load_failed, this)),
      load_changed_(connect(view, "load-changed", &on_load_changed, this)) {}

UnreachablePortal::~UnreachablePortal() {
  cancel_retry();
  load_failed_.disconnect();
  load_changed_.disconnect();
  network_changed_.disconnect();
}

gboolean UnreachablePortal::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                           GError* error, gpointer self) {
  auto failure = network_failure_of(error, network_is_offline());
  if (!failure || !is_web_address(uri)) return FALSE;
  static_cast<UnreachablePortal*>(self)->show_page(uri, *failure);
  return TRUE;
}

void UnreachablePortal::show_page(const std::string& uri, NetworkFailure failure) {
  const bool first = phase_ == Phase::kReachable || uri != failed_uri_;
  if (first) {
    log_reachability(LogLevel::kWarning,
                     "cannot reach " + clipped_for_log(uri) + ": " +
                         std::string(describe(failure)) +
                         " Showing the program's own page and trying again by itself.");
  } else {
    host::log(LogLevel::kDebug, "still cannot reach " + clipped_for_log(uri));
  }
  failed_uri_ = uri;
  failure_ = failure;
  phase_ = Phase::kPageRequested;
  // The network monitor is only asked for once it matters; setting it up takes the main thread
  // for a while, which at start-up would hold back the first page.
  if (!network_changed_.connected()) {
    network_changed_ =
        connect(g_network_monitor_get_default(), "network-changed", &on_network_changed, this);
  }
  const std::string html = unreachable_page_html();
  // The page stands in for the address: it takes the address's place in the history, and the
  // view reports the address, so that going on from it is going to the address.
  webkit_web_view_load_alternate_html(view_, html.c_str(), uri.c_str(), nullptr);
  schedule_retry();
}

void UnreachablePortal::log_reachability(LogLevel level, const std::string& line) {
  for (const std::string& written : reachability_lines_.note(line, LogThrottle::Clock::now())) {
    host::log(written == line ? level : LogLevel::kWarning, written);
  }
}

void UnreachablePortal::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* portal = static_cast<UnreachablePortal*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (portal->phase_ == Phase::kPageRequested) {
        portal->phase_ = Phase::kPageLoading;
      } else if (portal->phase_ == Phase::kShown) {
        // A retry, the Try Again button or another page: it is under way, so no retry is
        // due until it fails.
        portal->phase_ = Phase::kRetrying;
        portal->cancel_retry();
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (portal->phase_ == Phase::kPageLoading) break;
      if (portal->phase_ == Phase::kRetrying) {
        portal->log_reachability(
            LogLevel::kInfo, "the portal answers again: " + clipped_for_log(portal->failed_uri_));
      }
      if (portal->phase_ != Phase::kReachable) {
        portal->phase_ = Phase::kReachable;
        portal->failed_uri_.clear();
        portal->backoff_.reset();
        portal->cancel_retry();
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      if (portal->phase_ == Phase::kPageLoading) {
        portal->phase_ = Phase::kShown;
        host::log(LogLevel::kDebug,
                  "showing the program's own page for " + clipped_for_log(portal->failed_uri_));
        const std::string script =
            unreachable_page_script(portal->product_, portal->failed_uri_, portal->failure_);
        webkit_web_view_evaluate_javascript(view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

void UnreachablePortal::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* portal = static_cast<UnreachablePortal*>(self);
  if (portal->phase_ != Phase::kShown || !available) return;
  // A new network may reach the portal at once: try now, and start the pauses afresh.
  host::log(LogLevel::kDebug,
            "the network changed; trying again: " + clipped_for_log(portal->failed_uri_));
  portal->backoff_.reset();
  portal->retry();
}

void UnreachablePortal::schedule_retry() {
  cancel_retry();
  const auto pause = backoff_.next();
  retry_source_ = g_timeout_add_seconds(static_cast<guint>(pause.count()), &on_retry_due, this);
}

gboolean UnreachablePortal::on_retry_due(gpointer self) {
  auto* portal = static_cast<UnreachablePortal*>(self);
  portal->retry_source_ = 0;
  if (portal->phase_ == Phase::kPageRequested || portal->phase_ == Phase::kPageLoading) {
    // The page is still on its way; the retry waits for it rather than cutting it short.
    portal->retry_source_ = g_timeout_add_seconds(1, &on_retry_due, self);
    return G_SOURCE_REMOVE;
  }
  portal->retry();
  return G_SOURCE_REMOVE;
}

void UnreachablePortal::retry() {
  cancel_retry();
  if (failed_uri_.empty()) return;
  // The shell's page stands at the failed address. When the view is somewhere else, the user
  // went on, and nothing is to be tried again.
  if (g_strcmp0(webkit_web_view_get_uri(view_), failed_uri_.c_str()) != 0) {
    phase_ = Phase::kReachable;
    failed_uri_.clear();
    backoff_.reset();
    return;
  }
  // Loaded afresh, never reloaded: the address is asked for with GET, so a form whose sending
  // failed is not sent again.
  webkit_web_view_load_uri(view_, failed_uri_.c_str());
}

void UnreachablePortal::cancel_retry() {
  if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
}

}  // namespace host::gtk
