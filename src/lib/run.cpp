/*
 * Starts the program: equips a builder with the shell plugin and the start-up hook, has the
 * description built on a second thread, then gives it to the builder to run. A failure at either
 * stage is reported and becomes the fatal exit status.
 */
#include "lib/run.h"

#include <optional>

#include "host/builder.h"
#include "host/log.h"
#include "host/thread.h"
#include "lib/description.h"
#include "lib/fatal.h"
#include "lib/startup_hook.h"
#include "shell/shell_plugin.h"

namespace korvane {
namespace {

// The thread failure message in run() names this size as 8MiB, so change both together.
constexpr std::size_t kDescriptionStackBytes = 8 * 1024 * 1024;
constexpr std::string_view kDescriptionThreadName = "app-description";

// Builds the description on its own thread. The one-slot cell stays empty when building failed;
// the error is that of a thread that could not be started.
host::Result<std::optional<host::ApplicationDescription>> build_on_description_thread() {
  // Written by the thread through a reference and read straight after the call, so this relies on
  // run_on_thread() returning only once the thread is done.
  std::optional<host::ApplicationDescription> cell;
  auto started = host::run_on_thread(kDescriptionStackBytes, kDescriptionThreadName, [&cell] {
    auto built = build_description();
    if (!built) {
      // The cause is reported here because an empty cell cannot carry it; run() then adds its
      // general line.
      report("failed to build the application description", &built.error());
      return;
    }
    cell = std::move(built).value();
  });
  if (!started) return started.error();
  return cell;
}

}  // namespace

int run() {
  host::log_startup_step("the program starts");
  auto builder = host::Builder::with_defaults();
  builder.add_plugin(shell::make_shell_plugin());
  builder.set_setup(&startup_hook);

  auto description = build_on_description_thread();
  if (!description) {
    report("unable to create thread with 8MiB stack", &description.error());
    return host::kExitFatal;
  }
  if (!description->has_value()) {
    report("the application description failed during creation");
    return host::kExitFatal;
  }

  host::log_startup_step("the application description is built");
  auto status = std::move(builder).run(std::move(**description));
  if (!status) {
    report("error while running Kor Vane Business desktop", &status.error());
    return host::kExitFatal;
  }
  return *status;
}

}  // namespace korvane
