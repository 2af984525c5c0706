#include <gtk/gtk.h>

#include "host/builder.h"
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
  set_application_identity(description.config);
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"failed to initialize GTK: no display could be opened"};
  }
  // GTK derives the window class from the program name with a capital first letter while it
  // initialises; the desktop entry names the class exactly as the identifier is written.
  gdk_set_program_class(description.config.identifier.c_str());
  // One copy per user: a second start hands over to the running copy and ends.
  auto instance = gtk::InstanceClaim::claim(description.config,
                                            gtk::web_data_dir(description.config.identifier));
  if (instance->role() == InstanceRole::kAnotherRuns) return kAnotherRunsStatus;
  HOST_TRY(sandbox, gtk::prepare_sandbox());
  HOST_TRY(key, draw_request_key());
  gtk::Shell shell(std::move(plugins_), std::move(description), sandbox, std::move(key));
  if (auto result = shell.initialize_plugins(); !result) return result.error();
  instance->on_another_start([&shell] { shell.another_start(); });
  // Logout, shutdown and Ctrl+C end the program the way closing its window does.
  const gtk::StopSignals stop_signals([&shell] { shell.request_exit(kExitSuccess); });
  const int status = shell.run(setup_);
  instance->on_another_start(nullptr);
  return status;
}

}  // namespace host
