#include "lib/startup_hook.h"

namespace korvane {

host::Result<void> startup_hook(host::AppHandle&) { return host::Result<void>::success(); }

}  // namespace korvane
