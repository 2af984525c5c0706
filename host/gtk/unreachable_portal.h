#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "host/log.h"
#include "host/log_throttle.h"
#include "host/retry_backoff.h"
#include "host/unreachable_page.h"

namespace host::gtk {

// The reason a failed load is shown the shell's own page for, or nothing when the failure is
// not the network's (a certificate that does not check out, a cancelled load, a refused
// address): those keep the engine's own handling. `offline` says whether the system's network
// monitor reports no network.
std::optional<NetworkFailure> network_failure_of(const GError* error, bool offline);

// When a page of a web view cannot be reached for a network reason, shows the shell's own page
// in its place (the portal's name, the address, the reason, a Try Again button) and tries the
// address again by itself: at once when the system's network monitor reports a change, and
// otherwise after a pause that grows from 2 s to a minute. A retry loads the address afresh, so
// a form that failed is not sent again. When the portal answers, its page shows.
class UnreachablePortal {
 public:
  // Watches `view`, which must outlive this object; `product` names the program on the page.
  UnreachablePortal(WebKitWebView* view, std::string product);
  // Removes the retry timer before the handlers go.
  ~UnreachablePortal();
  UnreachablePortal(const UnreachablePortal&) = delete;
  UnreachablePortal& operator=(const UnreachablePortal&) = delete;

 private:
  // Where the view stands with respect to a failed address.
  enum class Phase {
    kReachable,      // No failure to recover from.
    kPageRequested,  // The shell's page was asked for and has not begun to load.
    kPageLoading,    // The shell's page is loading.
    kShown,          // The shell's page shows; a retry is scheduled.
    kRetrying,       // A load of the address (a retry, Try Again, another page) is under way.
  };

  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean on_retry_due(gpointer self);

  void show_page(const std::string& uri, NetworkFailure failure);
  void schedule_retry();
  void retry();
  void cancel_retry();

  WebKitWebView* view_;
  std::string product_;
  RetryBackoff backoff_;
  // A portal that drops and answers in turn would otherwise write two lines for every turn,
  // without end: a few go into the log, the rest are counted.
  LogThrottle reachability_lines_{"portal reachability", 4, std::chrono::minutes(5)};
  void log_reachability(LogLevel level, const std::string& line);
  Phase phase_ = Phase::kReachable;
  std::string failed_uri_;
  NetworkFailure failure_ = NetworkFailure::kRefused;
  guint retry_source_ = 0;
  SignalConnection load_failed_;
  SignalConnection load_changed_;
  SignalConnection network_changed_;
};

}  // namespace host::gtk
