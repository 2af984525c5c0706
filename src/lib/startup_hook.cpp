#include "lib/startup_hook.h"

#include <string>

#include "host/env.h"
#include "host/js_string.h"
#include "korvane/app_config.h"
#include "lib/description.h"

namespace korvane {
namespace {

const host::Label kMainLabel("main");

// The portal address: the override from the environment when it is readable text, else the
// address the program was built for. An unreadable value is dropped without notice.
std::string portal_address() {
  host::EnvValue value = host::read_env("KORVANE_APP_URL");
  if (value.state == host::EnvValue::State::kPresent) return std::move(value.utf8);
  return default_portal_address(config::kPortalHost);
}

}  // namespace

std::string startup_navigation_script(std::string_view portal_address) {
  return "window.location.replace(" + host::quote_js_string(portal_address) + ");";
}

host::Result<void> startup_hook(host::AppHandle& app) {
  const std::string address = portal_address();

  auto webview = app.find_webview(kMainLabel);
  if (!webview) return host::Result<void>::success();
  auto window = app.window_of(*webview);
  if (!window) return host::Result<void>::success();
  const host::Label window_label = app.window_label(*window);
  for (const host::Label& label : app.webview_labels(*window)) {
    if (label != window_label) return host::Result<void>::success();
  }

  std::string script = startup_navigation_script(address);
  // The navigation is requested once; whether the request succeeds changes nothing.
  (void)app.eval(*webview, std::move(script));
  return host::Result<void>::success();
}

}  // namespace korvane
