#include "host/builder.h"
#include "shell.h"
#include "single_instance.h"

namespace host {

Result<int> Builder::run(ApplicationDescription description) && {
  // One copy per user: a second start hands over to the running copy and ends.
  const std::wstring class_name = L"KorVaneHostWindow";
  auto instance = win32::InstanceClaim::claim(description.config, class_name);
  if (instance->role() == InstanceRole::kAnotherRuns) return kAnotherRunsStatus;
  const UINT another_start = win32::another_start_message(description.config.identifier);
  HOST_TRY(window_class, win32::WindowClass::register_class(class_name));
  HOST_TRY(key, draw_request_key());
  win32::Shell shell(std::move(plugins_), std::move(description), std::move(key),
                     std::move(window_class));
  shell.prepare_process();
  shell.set_another_start_message(another_start);
  if (auto result = shell.initialize_plugins(); !result) return result.error();
  return shell.run(setup_);
}

}  // namespace host
