/*
 * Prepares one web view in a fixed order: fetch it from its controller, apply the settings, then
 * add the event handlers and the watchers for frames, downloads, the application origin and the
 * bridge. Plain registrations collect in registrations_, while each watcher has a member of its
 * own, so what was added stays as long as the session does. The first error ends the setup and is
 * returned without undoing earlier steps. No step here starts a navigation.
 */
#include "webview2_session.h"

#include "webview2_downloads.h"
#include "webview2_navigation.h"
#include "webview2_permissions.h"

namespace host::win32 {

// Runs once per session: a second call would add a second set of handlers to registrations_ beside
// the first.
Result<void> WebViewSession::start(const SessionSetup& setup) {
  if (const HRESULT got = controller_->get_CoreWebView2(&webview_); FAILED(got) || !webview_) {
    return Error{"cannot reach the web view: " + describe_hresult(got)};
  }
  // The settings come before any handler, so when the runtime refuses one, start returns with
  // registrations_ still empty.
  if (auto applied = apply_settings(controller_.get(), webview_.Get(), setup.settings); !applied) {
    return applied.error();
  }
  ICoreWebView2* webview = webview_.Get();
  // Moves a new registration into registrations_, or passes its error on. If the third event
  // fails, the first two stay registered until the session goes.
  auto keep = [this](Result<EventRegistration> added) -> Result<void> {
    if (!added) return added.error();
    registrations_.push_back(std::move(*added));
    return Result<void>::success();
  };
  if (auto added = keep(listen(webview, &ICoreWebView2::add_NavigationCompleted,
                               &ICoreWebView2::remove_NavigationCompleted,
                               setup.navigation_completed, "watch the web view's navigations"));
      !added) {
    return added;
  }
  if (auto added =
          keep(listen(webview, &ICoreWebView2::add_NewWindowRequested,
                      &ICoreWebView2::remove_NewWindowRequested,
                      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(&refuse_new_window),
                      "watch the pages' requests for new windows"));
      !added) {
    return added;
  }
  if (auto added = keep(
          listen(webview, &ICoreWebView2::add_PermissionRequested,
                 &ICoreWebView2::remove_PermissionRequested,
                 make_handler<ICoreWebView2PermissionRequestedEventHandler>(&answer_permission),
                 "answer the pages' permission requests"));
      !added) {
    return added;
  }
  if (auto added = keep(listen(webview, &ICoreWebView2::add_ProcessFailed,
                               &ICoreWebView2::remove_ProcessFailed, setup.process_failed,
                               "watch the web view's processes"));
      !added) {
    return added;
  }
  // Every navigation, of the top-level document and of any frame in it, is looked at before it
  // starts.
  auto starting =
      make_handler<ICoreWebView2NavigationStartingEventHandler>(&refuse_local_navigation);
  // This goes in ahead of the owner's handler for the same event, so the order of the two blocks
  // matters.
  if (auto added = keep(listen(webview, &ICoreWebView2::add_NavigationStarting,
                               &ICoreWebView2::remove_NavigationStarting, starting,
                               "watch the web view's navigations"));
      !added) {
    return added;
  }
  // The owner hears where the top-level document goes, after the refusal above.
  if (auto added = keep(listen(webview, &ICoreWebView2::add_NavigationStarting,
                               &ICoreWebView2::remove_NavigationStarting, setup.navigation_starting,
                               "watch the web view's navigations"));
      !added) {
    return added;
  }
  // NavigationStarting covers the top-level document only, so frames need this event too. It
  // shares the refusing handler; the owner's is not added, so it hears nothing of frames.
  if (auto added = keep(listen(webview, &ICoreWebView2::add_FrameNavigationStarting,
                               &ICoreWebView2::remove_FrameNavigationStarting, starting,
                               "watch the frames' navigations"));
      !added) {
    return added;
  }
  // Runtimes before 1.0.902 report no frames and no downloads; there only the top-level
  // document is heard, and the runtime's own download handling decides.
  ComPtr<ICoreWebView2_4> webview4;
  // A missing interface is no error: frames_ and downloads_ then stay null.
  if (SUCCEEDED(webview->QueryInterface(IID_ICoreWebView2_4,
                                        reinterpret_cast<void**>(webview4.GetAddressOf())))) {
    HOST_TRY(frames, FrameWatcher::watch(webview4.Get(), setup.bridge));
    frames_ = std::move(frames);
    HOST_TRY(downloads, DownloadGuard::watch(webview4.Get()));
    downloads_ = std::move(downloads);
  }
  HOST_TRY(app_origin, AppOriginRequests::serve(webview, environment_, setup.app_origin));
  app_origin_ = std::move(app_origin);
  // With an empty sink channel_ stays null and start still succeeds.
  if (setup.bridge) {
    HOST_TRY(channel, BridgeChannel::open(webview, setup.bridge));
    channel_ = std::move(channel);
  }
  return Result<void>::success();
}

}  // namespace host::win32
