#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/app_handle.h"
#include "host/env.h"
#include "host/policy.h"
#include "host/result.h"

namespace korvane {

// The script that sends a web view to `portal_address`, given as UTF-8:
// window.location.replace("...");
std::string startup_navigation_script(std::string_view portal_address);

// Where the portal address came from.
enum class PortalAddressSource { kPolicy, kVariable, kBuiltIn };

// The portal address chosen, and the lines to report about the choice on the error stream.
struct PortalAddressChoice {
  std::string address;
  PortalAddressSource source = PortalAddressSource::kBuiltIn;
  std::vector<std::string> report;
};

// Chooses the portal address. An administrator's policy wins: it is set for a whole fleet and a
// user's environment must not undo it. Without one, KORVANE_APP_URL when it is readable text
// (an unreadable value is dropped without notice), else `built_in`. The report holds the faults
// of the policy that concern the address, and a line when the policy overrides the variable.
[[nodiscard]] PortalAddressChoice choose_portal_address(const host::Policy& policy,
                                                        host::EnvValue variable,
                                                        std::string_view built_in);

// Sends the window `main` to the portal address. Always succeeds.
host::Result<void> startup_hook(host::AppHandle& app);

}  // namespace korvane
