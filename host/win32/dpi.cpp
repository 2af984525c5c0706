#include "dpi.h"

#include <cmath>

#include "handle.h"
#include "text.h"

namespace host::win32 {
namespace {

constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

// The value of DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, which older SDK headers lack.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
// PROCESS_PER_MONITOR_DPI_AWARE of the Windows 8.1 mechanism.
constexpr int kProcessPerMonitorDpiAware = 2;

// The DPI of the whole screen, which every window has when the process is not per-monitor
// aware or the system predates per-window DPI.
UINT system_dpi() {
  const ScreenDc screen(::GetDC(nullptr));
  if (!screen) return kDefaultDpi;
  const int dpi = ::GetDeviceCaps(screen.get(), LOGPIXELSX);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

}  // namespace

Dpi::Dpi()
    : set_awareness_context_(find_system_function<SetProcessDpiAwarenessContextFn>(
          L"user32.dll", "SetProcessDpiAwarenessContext")),
      dpi_for_window_(find_system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow")),
      adjust_for_dpi_(find_system_function<AdjustWindowRectExForDpiFn>(
          L"user32.dll", "AdjustWindowRectExForDpi")) {}

void Dpi::enable_per_monitor_awareness() const {
  // Windows 10 1703 and later: per-monitor awareness that also scales the frame and dialogs.
  if (set_awareness_context_ && set_awareness_context_(kPerMonitorAwareV2)) return;
  // Windows 8.1: per-monitor awareness from the shell-scaling library, which the program does
  // not import; it is loaded for this one call.
  using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
  ModuleHandle shcore(::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (shcore) {
    auto set_awareness = reinterpret_cast<SetProcessDpiAwarenessFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(shcore.get(), "SetProcessDpiAwareness")));
    if (set_awareness && SUCCEEDED(set_awareness(kProcessPerMonitorDpiAware))) return;
  }
  // Older systems: aware of the system DPI only.
  ::SetProcessDPIAware();
}

UINT Dpi::for_window(HWND window) const {
  if (dpi_for_window_) {
    if (UINT dpi = dpi_for_window_(window); dpi != 0) return dpi;
  }
  return system_dpi();
}

RECT Dpi::frame_for_client(RECT client, DWORD style, DWORD ex_style, UINT dpi) const {
  RECT frame = client;
  if (adjust_for_dpi_) {
    if (adjust_for_dpi_(&frame, style, FALSE, ex_style, dpi)) return frame;
    frame = client;
  }
  ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  return frame;
}

int to_physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / kDefaultDpi));
}

}  // namespace host::win32
