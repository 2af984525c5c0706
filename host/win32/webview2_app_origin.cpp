#include "webview2_app_origin.h"

#include "host/origin_lookup.h"
#include "host/url.h"

namespace host::win32 {
namespace {

constexpr std::string_view kAppOriginHost = "korvane.localhost";

AppOriginReply plain(int status, std::string reason) {
  return AppOriginReply{status, std::move(reason), {}, {}};
}

}  // namespace

bool is_app_origin_uri(std::string_view uri) {
  auto parsed = parse_absolute_url(uri);
  return parsed && parsed->scheme == "http" && parsed->host == kAppOriginHost && !parsed->port;
}

AppOriginReply answer_app_origin(const AssetProvider* assets, std::string_view uri,
                                 const AppOriginRequester& requester, const LogSink& log) {
  auto parsed = parse_absolute_url(uri);
  if (!parsed || parsed->scheme != "http" || parsed->host != kAppOriginHost || parsed->port) {
    return plain(404, "Not Found");
  }
  // Any page may open the application's pages, but only the application's own pages may read
  // from it.
  if (!may_answer_app_origin(requester, "http://" + std::string(kAppOriginHost))) {
    return plain(403, "Forbidden");
  }
  if (!assets) {
    log(LogLevel::kError, "application origin: the application has no assets");
    return plain(404, "Not Found");
  }
  // The path as written in the address, still percent-encoded; the look-up decodes it.
  auto answer = answer_app_origin_request(*assets, parsed->path, log);
  if (!answer) return plain(404, "Not Found");
  return AppOriginReply{200, "OK", std::move(answer->media_type), std::move(answer->body)};
}

}  // namespace host::win32
