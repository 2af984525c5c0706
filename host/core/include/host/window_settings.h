#pragma once

#include <string_view>
#include <vector>

#include "host/description.h"

namespace host {

// The names of the settings of `definition` that hold something other than the shell's default
// (a flag turned the other way, an optional value that is set). The basics every backend applies
// (label, start address, title, size, minimum size, centring) are not listed.
std::vector<std::string_view> non_default_settings(const WindowDefinition& definition);

// The same for the application-wide security settings.
std::vector<std::string_view> non_default_settings(const SecuritySettings& security);

}  // namespace host
