/*
 * Turns three termination signals into event-loop callbacks, so the stop function runs as ordinary
 * code, not inside a signal handler.
 */
#include "stop_signals.h"

#include <glib-unix.h>

#include <csignal>

#include "host/log.h"

namespace host::gtk {

StopSignals::StopSignals(std::function<void()> stop) : stop_(std::move(stop)) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sources_.push_back(g_unix_signal_add(signal, &on_signal, this));
  }
}

StopSignals::~StopSignals() {
  for (guint source : sources_) g_source_remove(source);
}

gboolean StopSignals::on_signal(gpointer self) {
  host::log(LogLevel::kInfo, "asked to stop; ending");
  static_cast<StopSignals*>(self)->stop_();
  // The source stays installed, so a second signal calls the stop function again.
  return G_SOURCE_CONTINUE;
}

}  // namespace host::gtk
