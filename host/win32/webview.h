#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/app_origin.h"
#include "host/assets.h"
#include "host/bridge.h"
#include "host/description.h"
#include "host/result.h"
#include "host/shell_core.h"

namespace host::win32 {

// The application origin. The runtime serves only http and https from memory, and the
// secure-origin setting is off, so it is a plain http origin under a host name of the program's
// own.
inline constexpr AppOrigin kAppOrigin = kHttpAppOrigin;

// The bridge script over the web view's message channel, carrying `key`.
std::string webview_bridge_script(const RequestKey& key);

// What a web view needs from the shell when it is created.
struct WebViewSetup {
  const WindowDefinition& definition;
  // The application identifier, which names the per-user folder of the web view's data.
  std::string_view identifier{};
  // Scripts added to every document, in every frame, before the document's own.
  std::vector<std::string> page_scripts{};
  // The application's own pages, served on the application origin.
  const AssetProvider* assets = nullptr;
  // The first address the web view loads.
  std::string_view start_uri{};
  // Where every message that arrives over the command bridge goes.
  std::function<void(BridgeMessage)> on_message{};
  // Called on the event-loop thread, outside any callback of the web view runtime, when the web
  // view fails after `create_webview` returned (its creation finishes asynchronously).
  std::function<void(const Error&)> on_failure{};
};

// The web view that fills a window's client area. The embedding of the system's web view
// runtime lives behind this interface, in a source file of its own that the build picks.
class WebView {
 public:
  virtual ~WebView() = default;
  // Asks the page to evaluate `script`; the script's own outcome is not awaited. During the
  // start-up sequence the script runs in the web view's first document.
  [[nodiscard]] virtual Result<void> eval(std::string script) = 0;
  // The start-up sequence (see NativeWebView): `ready` once the first document is there.
  virtual void when_first_document_ready(std::function<void()> ready) { ready(); }
  // The start-up hook has returned.
  virtual void startup_hook_done() {}
  // Fits the web view to its window's client area after the window changed size, and hides it
  // while the window is minimised.
  virtual void fit_to_window() = 0;
};

// Starts creating the web view of `setup.definition` in `window`, which then loads its start
// address; the creation ends later, through the event loop. When the system has no web view
// runtime, first shows the missing-runtime dialog, owned by `window`, and returns the error once
// the user has dismissed it.
[[nodiscard]] Result<std::unique_ptr<WebView>> create_webview(HWND window,
                                                              const WebViewSetup& setup);

}  // namespace host::win32
