/*
 * Parses major.minor.patch with an optional pre-release part after '-' and optional build metadata
 * after '+'. parse_semver cuts the optional parts off the end first, build before pre-release, so
 * that only the dotted numbers remain to be split. Errors quote the whole input text.
 */
#include "host/semver.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace host {
namespace {

Result<std::uint64_t> parse_number(std::string_view part, std::string_view whole) {
  // "0" is accepted, but "01" and the empty part in "1..3" are not.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) {
    return Error{"invalid version number \"" + std::string(part) + "\" in \"" + std::string(whole) +
                 "\""};
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The error code catches a number too large for 64 bits; the end check catches trailing text, as
  // in "2x", where parsing stops after the 2.
  if (ec != std::errc() || end != part.data() + part.size()) {
    return Error{"invalid version number \"" + std::string(part) + "\" in \"" + std::string(whole) +
                 "\""};
  }
  return value;
}

// Pre-release identifiers that are numbers are compared as numbers, so they may not start with a
// zero; build metadata is never compared and may.
enum class LeadingZeros { kAllowed, kRefusedInNumbers };

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view text, LeadingZeros leading_zeros) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Also catches a trailing dot: "rc." leaves an empty last identifier.
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
      if (!std::isdigit(static_cast<unsigned char>(c))) all_digits = false;
    }
    // Refuses "rc.01" but accepts "rc.0" and "rc.01a", as the last identifier there is not a
    // number.
    if (leading_zeros == LeadingZeros::kRefusedInNumbers && all_digits && id.size() > 1 &&
        id[0] == '0')
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  // The plus has to be found before the dash, because build metadata may contain dashes:
  // "1.2.3+a-b" has build "a-b" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build, LeadingZeros::kAllowed)) {
      return Error{"invalid build metadata in version \"" + std::string(text) + "\""};
    }
    core = core.substr(0, plus);
  }
  // Only the first dash separates, so "1.2.3-rc-1" has the pre-release "rc-1".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre, LeadingZeros::kRefusedInNumbers)) {
      return Error{"invalid pre-release identifier in version \"" + std::string(text) + "\""};
    }
    core = core.substr(0, dash);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = core.find('.', start);
    parts.push_back(core.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) {
    return Error{"unexpected version format \"" + std::string(text) +
                 "\": expected major.minor.patch"};
  }
  HOST_TRY(major, parse_number(parts[0], text));
  HOST_TRY(minor, parse_number(parts[1], text));
  HOST_TRY(patch, parse_number(parts[2], text));
  version.major = major;
  version.minor = minor;
  version.patch = patch;
  return version;
}

}  // namespace host
