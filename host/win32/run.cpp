#include <cstdlib>
#include <memory>

#include "host/builder.h"
#include "setup_failure.h"
#include "shell.h"

namespace host {

Result<void> Builder::run(ApplicationDescription description) && {
  HOST_TRY(window_class, win32::WindowClass::register_class(L"KorVaneHostWindow"));
  auto shell = std::make_unique<win32::Shell>(std::move(plugins_), std::move(description),
                                              std::move(window_class));
  shell->prepare_process();
  if (auto result = shell->initialize_plugins(); !result) return result.error();

  // The event loop is ready as soon as the thread has a message queue, which the first window
  // gives it: the start-up windows, then the application's hook, then the loop.
  if (auto created = shell->create_startup_windows(); !created) {
    exit_after_failed_setup(created.error());
  }
  if (auto result = setup_(*shell); !result) exit_after_failed_setup(result.error());

  const int status = shell->run_event_loop();
  shell.reset();
  // Closing the last window ends the process with the status of its exit request; the
  // ordinary exit, status 0, returns to the caller, whose return ends the process with it.
  if (status != 0) std::exit(status);
  return Result<void>::success();
}

}  // namespace host
