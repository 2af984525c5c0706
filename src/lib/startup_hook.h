#pragma once

#include <string>
#include <string_view>

#include "host/app_handle.h"
#include "host/result.h"

namespace korvane {

// The script that sends a web view to `portal_address`, given as UTF-8:
// window.location.replace("...");
std::string startup_navigation_script(std::string_view portal_address);

// Sends the window `main` to the portal address. Always succeeds.
host::Result<void> startup_hook(host::AppHandle& app);

}  // namespace korvane
