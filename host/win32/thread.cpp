#include "host/thread.h"

#include <windows.h>

#include <string>

#include "handle.h"
#include "text.h"

namespace host {
namespace {

struct ThreadStart {
  std::wstring name;
  std::function<void()> body;
};

// Windows 10 version 1607 and later name threads for debuggers and crash reports; older
// versions lack the function, and the thread then simply has no name.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

DWORD WINAPI thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  if (auto set_description = win32::find_system_function<SetThreadDescriptionFn>(
          L"kernel32.dll", "SetThreadDescription")) {
    set_description(::GetCurrentThread(), start->name.c_str());
  }
  start->body();
  return 0;
}

}  // namespace

Result<void> run_on_thread(std::size_t stack_bytes, std::string_view name,
                           std::function<void()> body) {
  ThreadStart start{win32::widen(name), std::move(body)};
  // The size is the stack's reservation, not its first commit, so the thread gets the whole
  // reserve it asks for however the executable's header sets the default.
  win32::KernelHandle thread(::CreateThread(nullptr, stack_bytes, &thread_main, &start,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return Error{win32::describe_error(::GetLastError())};
  if (::WaitForSingleObject(thread.get(), INFINITE) == WAIT_FAILED) {
    return Error{win32::describe_error(::GetLastError())};
  }
  return Result<void>::success();
}

}  // namespace host
