#pragma once

#include <glib.h>

#include <functional>
#include <vector>

namespace host::gtk {

// Ends the program the ordinary way when the system asks it to stop: SIGTERM (logout,
// shutdown), SIGINT (Ctrl+C in a terminal) and SIGHUP (its terminal went away). Instead of dying
// by the signal, the program leaves its event loop and returns through the same path as when
// its window is closed, so it ends with 0 and its web data (cookies, local storage) is written.
class StopSignals {
 public:
  // Calls `stop` on the event-loop thread whenever one of the signals arrives.
  explicit StopSignals(std::function<void()> stop);
  // Gives the signals their default meaning back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static gboolean on_signal(gpointer self);

  std::function<void()> stop_;
  std::vector<guint> sources_;
};

}  // namespace host::gtk
