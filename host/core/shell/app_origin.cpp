/*
 * Serves the application's own assets under a single scheme and host. AppOrigin writes and
 * recognises addresses of that origin; AppOriginServer::answer takes a request through its checks
 * in order: address, requester, presence of assets, then the look-up. Each failed step ends in a
 * refusal that carries a status, a reason phrase and an error text.
 */
#include "host/app_origin.h"

#include "host/log.h"
#include "host/origin_lookup.h"
#include "host/url.h"

namespace host {
namespace {

AppOriginAnswer refusal(AppOriginAnswer::Code status, std::string error) {
  AppOriginAnswer answer;
  answer.status = status;
  answer.reason = status == AppOriginAnswer::Code::kForbidden ? "Forbidden" : "Not Found";
  answer.error = std::move(error);
  return answer;
}

void log_line(LogLevel level, std::string_view message) { log(level, message); }

}  // namespace

std::string AppOrigin::serialize() const { return std::string(scheme) + "://" + std::string(host); }

std::string AppOrigin::uri(std::string_view path) const {
  // Drops one leading slash, since one is added below: "/a.html" and "a.html" give the same
  // address.
  if (path.starts_with('/')) path.remove_prefix(1);
  return serialize() + "/" + std::string(path);
}

bool AppOrigin::contains(std::string_view uri) const {
  auto parsed = parse_absolute_url(uri);
  // serialize() writes no port, so an address that has one belongs to another origin.
  return parsed && parsed->scheme == scheme && parsed->host == host && !parsed->port;
}

AppOriginServer::AppOriginServer(AppOrigin origin, const AssetProvider* assets)
    : origin_(origin), assets_(assets) {}

AppOriginAnswer AppOriginServer::answer(std::string_view uri, const AppOriginRequester& requester) {
  // Only the one host is the application origin; the scheme's other hosts serve nothing.
  auto parsed = parse_absolute_url(uri);
  if (!parsed || parsed->scheme != origin_.scheme || parsed->host != origin_.host || parsed->port) {
    return refusal(AppOriginAnswer::Code::kNotFound,
                   "not the application origin: " + std::string(uri));
  }
  // Any page may open the application's pages, but only the application's own pages may read
  // from it.
  if (!may_answer_app_origin(requester, origin_.serialize())) {
    // The noted message is fixed text without the requester's address, and only the lines note()
    // returns are logged.
    for (const std::string& line : refusals_.note(
             "application origin: refused a read from another origin", LogThrottle::Clock::now())) {
      log(LogLevel::kWarning, line);
    }
    return refusal(AppOriginAnswer::Code::kForbidden,
                   "the application origin answers only navigations and its own pages");
  }
  // Tested after the requester check, so a page of another origin gets the same refusal whether or
  // not there are assets.
  if (!assets_) {
    log(LogLevel::kError, "application origin: the application has no assets");
    return refusal(AppOriginAnswer::Code::kNotFound, "the application has no assets");
  }
  // The path as written in the address, still percent-encoded; the look-up decodes it.
  auto found = answer_app_origin_request(*assets_, parsed->path, &log_line);
  // The look-up's own message becomes the error text, whatever the cause, under kNotFound.
  if (!found) return refusal(AppOriginAnswer::Code::kNotFound, found.error().message);
  AppOriginAnswer answer;
  answer.reason = "OK";
  answer.media_type = std::move(found->media_type);
  answer.body = std::move(found->body);
  return answer;
}

}  // namespace host
