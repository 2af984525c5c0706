#pragma once

#include "host/app_handle.h"
#include "host/result.h"

namespace korvane {

// Sends the window `main` to the portal address. Always succeeds.
host::Result<void> startup_hook(host::AppHandle& app);

}  // namespace korvane
