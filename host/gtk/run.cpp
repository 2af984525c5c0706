#include <gtk/gtk.h>

#include "host/builder.h"
#include "sandbox.h"
#include "shell.h"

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
  HOST_TRY(sandbox, gtk::prepare_sandbox());
  HOST_TRY(key, draw_request_key());
  gtk::Shell shell(std::move(plugins_), std::move(description), sandbox, std::move(key));
  if (auto result = shell.initialize_plugins(); !result) return result.error();
  return shell.run(setup_);
}

}  // namespace host
