#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "dpi.h"
#include "handle.h"
#include "host/description.h"
#include "host/icon.h"
#include "host/result.h"

namespace host::win32 {

// The registered class of the shell's windows; unregistered when the owner goes.
class WindowClass {
 public:
  // Registers the class under `name` for this module.
  [[nodiscard]] static Result<WindowClass> register_class(std::wstring name);
  WindowClass(WindowClass&& other) noexcept;
  WindowClass& operator=(WindowClass&&) = delete;
  WindowClass(const WindowClass&) = delete;
  ~WindowClass();

  const std::wstring& name() const { return name_; }

 private:
  explicit WindowClass(std::wstring name) : name_(std::move(name)) {}
  std::wstring name_;  // Empty once moved from.
};

// The first frame rectangle of the centred window of `definition` on the work area `work` at
// `dpi`, with a frame of `style` and `ex_style`, in device pixels: the wanted client size, or the
// largest that fits between it and the minimum, centred with its frame (the shared fitting rule).
[[nodiscard]] RECT centred_frame(const Dpi& dpis, const WindowDefinition& definition, DWORD style,
                                 DWORD ex_style, RECT work, UINT dpi);

// The settings of a window definition that Window applies, by the names non_default_settings
// gives. The list lives beside the code that applies them (window.cpp), so that the two change
// together; the Windows tests check that each of them changes the window.
inline constexpr std::string_view kAppliedWindowSettings[] = {
    "x",        "y",         "max_width", "max_height", "resizable", "maximizable",   "minimizable",
    "closable", "maximized", "visible",   "focused",    "focusable", "always_on_top", "decorated",
};

// One top-level window made from a window definition. Its client area holds the web view; the
// window keeps the definition's minimum and maximum client sizes at whatever DPI it is on.
class Window {
 public:
  // Called once the system has destroyed the window (the user closed it).
  using ClosedCallback = std::function<void()>;

  // Creates the window of `definition`, not yet shown: title, styles, client size at the DPI
  // of the monitor it opens on, position (centred on the primary monitor's work area, frame
  // included, when the definition asks for it) and `icon` as its small icon when given.
  [[nodiscard]] static Result<std::unique_ptr<Window>> create(const WindowClass& window_class,
                                                              const Dpi& dpi,
                                                              const WindowDefinition& definition,
                                                              const RgbaImage* icon,
                                                              ClosedCallback on_closed);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // The native window; null once the window is destroyed.
  HWND hwnd() const { return hwnd_.get(); }

  // Called after every change of the client area's size, to fit the web view to it.
  void set_resize_handler(std::function<void()> on_resized) { on_resized_ = std::move(on_resized); }

  // Shows the window as the definition asks (maximized or not, focused or not), or leaves it
  // hidden when the definition says it is not visible at start.
  void show_as_defined();

 private:
  // The class registers the window procedure.
  friend class WindowClass;

  Window(const Dpi& dpi, const WindowDefinition& definition, ClosedCallback on_closed);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // The outer frame size for a client area of `width` x `height` logical pixels.
  SIZE frame_size(double width, double height) const;
  void place_initially();

  const Dpi& dpi_;
  const WindowDefinition definition_;
  ClosedCallback on_closed_;
  std::function<void()> on_resized_;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  // The icon outlives the window that shows it: members are destroyed in reverse order.
  IconHandle small_icon_;
  WindowHandle hwnd_;
};

}  // namespace host::win32
