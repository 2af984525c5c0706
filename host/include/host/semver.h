#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/result.h"

namespace host {

// A semantic version (major.minor.patch[-pre][+build]).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // Empty when there is no pre-release part.
  std::string build;  // Empty when there is no build part.
  bool operator==(const SemVer&) const = default;
};

// Parses the text strictly: no leading zeros in numbers, no empty identifiers, nothing else.
[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);

}  // namespace host
