#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.h"
#include "host/log.h"
#include "host/result.h"

namespace host {

// What the application origin answers for one request.
struct OriginResponse {
  std::string key;                 // The asset key that answered.
  std::vector<std::uint8_t> body;  // The decoded asset; an HTML asset as well-formed UTF-8.
  std::string media_type;
};

// Answers a request to the application origin whose address has the path `request_path` (as
// written in the address: percent-encoded, without query or fragment). Looks up the path's key,
// then the path with ".html", the path with "/index.html" and finally "index.html"; each miss is
// logged at debug level, and when all four miss the not-found error is logged at error level and
// returned.
[[nodiscard]] Result<OriginResponse> answer_app_origin_request(const AssetProvider& assets,
                                                               std::string_view request_path,
                                                               const LogSink& log);

// The media type of `content` requested under `path`: a recognised file signature first, then the
// path's extension, then plain text for readable text and an octet stream for anything else.
std::string media_type_for(std::span<const std::uint8_t> content, std::string_view path);

}  // namespace host
