#include <gtk/gtk.h>

#include <memory>

#include "host/builder.h"
#include "sandbox.h"
#include "setup_failure.h"
#include "shell.h"

namespace host {
namespace {

struct Startup {
  gtk::Shell* shell;
  SetupHook hook;
};

// Runs once the event loop is ready: the start-up windows, then the application's hook.
gboolean on_loop_ready(gpointer data) {
  auto* startup = static_cast<Startup*>(data);
  if (auto created = startup->shell->create_startup_windows(); !created) {
    exit_after_failed_setup(created.error());
  }
  if (auto result = startup->hook(*startup->shell); !result) {
    exit_after_failed_setup(result.error());
  }
  return G_SOURCE_REMOVE;
}

// Desktops match a window to the installed desktop entry, which is named after the application
// identifier, by the program's name: it becomes the X11 window class and the Wayland
// application id. GTK reads it when it opens the display.
void set_application_identity(const Configuration& config) {
  g_set_prgname(config.identifier.c_str());
  if (config.product_name) g_set_application_name(config.product_name->c_str());
}

}  // namespace

Result<void> Builder::run(ApplicationDescription description) && {
  set_application_identity(description.config);
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"failed to initialize GTK: no display could be opened"};
  }
  // GTK derives the window class from the program name with a capital first letter while it
  // initialises; the desktop entry names the class exactly as the identifier is written.
  gdk_set_program_class(description.config.identifier.c_str());
  HOST_TRY(sandbox, gtk::prepare_sandbox());
  HOST_TRY(key, gtk::draw_request_key());
  auto shell = std::make_unique<gtk::Shell>(std::move(plugins_), std::move(description), sandbox,
                                            std::move(key));
  if (auto result = shell->initialize_plugins(); !result) return result.error();

  Startup startup{shell.get(), setup_};
  g_idle_add_full(G_PRIORITY_DEFAULT, &on_loop_ready, &startup, nullptr);
  gtk_main();
  return Result<void>::success();
}

}  // namespace host
