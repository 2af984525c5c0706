#pragma once

#include <memory>
#include <vector>

#include "host/app_handle.h"
#include "host/description.h"
#include "host/plugin.h"
#include "host/result.h"

namespace host {

// The exit statuses of the process: an ordinary exit, and every fatal stop at start-up.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFatal = 101;

// Called once, on the event-loop thread, when the loop is ready and the start-up windows exist.
// A plain function: it captures nothing.
using SetupHook = Result<void> (*)(AppHandle& app);

// The application being composed before it runs.
class Builder {
 public:
  // A builder with the shell's defaults: no plugins and a start-up hook that does nothing.
  static Builder with_defaults() { return Builder(); }

  void add_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  void set_setup(SetupHook hook) { setup_ = hook; }

  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  SetupHook setup() const { return setup_; }

  // Builds the application from `description` and runs its event loop on the calling thread.
  // Returns the exit status once the application has exited, or the error that kept it from
  // being built. Failures after the loop has started (a window that cannot be created, a failing
  // start-up hook) are reported by the shell itself ("Failed to setup app: ...") and give
  // kExitFatal.
  [[nodiscard]] Result<int> run(ApplicationDescription description) &&;

 private:
  Builder() = default;
  static Result<void> default_setup(AppHandle&) { return Result<void>::success(); }

  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_ = &default_setup;
};

}  // namespace host
