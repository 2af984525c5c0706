#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/result.h"

namespace host {

// An absolute address, held parsed. Only what the shell needs is kept: the scheme (lower case),
// the host, an optional port, and the path with query and fragment as written.
struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;      // Starts with "/" for hierarchical addresses; "/" when none was written.
  std::string query;     // Without the "?".
  std::string fragment;  // Without the "#".

  // The address written back out in its canonical form.
  std::string serialize() const;
  bool operator==(const Url&) const = default;
};

// Parses an absolute address ("scheme://host[:port]/path?query#fragment"). Relative addresses,
// addresses without a host, hosts with forbidden characters and bad ports are errors whose
// message names the fault.
[[nodiscard]] Result<Url> parse_absolute_url(std::string_view text);

}  // namespace host
