#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The longest address or path that goes into the log whole, in bytes. Pages choose their
// addresses and paths, and one of megabytes would otherwise make a line of megabytes.
inline constexpr std::size_t kLoggedAddressLimit = 256;

// The longest line the log takes, in bytes, whatever it holds.
inline constexpr std::size_t kLogLineLimit = 4096;

// `text` as the log shows it: whole when it is at most `limit` bytes long; otherwise its start,
// cut where a character begins, and a marker saying how many bytes were left out.
[[nodiscard]] std::string clipped_for_log(std::string_view text,
                                          std::size_t limit = kLoggedAddressLimit);

}  // namespace host
