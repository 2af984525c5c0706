/*
 * Keeps one record for each child frame the runtime reports, from the frame's creation until its
 * Destroyed event. The web view's event and a parent frame's event both lead into watch_frame, so
 * nested frames are treated like the outer ones. The watcher's list owns the records; the handlers
 * are bound to them weakly. A message goes from its frame's record to the shared sink, and the
 * answer returns through that record to the same frame.
 */
#include "webview2_frames.h"

#include <string>
#include <utility>

#include "text.h"
#include "webview2_navigation.h"

namespace host::win32 {

Result<std::shared_ptr<FrameWatcher>> FrameWatcher::watch(ICoreWebView2_4* webview,
                                                          BridgeSink sink) {
  // A shared pointer has to own the watcher before weak_from_this is called below; otherwise the
  // handler would be bound to an empty pointer and never reach it.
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

HRESULT FrameWatcher::watch_frame(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  // A frame that cannot be obtained is left unwatched, and the event still reports success.
  if (!args || FAILED(args->get_Frame(&frame)) || !frame) return S_OK;
  // Runtimes before 1.0.1108 cannot exchange messages with a child frame, and report a frame's
  // navigations only through the web view's own event.
  ComPtr<ICoreWebView2Frame2> frame2;
  if (FAILED(frame->QueryInterface(IID_ICoreWebView2Frame2,
                                   reinterpret_cast<void**>(frame2.GetAddressOf())))) {
    // From here on, a null frame2 is the one sign that the frame has no message interface; the
    // record keeps the same pointer.
    frame2.Reset();
  }
  auto watched = std::make_shared<WatchedFrame>(weak_from_this(), frame2);
  // The record owns its event registrations, so handlers bound to it by a shared pointer could
  // keep it alive in a circle.
  std::weak_ptr<WatchedFrame> bound = watched;
  auto destroyed = listen(
      frame.Get(), &ICoreWebView2Frame::add_Destroyed, &ICoreWebView2Frame::remove_Destroyed,
      make_handler<ICoreWebView2FrameDestroyedEventHandler>(bound, &WatchedFrame::on_destroyed),
      "watch a frame");
  // Without this event nothing would take the record out of frames_ again, so the frame is not
  // watched at all. The registrations that follow are optional: if one fails, only its own part is
  // missing.
  if (!destroyed) return S_OK;
  watched->destroyed = std::move(*destroyed);
  if (frame2) {
    if (sink_) {
      if (auto message = listen(frame2.Get(), &ICoreWebView2Frame2::add_WebMessageReceived,
                                &ICoreWebView2Frame2::remove_WebMessageReceived,
                                make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                                    bound, &WatchedFrame::on_message),
                                "hear a frame")) {
        watched->message = std::move(*message);
      }
    }
    // The web view's event for frames may not cover frames inside frames; each frame's own does.
    if (auto starting = listen(frame2.Get(), &ICoreWebView2Frame2::add_NavigationStarting,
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
                                bound, &WatchedFrame::on_child_created),
                            "watch a frame's frames")) {
      watched->child_created = std::move(*child);
    }
  }
  // Until this point the local pointer is the record's only owner; without the list it would end
  // with this call.
  frames_.push_back(std::move(watched));
  return S_OK;
}

void FrameWatcher::forget(const WatchedFrame* frame) {
  // This may release the last reference to the record, so on_destroyed touches no member after
  // calling it.
  std::erase_if(frames_, [frame](const auto& watched) { return watched.get() == frame; });
}

HRESULT FrameWatcher::WatchedFrame::on_message(ICoreWebView2Frame*,
                                               ICoreWebView2WebMessageReceivedEventArgs* args) {
  auto watcher = watcher_.lock();
  // The locked pointer keeps the watcher, and so its sink, alive while the message is delivered.
  if (!watcher || !frame_) return S_OK;
  // The reply callback holds the record weakly, so a sink that keeps the callback for later does
  // not prolong the life of a forgotten record.
  std::weak_ptr<WatchedFrame> self = weak_from_this();
  deliver_bridge_message(args, watcher->sink_, [self](const std::string& json) {
    // Once the frame is no longer watched (it went, or the web view did), an answer has no
    // document to go to.
    auto frame = self.lock();
    if (!frame) return;
    BOOL gone = FALSE;
    // If IsDestroyed itself fails, the answer is still posted.
    if (SUCCEEDED(frame->frame_->IsDestroyed(&gone)) && gone) return;
    frame->frame_->PostWebMessageAsJson(widen(json).c_str());
  });
  return S_OK;
}

HRESULT FrameWatcher::WatchedFrame::on_destroyed(ICoreWebView2Frame*, IUnknown*) {
  // The record goes, and with it every handler the program added to the frame.
  if (auto watcher = watcher_.lock()) watcher->forget(this);
  return S_OK;
}

HRESULT FrameWatcher::WatchedFrame::on_child_created(ICoreWebView2Frame*,
                                                     ICoreWebView2FrameCreatedEventArgs* args) {
  // The child joins the watcher's one flat list rather than its parent's record, so it stays
  // watched until its own Destroyed event, whatever becomes of the parent's record.
  if (auto watcher = watcher_.lock()) return watcher->watch_frame(args);
  return S_OK;
}

}  // namespace host::win32
