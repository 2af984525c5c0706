#include "host/backend.h"
#include "host/builder.h"
#include "host/log.h"

namespace host {

Result<int> Builder::run(ApplicationDescription description) && {
  log_startup_step("the shell starts");
  std::unique_ptr<Backend> backend = make_backend();
  if (auto prepared = backend->prepare(description.config); !prepared) return prepared.error();
  // One copy per user: a second start hands over to the running copy and ends.
  HOST_TRY(role, backend->claim_instance(description.config));
  if (role == InstanceRole::kAnotherRuns) return kAnotherRunsStatus;
  log_startup_step("this is the only copy");
  HOST_TRY(key, draw_request_key());
  HOST_TRY(shell, backend->make_shell(std::move(plugins_), std::move(description), std::move(key)));
  if (auto initialized = shell->initialize_plugins(); !initialized) return initialized.error();
  return backend->run(*shell, setup_);
}

}  // namespace host
