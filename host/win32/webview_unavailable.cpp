// The web view of builds made without the WebView2 SDK, whose headers and loader this build
// machine does not have. It still checks for the runtime the way a full build does, so a user
// without it gets the same dialog; with the runtime present it says plainly that this build
// cannot show pages.
#include "text.h"
#include "webview.h"
#include "webview_runtime.h"

namespace host::win32 {

// This build shows no pages, so no document ever needs the request function.
std::string webview_bridge_script(const RequestKey&) { return {}; }

Result<std::unique_ptr<WebView>> create_webview(HWND window, const WebViewSetup& setup) {
  const auto version = installed_webview_runtime();
  if (!version) {
    show_missing_runtime_dialog(window, widen(setup.definition.title));
    return Error{"could not find the WebView2 Runtime"};
  }
  return Error{"the WebView2 Runtime " + narrow(*version) +
               " is installed, but this build cannot embed it: it was made without the "
               "WebView2 SDK"};
}

}  // namespace host::win32
