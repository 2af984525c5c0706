#include "webview2_frames.h"

#include <string>
#include <utility>

#include "text.h"
#include "webview2_navigation.h"

namespace host::win32 {

Result<std::shared_ptr<FrameWatcher>> FrameWatcher::watch(ICoreWebView2_4* webview,
                                                          BridgeSink sink) {
  auto watcher = std::make_shared<FrameWatcher>(std::move(sink));
  HOST_TRY(created, listen(webview, &ICoreWebView2_4::add_FrameCreated,
                           &ICoreWebView2_4::remove_FrameCreated,
                           make_handler<ICoreWebView2FrameCreatedEventHandler>(
                               watcher->weak_from_this(), &FrameWatcher::on_frame_created),
                           "watch the page's frames"));
  watcher->created_ = std::move(created);
  return watcher;
}

HRESULT FrameWatcher::on_frame_created(ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
  return watch_frame(args);
}

HRESULT FrameWatcher::on_child_frame_created(ICoreWebView2Frame*,
                                             ICoreWebView2FrameCreatedEventArgs* args) {
  return watch_frame(args);
}

HRESULT FrameWatcher::watch_frame(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  if (!args || FAILED(args->get_Frame(&frame)) || !frame) return S_OK;
  auto watched = std::make_unique<WatchedFrame>();
  watched->frame = frame;
  auto destroyed =
      listen(frame.Get(), &ICoreWebView2Frame::add_Destroyed, &ICoreWebView2Frame::remove_Destroyed,
             make_handler<ICoreWebView2FrameDestroyedEventHandler>(
                 weak_from_this(), &FrameWatcher::on_frame_destroyed),
             "watch a frame");
  if (!destroyed) return S_OK;
  watched->destroyed = std::move(*destroyed);
  // Runtimes before 1.0.1108 cannot exchange messages with a child frame, and report a frame's
  // navigations only through the web view's own event.
  if (SUCCEEDED(frame->QueryInterface(IID_ICoreWebView2Frame2,
                                      reinterpret_cast<void**>(watched->frame2.GetAddressOf())))) {
    if (sink_) {
      if (auto message = listen(watched->frame2.Get(), &ICoreWebView2Frame2::add_WebMessageReceived,
                                &ICoreWebView2Frame2::remove_WebMessageReceived,
                                make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                                    weak_from_this(), &FrameWatcher::on_frame_message),
                                "hear a frame")) {
        watched->message = std::move(*message);
      }
    }
    // The web view's event for frames may not cover frames inside frames; each frame's own does.
    if (auto starting = listen(watched->frame2.Get(), &ICoreWebView2Frame2::add_NavigationStarting,
                               &ICoreWebView2Frame2::remove_NavigationStarting,
                               make_handler<ICoreWebView2FrameNavigationStartingEventHandler>(
                                   &refuse_local_frame_navigation),
                               "watch a frame's navigations")) {
      watched->navigation_starting = std::move(*starting);
    }
  }
  // Runtimes before 1.0.3240 report only the top-level document's own frames.
  ComPtr<ICoreWebView2Frame7> frame7;
  if (SUCCEEDED(frame->QueryInterface(IID_ICoreWebView2Frame7,
                                      reinterpret_cast<void**>(frame7.GetAddressOf())))) {
    if (auto child = listen(frame7.Get(), &ICoreWebView2Frame7::add_FrameCreated,
                            &ICoreWebView2Frame7::remove_FrameCreated,
                            make_handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
                                weak_from_this(), &FrameWatcher::on_child_frame_created),
                            "watch a frame's frames")) {
      watched->child_created = std::move(*child);
    }
  }
  frames_.push_back(std::move(watched));
  return S_OK;
}

HRESULT FrameWatcher::on_frame_message(ICoreWebView2Frame* sender,
                                       ICoreWebView2WebMessageReceivedEventArgs* args) {
  ComPtr<ICoreWebView2Frame2> frame;
  for (const auto& watched : frames_) {
    if (watched->frame.Get() == sender) frame = watched->frame2;
  }
  if (!frame) return S_OK;
  std::weak_ptr<FrameWatcher> self = weak_from_this();
  deliver_bridge_message(args, sink_, [self, frame](const std::string& json) {
    // Once the frames are no longer watched, an answer has no document to go to.
    if (!self.lock()) return;
    // A frame that went away in the meantime hears nothing.
    BOOL gone = FALSE;
    if (SUCCEEDED(frame->IsDestroyed(&gone)) && gone) return;
    frame->PostWebMessageAsJson(widen(json).c_str());
  });
  return S_OK;
}

HRESULT FrameWatcher::on_frame_destroyed(ICoreWebView2Frame* sender, IUnknown*) {
  for (auto it = frames_.begin(); it != frames_.end(); ++it) {
    if ((*it)->frame.Get() == sender) {
      frames_.erase(it);
      break;
    }
  }
  return S_OK;
}

}  // namespace host::win32
