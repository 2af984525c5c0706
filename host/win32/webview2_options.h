#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "com.h"

namespace host::win32 {

// What the program asks of a new web view environment beyond the runtime's defaults.
enum class SingleSignOn { kOff, kWithWindowsAccount };

// The options object handed to the loader when the program asks for anything beyond the
// runtime's defaults: every other option keeps the value the runtime would take without one,
// so that each start asks for the same environment.
[[nodiscard]] ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    SingleSignOn single_sign_on);

// Single sign-on as the administrator's policy sets it: off unless a policy turns it on. The
// policy's faults about the setting go to the error stream, once per call.
[[nodiscard]] SingleSignOn single_sign_on_from_policy();

}  // namespace host::win32
