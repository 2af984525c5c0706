#pragma once

// One web view of the runtime and every handler the program adds to it, for as long as its
// browser process lives.
#include <windows.h>

#include <memory>
#include <vector>

#include "WebView2.h"
#include "com.h"
#include "host/app_origin.h"
#include "host/result.h"
#include "webview2_app_origin.h"
#include "webview2_channel.h"
#include "webview2_downloads.h"
#include "webview2_events.h"
#include "webview2_frames.h"
#include "webview2_setup.h"

namespace host::win32 {

// What the session needs from the web view's owner.
struct SessionSetup {
  ViewSettings settings;
  // Where every message that arrives over the bridge goes; none is heard when it is empty.
  BridgeSink bridge;
  // The owner's handlers of the top-level document's loads and of the runtime's processes.
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  // The answers to the requests for the application origin, which outlive the session.
  AppOriginServer& app_origin;
};

class WebViewSession {
 public:
  WebViewSession(ComPtr<ICoreWebView2Environment> environment,
                 ComPtr<ICoreWebView2Controller> controller)
      : environment_(std::move(environment)), controller_(std::move(controller)) {}
  WebViewSession(const WebViewSession&) = delete;
  WebViewSession& operator=(const WebViewSession&) = delete;
  // Removes every handler, then closes the controller.
  ~WebViewSession() = default;

  // Reaches the controller's web view, gives it its settings and adds every handler. On failure
  // the session keeps what it reached, to be let go of outside the runtime's call.
  [[nodiscard]] Result<void> start(const SessionSetup& setup);

  ICoreWebView2Controller* controller() const { return controller_.get(); }
  // The web view, once `start` reached it.
  ICoreWebView2* webview() const { return webview_.Get(); }
  // The environment the controller was made in, in which another can be made.
  const ComPtr<ICoreWebView2Environment>& environment() const { return environment_; }

 private:
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2> webview_;
  // Declared after the web view and before every registration: the registrations go first, then
  // the controller is closed, then the web view and the environment are let go of.
  ClosingController controller_;
  std::vector<EventRegistration> registrations_;
  std::shared_ptr<FrameWatcher> frames_;
  std::shared_ptr<DownloadGuard> downloads_;
  std::shared_ptr<AppOriginRequests> app_origin_;
  std::shared_ptr<BridgeChannel> channel_;
};

}  // namespace host::win32
