#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "gobject_ptr.h"

namespace host::gtk {

// The engine writes what it keeps in its disk cache a while after it received it (it gathers
// the writes and starts them about a second after the first), in its network process, which
// ends with the program. A program that ended right after a page loaded would lose what the
// next start needs from the cache and fetch it all again. This notes when the web views last
// received anything from the network, and lets the program, its windows already gone, wait
// until the engine has had the time to write it.
class CacheWrites {
 public:
  // How long after the last network activity the engine's writes are taken to be done: its
  // delay before writing, and time for the writing itself.
  static constexpr gint64 kWriteTimeMicroseconds = 2 * G_USEC_PER_SEC;

  CacheWrites();

  // Follows the network loads of `view`, for as long as the returned connection lives.
  [[nodiscard]] SignalConnection follow(WebKitWebView* view);

  // Runs the main loop until the engine has had the time to write what the last loads gave
  // it; returns at once when that time has passed already.
  void wait_for_writes();

 private:
  struct Activity {
    gint64 last = 0;  // Monotonic time of the last load's start or end, in microseconds.
    void touch() { last = g_get_monotonic_time(); }
  };

  static void on_resource_started(WebKitWebView* view, WebKitWebResource* resource,
                                  WebKitURIRequest* request, gpointer self);

  // Shared with the handlers on each resource, which may outlive this object.
  std::shared_ptr<Activity> activity_;
};

}  // namespace host::gtk
