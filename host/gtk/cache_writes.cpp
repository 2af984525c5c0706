/*
 * Stamps one shared record whenever a followed view starts a resource load and when that load
 * finishes or fails. The wait then measures from the latest stamp, whichever view it came from,
 * and spins a nested main loop for what is left.
 */
#include "cache_writes.h"

#include <string>

#include "host/log.h"

namespace host::gtk {
CacheWrites::CacheWrites() : activity_(std::make_shared<Activity>()) {}

SignalConnection CacheWrites::follow(WebKitWebView* view) {
  // The handler gets a bare pointer to this object, so the connection must be dropped before the
  // object goes.
  return connect(view, "resource-load-started", &on_resource_started, this);
}

void CacheWrites::on_resource_started(WebKitWebView*, WebKitWebResource* resource,
                                      WebKitURIRequest*, gpointer self) {
  auto& activity = static_cast<CacheWrites*>(self)->activity_;
  activity->touch();
  // The end of the load is what the engine writes; the resource may outlive this object, so
  // each handler holds the activity record itself.
  using Held = std::shared_ptr<Activity>;
  // Runs once per handler as its closure goes away, so each connection needs its own
  // heap-allocated holder.
  auto release = [](gpointer data, GClosure*) { delete static_cast<Held*>(data); };
  g_signal_connect_data(resource, "finished", G_CALLBACK(+[](WebKitWebResource*, gpointer data) {
                          (*static_cast<Held*>(data))->touch();
                        }),
                        new Held(activity), release, GConnectFlags(0));
  g_signal_connect_data(resource, "failed",
                        G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer data) {
                          (*static_cast<Held*>(data))->touch();
                        }),
                        new Held(activity), release, GConnectFlags(0));
}

void CacheWrites::wait_for_writes() {
  if (activity_->last == 0) return;
  const gint64 remaining = activity_->last + kWriteTimeMicroseconds - g_get_monotonic_time();
  if (remaining <= 0) return;
  // Rounds up past the deadline: 500000 microseconds left gives 501 ms.
  const guint milliseconds = static_cast<guint>(remaining / 1000 + 1);
  log(LogLevel::kDebug,
      "waiting " + std::to_string(milliseconds) + " ms for the disk cache to be written");
  // Loads ending meanwhile still stamp the record but don't lengthen this wait.
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      milliseconds,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
}

}  // namespace host::gtk
