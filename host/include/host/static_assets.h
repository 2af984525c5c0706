#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/assets.h"

namespace host {

// One entry of an asset table: a "/"-rooted key and the asset as one complete Brotli stream.
struct StaticAsset {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

// A content-security-policy hash source in constant data.
struct StaticCspHash {
  CspHash::Kind kind = CspHash::Kind::kScript;
  std::string_view value;
};

// The hash sources recorded for one HTML asset.
struct StaticPageHashes {
  std::string_view key;
  std::span<const StaticCspHash> hashes;
};

// An asset table as the build emits it: constant data that lives as long as the process.
struct StaticAssetTable {
  std::span<const StaticAsset> entries;
  // Hash sources that apply to every HTML asset.
  std::span<const StaticCspHash> global_hashes;
  std::span<const StaticPageHashes> page_hashes;
};

// The asset provider over a table in constant data. Holds only the compressed bytes; every `get`
// decodes afresh into a buffer of its own, so it needs no lock.
class StaticAssets final : public AssetProvider {
 public:
  // `table` and everything it points to must outlive the provider.
  explicit StaticAssets(StaticAssetTable table) : table_(table) {}

  void on_setup(AppHandle& app) override;
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override;
  std::vector<CspHash> policy_hashes(std::string_view key) const override;

 private:
  StaticAssetTable table_;
};

// Decodes one complete Brotli stream; nothing when it is cut short, malformed or followed by
// stray bytes.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream);

}  // namespace host
