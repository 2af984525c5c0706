/*
 * Supplies the Windows backend, which claims the single running instance, builds the shell and
 * runs it. The claim and the shell share one window class name, so a later start's search finds
 * the window this copy made.
 */
#include "host/backend.h"
#include "shell.h"
#include "single_instance.h"

namespace host {
namespace win32 {
namespace {

// The window class of the program's windows, by which a later start also finds them.
constexpr wchar_t kClassName[] = L"KorVaneHostWindow";

// The Windows backend's part of the start.
class Win32Backend final : public Backend {
 public:
  Result<void> prepare(const Configuration&) override { return Result<void>::success(); }

  // When another copy runs, this can block for about 3 seconds (30 tries, 100 ms apart) while
  // looking for its window.
  Result<InstanceRole> claim_instance(const Configuration& config) override {
    instance_ = InstanceClaim::claim(config, kClassName);
    return instance_->role();
  }

  Result<ShellCore*> make_shell(std::vector<std::unique_ptr<Plugin>> plugins,
                                ApplicationDescription description, RequestKey key) override {
    // Taken before `description` is moved into the shell below, which would leave the identifier
    // unspecified.
    const UINT another_start = another_start_message(description.config.identifier);
    HOST_TRY(window_class, WindowClass::register_class(kClassName));
    shell_ = std::make_unique<Shell>(std::move(plugins), std::move(description), std::move(key),
                                     std::move(window_class));
    shell_->prepare_process();
    shell_->set_another_start_message(another_start);
    // The backend keeps ownership, so the pointer is valid only while the backend lives.
    return shell_.get();
  }

  int run(ShellCore& shell, SetupHook hook) override { return shell.run(hook); }

 private:
  std::unique_ptr<InstanceClaim> instance_;
  // Declared after the claim and so destroyed first: the windows are gone before the mutex is
  // released.
  std::unique_ptr<Shell> shell_;
};

}  // namespace
}  // namespace win32

std::unique_ptr<Backend> make_backend() { return std::make_unique<win32::Win32Backend>(); }

}  // namespace host
