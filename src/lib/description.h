#pragma once

#include <string_view>

#include "host/description.h"
#include "host/result.h"

namespace korvane {

// "https://" + portal host + "/Identity/Account/Login".
std::string default_portal_address(std::string_view portal_host);

// Builds the application description for a portal host. Fails when the portal address does not
// parse; the error names the parse error.
[[nodiscard]] host::Result<host::ApplicationDescription> build_description(
    std::string_view portal_host);

// The description of this build, for the portal host it was built for.
[[nodiscard]] host::Result<host::ApplicationDescription> build_description();

}  // namespace korvane
