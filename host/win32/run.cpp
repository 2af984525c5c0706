#include "host/builder.h"
#include "shell.h"

namespace host {

Result<int> Builder::run(ApplicationDescription description) && {
  HOST_TRY(window_class, win32::WindowClass::register_class(L"KorVaneHostWindow"));
  HOST_TRY(key, draw_request_key());
  win32::Shell shell(std::move(plugins_), std::move(description), std::move(key),
                     std::move(window_class));
  shell.prepare_process();
  if (auto result = shell.initialize_plugins(); !result) return result.error();
  return shell.run(setup_);
}

}  // namespace host
