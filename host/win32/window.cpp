#include "window.h"

#include <algorithm>
#include <utility>

#include "host/placement.h"
#include "icon.h"
#include "text.h"

namespace host::win32 {
namespace {

HINSTANCE this_module() { return ::GetModuleHandleW(nullptr); }

// The window styles the definition's behaviour and appearance flags ask for.
DWORD style_for(const WindowDefinition& definition) {
  DWORD style = definition.decorated ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU;
  if (!definition.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!definition.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!definition.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  return style | WS_CLIPCHILDREN;
}

DWORD ex_style_for(const WindowDefinition& definition) {
  DWORD ex_style = WS_EX_APPWINDOW;
  if (definition.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (!definition.focusable) ex_style |= WS_EX_NOACTIVATE;
  return ex_style;
}

// The work area (the screen less the taskbar and docked bars) of the primary monitor.
RECT primary_work_area() {
  RECT area{0, 0, 0, 0};
  HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (primary && ::GetMonitorInfoW(primary, &info)) return info.rcWork;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

}  // namespace

RECT centred_frame(const Dpi& dpis, const WindowDefinition& definition, DWORD style, DWORD ex_style,
                   RECT work, UINT dpi) {
  const PixelSize wanted{to_physical(definition.width, dpi), to_physical(definition.height, dpi)};
  const PixelSize minimum{to_physical(definition.min_width.value_or(0), dpi),
                          to_physical(definition.min_height.value_or(0), dpi)};
  // The frame around a client rectangle at the origin reaches into negative coordinates on the
  // left and top.
  const RECT frame =
      dpis.frame_for_client(RECT{0, 0, wanted.width, wanted.height}, style, ex_style, dpi);
  const FrameExtents extents{-frame.left, frame.right - wanted.width, -frame.top,
                             frame.bottom - wanted.height};
  const Placement placement =
      fit_to_work_area({work.left, work.top, work.right - work.left, work.bottom - work.top},
                       extents, wanted, minimum);
  return RECT{placement.frame_x, placement.frame_y,
              placement.frame_x + extents.left + placement.client.width + extents.right,
              placement.frame_y + extents.top + placement.client.height + extents.bottom};
}

Result<WindowClass> WindowClass::register_class(std::wstring name) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &Window::window_proc;
  window_class.hInstance = this_module();
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  if (!::RegisterClassExW(&window_class)) {
    return Error{"cannot register the window class: " + describe_error(::GetLastError())};
  }
  return WindowClass(std::move(name));
}

WindowClass::WindowClass(WindowClass&& other) noexcept : name_(std::move(other.name_)) {
  other.name_.clear();
}

WindowClass::~WindowClass() {
  if (!name_.empty()) ::UnregisterClassW(name_.c_str(), this_module());
}

Window::Window(const Dpi& dpi, const WindowDefinition& definition, ClosedCallback on_closed)
    : dpi_(dpi),
      definition_(definition),
      on_closed_(std::move(on_closed)),
      style_(style_for(definition)),
      ex_style_(ex_style_for(definition)) {}

Window::~Window() {
  // Destroying the window from here must not call back into this half-destroyed object.
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_.get(), GWLP_USERDATA, 0);
    hwnd_.reset();
  }
}

Result<std::unique_ptr<Window>> Window::create(const WindowClass& window_class, const Dpi& dpi,
                                               const WindowDefinition& definition,
                                               const RgbaImage* icon, ClosedCallback on_closed) {
  std::unique_ptr<Window> window(new Window(dpi, definition, std::move(on_closed)));
  // The window opens on the primary monitor, so that it takes that monitor's DPI from the
  // start; its real size and place follow once that DPI is known.
  const RECT work = primary_work_area();
  HWND hwnd = ::CreateWindowExW(window->ex_style_, window_class.name().c_str(),
                                widen(definition.title).c_str(), window->style_, work.left,
                                work.top, 1, 1, nullptr, nullptr, this_module(), window.get());
  if (!hwnd) return Error{"cannot create the window: " + describe_error(::GetLastError())};
  // WM_NCCREATE has already stored the window in `hwnd_`.

  if (!definition.closable) {
    ::EnableMenuItem(::GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (icon) {
    HOST_TRY(small_icon, make_icon(*icon));
    window->small_icon_ = std::move(small_icon);
    ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(window->small_icon_.get()));
  }
  window->place_initially();
  return window;
}

SIZE Window::frame_size(double width, double height) const {
  const UINT dpi = dpi_.for_window(hwnd_.get());
  RECT client{0, 0, to_physical(width, dpi), to_physical(height, dpi)};
  RECT frame = dpi_.frame_for_client(client, style_, ex_style_, dpi);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void Window::place_initially() {
  const RECT work = primary_work_area();
  if (definition_.centered) {
    // The frame, not only the client area, sits in the middle of the work area, and on a small
    // work area the window shrinks so that its title bar stays on the screen.
    const RECT frame =
        centred_frame(dpi_, definition_, style_, ex_style_, work, dpi_.for_window(hwnd_.get()));
    ::SetWindowPos(hwnd_.get(), nullptr, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  const SIZE frame = frame_size(definition_.width, definition_.height);
  int x = work.left;
  int y = work.top;
  if (definition_.x && definition_.y) {
    const UINT dpi = dpi_.for_window(hwnd_.get());
    x = to_physical(*definition_.x, dpi);
    y = to_physical(*definition_.y, dpi);
  }
  ::SetWindowPos(hwnd_.get(), nullptr, x, y, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::show_as_defined() {
  if (!hwnd_ || !definition_.visible) return;
  int command = SW_SHOWNORMAL;
  if (definition_.maximized) {
    command = SW_SHOWMAXIMIZED;
  } else if (!definition_.focused || !definition_.focusable) {
    command = SW_SHOWNOACTIVATE;
  }
  ::ShowWindow(hwnd_.get(), command);
  ::UpdateWindow(hwnd_.get());
  if (definition_.focused && definition_.focusable) ::SetForegroundWindow(hwnd_.get());
}

LRESULT CALLBACK Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<Window*>(create->lpCreateParams);
    window->hwnd_.reset(hwnd);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return window->handle_message(hwnd, message, wparam, lparam);
}

LRESULT Window::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The limits are client sizes in logical pixels; the system wants frame sizes in
      // physical pixels at the window's current DPI.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      if (definition_.min_width || definition_.min_height) {
        const SIZE min =
            frame_size(definition_.min_width.value_or(0), definition_.min_height.value_or(0));
        if (definition_.min_width) limits->ptMinTrackSize.x = min.cx;
        if (definition_.min_height) limits->ptMinTrackSize.y = min.cy;
      }
      if (definition_.max_width || definition_.max_height) {
        const SIZE max =
            frame_size(definition_.max_width.value_or(0), definition_.max_height.value_or(0));
        if (definition_.max_width) limits->ptMaxTrackSize.x = max.cx;
        if (definition_.max_height) limits->ptMaxTrackSize.y = max.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor with another scale: take the size and place the system suggests,
      // which keeps the same logical size.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (on_resized_) on_resized_();
      break;
    case WM_CLOSE:
      if (!definition_.closable) return 0;
      break;
    case WM_NCDESTROY: {
      // The system has destroyed the window; the owner must not destroy it again.
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_.release();
      const LRESULT result = ::DefWindowProcW(hwnd, message, wparam, lparam);
      // The callback may destroy this object: it runs from a local, and nothing of the object
      // is touched after it.
      if (ClosedCallback closed = std::exchange(on_closed_, nullptr)) closed();
      return result;
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace host::win32
