#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.h"
#include "host/log.h"
#include "host/web_policy.h"

namespace host::win32 {

// The filter under which the runtime hands every request for the application origin to the
// program: every path of the one host, over http.
inline constexpr std::wstring_view kAppOriginFilter = L"http://korvane.localhost/*";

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

// Answers a request for `uri` on the application origin from `assets`, with the look-up and log
// lines of the application origin. Only what the shell's web policy lets through is answered (a
// navigation of a window or frame, or a read by the application origin's own documents); any
// other read, whoever made it, is refused with 403 and no line of its own in the log (the caller
// keeps a page that probes the origin from filling it). A miss is a 404.
AppOriginReply answer_app_origin(const AssetProvider* assets, std::string_view uri,
                                 const AppOriginRequester& requester, const LogSink& log);

}  // namespace host::win32
