#pragma once

#include <memory>
#include <vector>

#include "host/bridge.h"
#include "host/builder.h"
#include "host/description.h"
#include "host/plugin.h"
#include "host/result.h"
#include "host/shell_core.h"
#include "host/single_instance.h"

namespace host {

// A platform backend as the program's start (Builder::run, in the core) uses it. The core keeps
// the order of the steps, draws the request key and initialises the plugins; the backend carries
// out each step on its platform. Every call comes from the thread that runs the program.
class Backend {
 public:
  virtual ~Backend() = default;

  // Readies the platform for the program of `config` (the display, the process's settings);
  // an error keeps the program from starting.
  [[nodiscard]] virtual Result<void> prepare(const Configuration& config) = 0;
  // Claims the one copy per user. kAnotherRuns when another copy runs and was handed the start;
  // an error when the claim cannot be made safely, which keeps the program from starting.
  [[nodiscard]] virtual Result<InstanceRole> claim_instance(const Configuration& config) = 0;
  // Makes the shell, which the backend owns until it is destroyed, and lets the running copy hear
  // of another start.
  [[nodiscard]] virtual Result<ShellCore*> make_shell(std::vector<std::unique_ptr<Plugin>> plugins,
                                                      ApplicationDescription description,
                                                      RequestKey key) = 0;
  // Runs the shell made by make_shell until it ends, with whatever the platform keeps around the
  // event loop, and returns the exit status.
  [[nodiscard]] virtual int run(ShellCore& shell, SetupHook hook) = 0;
};

// The backend this build is for; each platform backend defines it.
[[nodiscard]] std::unique_ptr<Backend> make_backend();

}  // namespace host
