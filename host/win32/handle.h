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

// Traits for a handle type whose empty value is NULL and which `Close` releases.
template <class Handle, auto Close>
struct NullHandleTraits {
  using Native = Handle;
  static Native invalid() { return nullptr; }
  static void close(Native handle) { Close(handle); }
};

// The screen's device context is given back with ReleaseDC, which also names the window.
struct ScreenDcTraits {
  using Native = HDC;
  static Native invalid() { return nullptr; }
  static void close(Native dc) { ::ReleaseDC(nullptr, dc); }
};

// A thread, event or other kernel object from CreateThread and the like.
using KernelHandle = UniqueHandle<NullHandleTraits<HANDLE, &::CloseHandle>>;
// A window of our own; destroying the owner destroys the window.
using WindowHandle = UniqueHandle<NullHandleTraits<HWND, &::DestroyWindow>>;
// An icon made by CreateIconIndirect (not a shared icon loaded from resources).
using IconHandle = UniqueHandle<NullHandleTraits<HICON, &::DestroyIcon>>;
using BitmapHandle = UniqueHandle<NullHandleTraits<HBITMAP, &::DeleteObject>>;
// A module loaded with LoadLibrary; not for handles from GetModuleHandle, which own nothing.
using ModuleHandle = UniqueHandle<NullHandleTraits<HMODULE, &::FreeLibrary>>;
using RegistryKey = UniqueHandle<NullHandleTraits<HKEY, &::RegCloseKey>>;
// The device context of the whole screen, from GetDC(nullptr).
using ScreenDc = UniqueHandle<ScreenDcTraits>;

}  // namespace host::win32
