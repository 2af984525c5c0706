/*
 * Picks the window that the running copy raises when the program is started a second time, and
 * raises it. The message functions word the cases in which a start ends with an explanation
 * instead.
 */
#include "host/single_instance.h"

namespace host {

// The first match in configuration order counts: if `a` is not created at start-up but `b` and `c`
// are, the result is `b`.
std::optional<Label> window_for_another_start(const Configuration& config) {
  for (const auto& definition : config.windows) {
    if (definition.create_at_startup) return definition.label;
  }
  return std::nullopt;
}

// The label leads to a web view and that to its window. Either may be missing, for instance after
// the user closed that window, and then nothing is raised, even if other windows are open.
void present_after_another_start(AppHandle& app, const Configuration& config) {
  auto label = window_for_another_start(config);
  if (!label) return;
  auto webview = app.find_webview(*label);
  if (!webview) return;
  auto window = app.window_of(*webview);
  if (!window) return;
  // Failing to raise a window is nothing to report to anyone: the second start has ended.
  (void)app.present(*window);
}

std::string already_running_message(std::string_view product, std::string_view lock_path) {
  return std::string(product) + " is already running for this user (it holds " +
         std::string(lock_path) +
         "), but it cannot be asked to show its window: there is no session bus, or it runs in "
         "another session. Switch to its window instead; this start ends.";
}

std::string not_answering_message(std::string_view product, std::string_view lock_path) {
  return std::string(product) + " is already running for this user (it holds " +
         std::string(lock_path) +
         "), but it does not answer: it may be stopped or hanging. End that copy (or let it go "
         "on), then start again; this start ends.";
}

// `kind` begins a clause, so it needs its article: `a directory` gives "a directory is in its
// place".
std::string lock_in_the_way_message(std::string_view lock_path, std::string_view kind) {
  return "cannot take the lock " + std::string(lock_path) + ": " + std::string(kind) +
         " is in its place, where a regular file is kept. Remove it, then start again.";
}

}  // namespace host
