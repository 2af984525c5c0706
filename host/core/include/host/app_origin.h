#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.h"
#include "host/log_throttle.h"
#include "host/web_policy.h"

namespace host {

// Where a backend serves the application's own pages. Each backend serves them under one of the
// two origins below; whatever tells the application origin from remote ones compares against
// the origin the backend names.
struct AppOrigin {
  std::string_view scheme;
  std::string_view host;

  // "scheme://host", the origin as pages see it.
  [[nodiscard]] std::string serialize() const;
  // The address of `path` (with or without its leading "/") inside the origin.
  [[nodiscard]] std::string uri(std::string_view path) const;
  // Whether `uri` lies inside the origin: its scheme, its host, no port.
  [[nodiscard]] bool contains(std::string_view uri) const;
};

// A URI scheme of the program's own, for an engine that cannot intercept http requests.
inline constexpr AppOrigin kSchemeAppOrigin{"korvane", "localhost"};
// Plain http on a host of the program's own, for an engine that hands the program every request
// for it.
inline constexpr AppOrigin kHttpAppOrigin{"http", "korvane.localhost"};

// The answer to one request for the application origin, in http terms.
struct AppOriginAnswer {
  enum class Code { kOk = 200, kForbidden = 403, kNotFound = 404 };
  Code status = Code::kOk;
  // The reason phrase ("OK", "Forbidden", "Not Found").
  std::string reason;
  // Why there is no body, for a backend that reports an error rather than a status.
  std::string error;
  std::string media_type;  // Empty when there is no body.
  std::vector<std::uint8_t> body;
};

// Answers the requests for the application origin from the application's assets: only what the
// web policy lets through (a navigation of a window or frame, or a read by the application
// origin's own documents), everything else refused. A refusal is logged as a warning, a few
// lines and then a count now and then, since a page may probe the origin as often as it likes.
class AppOriginServer {
 public:
  // `assets` (nothing when the application has none) must outlive the server.
  AppOriginServer(AppOrigin origin, const AssetProvider* assets);

  // The answer to a request for `uri` from `requester`.
  [[nodiscard]] AppOriginAnswer answer(std::string_view uri, const AppOriginRequester& requester);

 private:
  AppOrigin origin_;
  const AssetProvider* assets_;
  LogThrottle refusals_{"application origin"};
};

}  // namespace host
