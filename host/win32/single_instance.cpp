#include "single_instance.h"

#include "text.h"

namespace host::win32 {
namespace {

// How long a later start looks for the running copy's window: that copy may itself be starting
// and not have its window yet.
constexpr int kWindowSearchAttempts = 30;
constexpr DWORD kWindowSearchPauseMs = 100;

}  // namespace

UINT another_start_message(const std::string& identifier) {
  return ::RegisterWindowMessageW(widen(identifier + ":another-start").c_str());
}

std::unique_ptr<InstanceClaim> InstanceClaim::claim(const Configuration& config,
                                                    const std::wstring& window_class) {
  std::unique_ptr<InstanceClaim> claim(new InstanceClaim());
  // "Local\" keeps the name to the user's session, where the user's web data folders are in use.
  const std::wstring name = L"Local\\" + widen(config.identifier);
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD created = ::GetLastError();
  claim->mutex_.reset(mutex);
  if (!claim->mutex_ || created != ERROR_ALREADY_EXISTS) return claim;

  claim->role_ = InstanceRole::kAnotherRuns;
  const UINT message = another_start_message(config.identifier);
  for (int attempt = 0; attempt < kWindowSearchAttempts; ++attempt) {
    if (HWND window = ::FindWindowExW(nullptr, nullptr, window_class.c_str(), nullptr)) {
      // This start came from the user, so it may hand the foreground on to the running copy.
      DWORD process = 0;
      ::GetWindowThreadProcessId(window, &process);
      if (process) ::AllowSetForegroundWindow(process);
      ::PostMessageW(window, message, 0, 0);
      break;
    }
    ::Sleep(kWindowSearchPauseMs);
  }
  return claim;
}

}  // namespace host::win32
