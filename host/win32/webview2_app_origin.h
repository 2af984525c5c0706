#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.h"
#include "host/log.h"

namespace host::win32 {

// The filter under which the runtime hands every request for the application origin to the
// program: every path of the one host, over http.
inline constexpr std::wstring_view kAppOriginFilter = L"http://korvane.localhost/*";

// What a request asks for: a document to show (a top-level or frame navigation) or anything
// else a document loads (scripts, styles, images, fetches).
enum class RequestKind { kDocument, kSubresource };

// The program's own answer to one request for the application origin.
struct AppOriginReply {
  int status = 200;
  std::string reason;      // "OK", "Forbidden", "Not Found".
  std::string media_type;  // Empty when there is no body.
  std::vector<std::uint8_t> body;
};

// Whether `uri` (as the runtime reports it) is on the application origin: http, the program's
// host, no port.
bool is_app_origin_uri(std::string_view uri);

// The origin ("scheme://host[:port]") of the absolute address `address`, or empty when it is
// not one.
std::string origin_of(std::string_view address);

// Answers a request for `uri` on the application origin from `assets`, with the look-up and log
// lines of the application origin. A subresource asked for by a document of another origin
// (`requester`, from the request's Origin or Referer header; empty when it names none) is
// refused with 403, as a plain http origin refuses cross-origin reads; documents are always
// answered, since any page may navigate to the application origin. A miss is a 404.
AppOriginReply answer_app_origin(const AssetProvider* assets, std::string_view uri,
                                 RequestKind kind, std::string_view requester, const LogSink& log);

}  // namespace host::win32
