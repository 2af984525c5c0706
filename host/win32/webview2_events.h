#pragma once

// The program's handlers on the runtime's events, each owned by one registration that removes
// it again.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "WebView2.h"
#include "com.h"
#include "host/result.h"

namespace host::win32 {

// The handler interfaces the program implements for the runtime.
KORVANE_COM_INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2ExecuteScriptCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2PermissionRequestedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2WebResourceRequestedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameCreatedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameChildFrameCreatedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameWebMessageReceivedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameDestroyedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2DownloadStartingEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameNavigationStartingEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2ScriptDialogOpeningEventHandler);

// One handler added to one event of a runtime object. The registration holds the object and the
// token the runtime gave for the handler, and removes the handler when it is destroyed, so no
// token is kept, or forgotten, by hand. Move-only; an empty registration removes nothing.
class EventRegistration {
 public:
  EventRegistration() = default;
  EventRegistration(EventRegistration&&) noexcept = default;
  EventRegistration& operator=(EventRegistration&& other) noexcept {
    // Whatever this held is removed first, never overwritten.
    if (this != &other) added_ = std::move(other.added_);
    return *this;
  }
  EventRegistration(const EventRegistration&) = delete;
  EventRegistration& operator=(const EventRegistration&) = delete;
  ~EventRegistration() = default;

  // Whether a handler is still added under this registration.
  explicit operator bool() const { return added_ != nullptr; }

  // Removes the handler now, rather than when the registration is destroyed.
  void remove() { added_.reset(); }

  // Takes over the handler that was added to `source` under `token`; `remove` is the method
  // that removes it.
  template <class Source>
  static EventRegistration adopt(
      ComPtr<Source> source, HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken),
      EventRegistrationToken token) {
    return EventRegistration(std::make_unique<AddedTo<Source>>(std::move(source), remove, token));
  }

 private:
  // The added handler: its destructor removes it from the object it was added to.
  struct Added {
    virtual ~Added() = default;
  };

  template <class Source>
  struct AddedTo final : Added {
    using Remove = HRESULT (STDMETHODCALLTYPE Source::*)(EventRegistrationToken);
    AddedTo(ComPtr<Source> object, Remove removal, EventRegistrationToken added)
        : source(std::move(object)), remove(removal), token(added) {}
    ~AddedTo() override { (source.Get()->*remove)(token); }

    ComPtr<Source> source;
    Remove remove;
    EventRegistrationToken token;
  };

  explicit EventRegistration(std::unique_ptr<Added> added) : added_(std::move(added)) {}

  std::unique_ptr<Added> added_;
};

// Adds `handler` to an event of `source` with the event's `add` method; the registration removes
// it with the matching `remove` method. On failure, the error says "cannot `what`: " and the
// runtime's reason.
template <class Source, class Handler>
[[nodiscard]] Result<EventRegistration> listen(
    std::type_identity_t<Source>* source,
    HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
    HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken),
    const ComPtr<std::type_identity_t<Handler>>& handler, std::string_view what) {
  EventRegistrationToken token{};
  if (!source) return Error{"cannot " + std::string(what) + ": the object is gone"};
  if (const HRESULT added = (source->*add)(handler.Get(), &token); FAILED(added)) {
    return Error{"cannot " + std::string(what) + ": " + describe_hresult(added)};
  }
  return EventRegistration::adopt(ComPtr<Source>(source), remove, token);
}

}  // namespace host::win32
