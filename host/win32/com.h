#pragma once

#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/result.h"

namespace host::win32 {

// Every COM interface pointer has one owner that releases it.
using Microsoft::WRL::ComPtr;

// The calling thread's membership of a single-threaded COM apartment, for as long as the owner
// lives. The web view runtime calls back on the thread that joined, through its message loop.
class ComApartment {
 public:
  // Joins the apartment; fails when the thread already belongs to a multi-threaded one.
  [[nodiscard]] static Result<ComApartment> join();
  ComApartment(ComApartment&& other) noexcept : joined_(std::exchange(other.joined_, false)) {}
  ComApartment& operator=(ComApartment&&) = delete;
  ComApartment(const ComApartment&) = delete;
  ~ComApartment();

 private:
  ComApartment() : joined_(true) {}
  bool joined_;
};

// The text of a COM result for error reports: "description (0x8007....)".
std::string describe_hresult(HRESULT result);

// A string that a COM method allocated for its caller, freed with CoTaskMemFree.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { ::CoTaskMemFree(text_); }

  // The slot the method writes into; whatever was held before is freed.
  LPWSTR* put() {
    ::CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  // The text, or empty when the method gave none.
  std::wstring str() const { return text_ ? std::wstring(text_) : std::wstring(); }
  // The text in place, without a copy; valid while this owns it.
  std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  LPWSTR text_ = nullptr;
};

// The interface identifier of a handler interface. The SDK's headers define an IID_ constant
// for each interface but no __uuidof for mingw, so each handler interface in use is named here
// once with KORVANE_COM_INTERFACE_ID.
template <class Interface>
inline constexpr const IID* kInterfaceId = nullptr;

#define KORVANE_COM_INTERFACE_ID(Interface) \
  template <>                               \
  inline constexpr const IID* kInterfaceId<Interface> = &IID_##Interface

// The IUnknown part of a small COM object that answers for one interface: `Derived` implements
// `Interface`'s own methods. It starts with one reference, which the first ComPtr takes over
// (Attach), and is deleted when the last one goes.
template <class Derived, class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    static_assert(kInterfaceId<Interface> != nullptr, "name the interface's IID first");
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, *kInterfaceId<Interface>)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A handler object for the runtime: a small COM object whose Invoke forwards to one member
// function of its owner, as long as the owner lives. A late call, after the owner is gone,
// is answered with S_OK and does nothing.
template <class Interface, class Owner, class... Args>
class ForwardingHandler final
    : public ComObject<ForwardingHandler<Interface, Owner, Args...>, Interface> {
 public:
  using Method = HRESULT (Owner::*)(Args...);

  ForwardingHandler(std::weak_ptr<Owner> owner, Method method)
      : owner_(std::move(owner)), method_(method) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    if (auto owner = owner_.lock()) return (owner.get()->*method_)(args...);
    return S_OK;
  }

 private:
  friend ComObject<ForwardingHandler, Interface>;
  ~ForwardingHandler() = default;

  std::weak_ptr<Owner> owner_;
  Method method_;
};

// A handler object for the runtime whose Invoke calls one plain function, for events the program
// answers from the event's arguments alone.
template <class Interface, class... Args>
class FunctionHandler final : public ComObject<FunctionHandler<Interface, Args...>, Interface> {
 public:
  using Function = HRESULT (*)(Args...);

  explicit FunctionHandler(Function function) : function_(function) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  friend ComObject<FunctionHandler, Interface>;
  ~FunctionHandler() = default;

  Function function_;
};

namespace detail {
template <class Interface, class... Args>
ComPtr<Interface> make_function_handler(HRESULT (*function)(Args...),
                                        HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)) {
  static_assert(kInterfaceId<Interface> != nullptr, "name the interface's IID first");
  ComPtr<Interface> handler;
  handler.Attach(new FunctionHandler<Interface, Args...>(function));
  return handler;
}

template <class Interface, class Owner, class... Args>
ComPtr<Interface> make_handler(std::weak_ptr<Owner> owner, HRESULT (Owner::*method)(Args...),
                               HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)) {
  static_assert(kInterfaceId<Interface> != nullptr, "name the interface's IID first");
  ComPtr<Interface> handler;
  // The handler starts with one reference, which the ComPtr takes over.
  handler.Attach(new ForwardingHandler<Interface, Owner, Args...>(std::move(owner), method));
  return handler;
}
}  // namespace detail

// A handler of type `Interface` whose Invoke calls `owner->*method` with the same arguments.
template <class Interface, class Owner, class Method>
ComPtr<Interface> make_handler(std::weak_ptr<Owner> owner, Method method) {
  return detail::make_handler<Interface>(std::move(owner), method, &Interface::Invoke);
}

// A handler of type `Interface` whose Invoke calls `function` with the same arguments.
template <class Interface, class... Args>
ComPtr<Interface> make_handler(HRESULT (*function)(Args...)) {
  return detail::make_function_handler<Interface>(function, &Interface::Invoke);
}

}  // namespace host::win32
