#include <gtk/gtk.h>

#include "close_requests.h"
#include "host/builder.h"
#include "host/log.h"
#include "sandbox.h"
#include "shell.h"
#include "single_instance.h"
#include "stop_signals.h"

namespace host {
namespace {

// Desktops match a window to the installed desktop entry, which is named after the application
// identifier, by the program's name: it becomes the X11 window class and the Wayland
// application id. GTK reads it when it opens the display.
void set_application_identity(const Configuration& config) {
  g_set_prgname(config.identifier.c_str());
  if (config.product_name) g_set_application_name(config.product_name->c_str());
}

}  // namespace

Result<int> Builder::run(ApplicationDescription description) && {
  log_startup_step("the shell starts");
  // The sandbox's trial run goes on while GTK opens the display.
  gtk::SandboxCheck sandbox_check;
  set_application_identity(description.config);
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"failed to initialize GTK: no display could be opened"};
  }
  // GTK derives the window class from the program name with a capital first letter while it
  // initialises; the desktop entry names the class exactly as the identifier is written.
  gdk_set_program_class(description.config.identifier.c_str());
  gtk::let_close_requests_through_dialogs();
  log_startup_step("GTK is ready");
  // One copy per user: a second start hands over to the running copy and ends.
  HOST_TRY(instance, gtk::InstanceClaim::claim(description.config,
                                               gtk::web_data_dir(description.config.identifier)));
  if (instance->role() == InstanceRole::kAnotherRuns) return kAnotherRunsStatus;
  log_startup_step("this is the only copy");
  HOST_TRY(sandbox, sandbox_check.decide());
  log_startup_step("the sandbox is checked");
  HOST_TRY(key, draw_request_key());
  gtk::Shell shell(std::move(plugins_), std::move(description), sandbox, std::move(key));
  log_startup_step("the web context is made");
  if (auto result = shell.initialize_plugins(); !result) return result.error();
  instance->on_another_start([&shell] { shell.another_start(); });
  // Logout, shutdown and Ctrl+C end the program the way closing its window does.
  const gtk::StopSignals stop_signals([&shell] { shell.request_exit(kExitSuccess); });
  const int status = shell.run(setup_);
  instance->step_down();
  shell.finish();
  return status;
}

}  // namespace host
