#pragma once

#include <string>
#include <string_view>

namespace host {

// The asset key for a "/"-separated path: "/" and the path's components joined by "/", with
// empty components and "." left out; ".." is kept as written. The build packs each page under
// this key and the application origin looks requests up by it, so both must use this one rule.
inline std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace host
