#pragma once

#include <windows.h>

namespace host::win32 {

// The system's DPI functions, looked up at run time: the newest of them exist only on recent
// Windows 10 versions, and an executable that imported them would not start on older systems.
class Dpi {
 public:
  // Looks the functions up once; the shell keeps the result for its whole life.
  Dpi();

  // Makes the process aware of each monitor's DPI, so windows are sized in physical pixels by
  // the program rather than stretched by the system. Uses the best mechanism the system has.
  void enable_per_monitor_awareness() const;

  // The DPI of the monitor `window` is on (96 at 100 % scaling).
  UINT for_window(HWND window) const;

  // The outer frame rectangle for the client rectangle `client` of a window with these styles
  // at `dpi`.
  RECT frame_for_client(RECT client, DWORD style, DWORD ex_style, UINT dpi) const;

 private:
  using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

  SetProcessDpiAwarenessContextFn set_awareness_context_ = nullptr;
  GetDpiForWindowFn dpi_for_window_ = nullptr;
  AdjustWindowRectExForDpiFn adjust_for_dpi_ = nullptr;
};

// `logical` device-independent pixels at `dpi`, rounded to whole physical pixels.
int to_physical(double logical, UINT dpi);

}  // namespace host::win32
