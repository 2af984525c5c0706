#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

class AppHandle;

// A content-security-policy hash source, for a script or a style.
struct CspHash {
  enum class Kind { kScript, kStyle };
  Kind kind = Kind::kScript;
  std::string value;
  bool operator==(const CspHash&) const = default;
};

// The application's own pages, as the shell reads them. Implementations are immutable and may be
// called from any thread.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Called once when the application is set up.
  virtual void on_setup(AppHandle& app) = 0;
  // The decoded bytes stored under exactly `key`, or nothing when absent or undecodable.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every (key, stored bytes) pair in table order; nothing is decoded.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries()
      const = 0;
  // The table-wide hash sources, then those recorded for `key`.
  virtual std::vector<CspHash> policy_hashes(std::string_view key) const = 0;
};

}  // namespace host
