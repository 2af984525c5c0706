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

// The runtime may hand out a different pointer for one frame each time (COM promises one pointer
// per object only for IUnknown), so no frame is ever found by its pointer: each handler the
// program adds to a frame is bound to that frame's own record.
class FrameWatcher : public std::enable_shared_from_this<FrameWatcher> {
 public:
  // Starts watching the frames that `webview` reports from now on; their requests go to `sink`
  // (none are heard when it is empty).
  [[nodiscard]] static Result<std::shared_ptr<FrameWatcher>> watch(ICoreWebView2_4* webview,
                                                                   BridgeSink sink);

  explicit FrameWatcher(BridgeSink sink) : sink_(std::move(sink)) {}

 private:
  // A child frame and the handlers the program added to it, which hear it alone.
  class WatchedFrame : public std::enable_shared_from_this<WatchedFrame> {
   public:
    WatchedFrame(std::weak_ptr<FrameWatcher> watcher, ComPtr<ICoreWebView2Frame2> frame)
        : watcher_(std::move(watcher)), frame_(std::move(frame)) {}

    HRESULT on_message(ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_destroyed(ICoreWebView2Frame* sender, IUnknown* args);
    HRESULT on_child_created(ICoreWebView2Frame* sender, ICoreWebView2FrameCreatedEventArgs* args);

    EventRegistration destroyed;
    EventRegistration message;
    EventRegistration child_created;
    EventRegistration navigation_starting;

   private:
    std::weak_ptr<FrameWatcher> watcher_;
    // The frame's interface for messages, when the runtime has one.
    ComPtr<ICoreWebView2Frame2> frame_;
  };

  HRESULT on_frame_created(ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args);
  HRESULT watch_frame(ICoreWebView2FrameCreatedEventArgs* args);
  void forget(const WatchedFrame* frame);

  const BridgeSink sink_;
  EventRegistration created_;
  std::vector<std::shared_ptr<WatchedFrame>> frames_;
};

}  // namespace host::win32
