#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_pack.h"
#include "host/static_assets.h"

// An asset table made in memory for a test: each content is compressed the way the build does
// it, unless the test hands over the stored bytes itself.
class OwnedTable {
 public:
  // Adds `content` under `key`, compressed.
  OwnedTable& add(std::string key, std::string_view content) {
    auto stored = asset_pack::compress(std::vector<std::uint8_t>(content.begin(), content.end()));
    return add_stored(std::move(key), std::move(stored).value());
  }
  // Adds `stored` under `key` as it is.
  OwnedTable& add_stored(std::string key, std::vector<std::uint8_t> stored) {
    keys_.push_back(std::move(key));
    streams_.push_back(std::move(stored));
    return *this;
  }
  // The table; valid while this object lives and is not added to.
  host::StaticAssetTable table() {
    entries_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], streams_[i]});
    return {entries_, {}, {}};
  }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<host::StaticAsset> entries_;
};

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}
