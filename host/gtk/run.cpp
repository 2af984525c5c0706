#include <gtk/gtk.h>

#include <optional>

#include "close_requests.h"
#include "host/backend.h"
#include "host/log.h"
#include "sandbox.h"
#include "shell.h"
#include "single_instance.h"
#include "stop_signals.h"

namespace host {
namespace gtk {
namespace {

// Desktops match a window to the installed desktop entry, which is named after the application
// identifier, by the program's name: it becomes the X11 window class and the Wayland
// application id. GTK reads it when it opens the display.
void set_application_identity(const Configuration& config) {
  g_set_prgname(config.identifier.c_str());
  if (config.product_name) g_set_application_name(config.product_name->c_str());
}

// The GTK backend's part of the start.
class GtkBackend final : public Backend {
 public:
  Result<void> prepare(const Configuration& config) override {
    // The sandbox's trial run goes on while GTK opens the display.
    sandbox_check_.emplace();
    set_application_identity(config);
    if (!gtk_init_check(nullptr, nullptr)) {
      return Error{"failed to initialize GTK: no display could be opened"};
    }
    // GTK derives the window class from the program name with a capital first letter while it
    // initialises; the desktop entry names the class exactly as the identifier is written.
    gdk_set_program_class(config.identifier.c_str());
    let_close_requests_through_dialogs();
    log_startup_step("GTK is ready");
    return Result<void>::success();
  }

  Result<InstanceRole> claim_instance(const Configuration& config) override {
    HOST_TRY(instance, InstanceClaim::claim(config, web_data_dir(config.identifier)));
    instance_ = std::move(instance);
    return instance_->role();
  }

  Result<ShellCore*> make_shell(std::vector<std::unique_ptr<Plugin>> plugins,
                                ApplicationDescription description, RequestKey key) override {
    HOST_TRY(sandbox, sandbox_check_->decide());
    log_startup_step("the sandbox is checked");
    shell_ = std::make_unique<Shell>(std::move(plugins), std::move(description), sandbox,
                                     std::move(key));
    log_startup_step("the web context is made");
    instance_->on_another_start([shell = shell_.get()] { shell->another_start(); });
    return shell_.get();
  }

  int run(ShellCore&, SetupHook hook) override {
    // Logout, shutdown and Ctrl+C end the program the way closing its window does.
    const StopSignals stop_signals([shell = shell_.get()] { shell->request_exit(kExitSuccess); });
    const int status = shell_->run(hook);
    instance_->step_down();
    shell_->finish();
    return status;
  }

 private:
  std::optional<SandboxCheck> sandbox_check_;
  std::unique_ptr<InstanceClaim> instance_;
  std::unique_ptr<Shell> shell_;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace host
