#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/label.h"
#include "host/result.h"

namespace host {

// Handles to the shell's windows and web views. They name an entry of the shell's registry and
// own nothing; an id whose entry is gone simply finds nothing.
struct WindowId {
  std::uint64_t value = 0;
  auto operator<=>(const WindowId&) const = default;
};
struct WebViewId {
  std::uint64_t value = 0;
  auto operator<=>(const WebViewId&) const = default;
};

// The running application as the start-up hook and plugins see it. Every call happens on the
// event-loop thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The web view with `label`, or nothing.
  virtual std::optional<WebViewId> find_webview(const Label& label) const = 0;
  // The window that hosts `webview`, or nothing when the web view is gone.
  virtual std::optional<WindowId> window_of(WebViewId webview) const = 0;
  // The window's own label.
  virtual Label window_label(WindowId window) const = 0;
  // The labels of the web views that `window` hosts, in creation order.
  virtual std::vector<Label> webview_labels(WindowId window) const = 0;
  // Asks the web view to evaluate `script`; the outcome of the script itself is not awaited.
  virtual Result<void> eval(WebViewId webview, std::string script) = 0;
  // Brings `window` to the front and gives it the keyboard focus. A shell that cannot do so
  // says why.
  virtual Result<void> present(WindowId window) {
    (void)window;
    return Error{"this shell cannot bring a window to the front"};
  }
};

}  // namespace host
