#pragma once

#include <windows.h>

#include <utility>

namespace host::win32 {

// The one owner of a native handle: move-only, released exactly once by `Traits::close`.
// `Traits::invalid()` is the value that owns nothing (NULL for most handles, INVALID_HANDLE_VALUE
// for files).
template <class Traits>
class UniqueHandle {
 public:
  using Native = typename Traits::Native;

  UniqueHandle() = default;
  explicit UniqueHandle(Native handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Native get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::invalid(); }

  // Gives up ownership without releasing the handle.
  Native release() { return std::exchange(handle_, Traits::invalid()); }

  // Releases the held handle, if any, and takes `handle`.
  void reset(Native handle = Traits::invalid()) {
    Native old = std::exchange(handle_, handle);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  Native handle_ = Traits::invalid();
};

struct KernelHandleTraits {
  using Native = HANDLE;
  static Native invalid() { return nullptr; }
  static void close(Native handle) { ::CloseHandle(handle); }
};
struct WindowHandleTraits {
  using Native = HWND;
  static Native invalid() { return nullptr; }
  static void close(Native handle) { ::DestroyWindow(handle); }
};
struct IconHandleTraits {
  using Native = HICON;
  static Native invalid() { return nullptr; }
  static void close(Native handle) { ::DestroyIcon(handle); }
};
struct BitmapHandleTraits {
  using Native = HBITMAP;
  static Native invalid() { return nullptr; }
  static void close(Native handle) { ::DeleteObject(handle); }
};
struct ModuleHandleTraits {
  using Native = HMODULE;
  static Native invalid() { return nullptr; }
  static void close(Native handle) { ::FreeLibrary(handle); }
};
struct RegistryKeyTraits {
  using Native = HKEY;
  static Native invalid() { return nullptr; }
  static void close(Native handle) { ::RegCloseKey(handle); }
};

// A thread, event or other kernel object from CreateThread and the like.
using KernelHandle = UniqueHandle<KernelHandleTraits>;
// A window of our own; destroying the owner destroys the window.
using WindowHandle = UniqueHandle<WindowHandleTraits>;
// An icon made by CreateIconIndirect (not a shared icon loaded from resources).
using IconHandle = UniqueHandle<IconHandleTraits>;
using BitmapHandle = UniqueHandle<BitmapHandleTraits>;
// A module loaded with LoadLibrary; not for handles from GetModuleHandle, which own nothing.
using ModuleHandle = UniqueHandle<ModuleHandleTraits>;
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

}  // namespace host::win32
