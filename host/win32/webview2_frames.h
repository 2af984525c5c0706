#pragma once

// The child frames of the page, at any depth: their requests over the bridge are heard and
// answered to each frame alone, and their navigations looked at as the top-level document's are.
#include <windows.h>

#include <memory>
#include <vector>

#include "WebView2.h"
#include "com.h"
#include "host/result.h"
#include "webview2_channel.h"
#include "webview2_events.h"

namespace host::win32 {

class FrameWatcher : public std::enable_shared_from_this<FrameWatcher> {
 public:
  // Starts watching the frames that `webview` reports from now on; their requests go to `sink`
  // (none are heard when it is empty).
  [[nodiscard]] static Result<std::shared_ptr<FrameWatcher>> watch(ICoreWebView2_4* webview,
                                                                   BridgeSink sink);

  explicit FrameWatcher(BridgeSink sink) : sink_(std::move(sink)) {}

 private:
  // A child frame and the handlers the program added to it.
  struct WatchedFrame {
    ComPtr<ICoreWebView2Frame> frame;
    ComPtr<ICoreWebView2Frame2> frame2;
    EventRegistration destroyed;
    EventRegistration message;
    EventRegistration child_created;
    EventRegistration navigation_starting;
  };

  HRESULT on_frame_created(ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args);
  HRESULT on_child_frame_created(ICoreWebView2Frame* sender,
                                 ICoreWebView2FrameCreatedEventArgs* args);
  HRESULT watch_frame(ICoreWebView2FrameCreatedEventArgs* args);
  HRESULT on_frame_message(ICoreWebView2Frame* sender,
                           ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_frame_destroyed(ICoreWebView2Frame* sender, IUnknown* args);

  const BridgeSink sink_;
  EventRegistration created_;
  std::vector<std::unique_ptr<WatchedFrame>> frames_;
};

}  // namespace host::win32
