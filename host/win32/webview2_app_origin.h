#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "com.h"
#include "host/assets.h"
#include "host/log.h"
#include "host/log_throttle.h"
#include "host/result.h"
#include "host/web_policy.h"
#include "webview2_events.h"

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

// The application origin served to one web view from the program's assets: every request for
// it, from any frame, is the program's to answer, so none of them reaches the network.
class AppOriginServer : public std::enable_shared_from_this<AppOriginServer> {
 public:
  // Starts answering the requests of `webview` for the application origin with responses made by
  // `environment`; refusals are logged through `refused_reads`, which outlives the server.
  [[nodiscard]] static Result<std::shared_ptr<AppOriginServer>> serve(
      ICoreWebView2* webview, ComPtr<ICoreWebView2Environment> environment,
      const AssetProvider* assets, LogThrottle& refused_reads);

  AppOriginServer(ComPtr<ICoreWebView2Environment> environment, const AssetProvider* assets,
                  LogThrottle& refused_reads)
      : environment_(std::move(environment)), assets_(assets), refused_reads_(refused_reads) {}

 private:
  HRESULT on_resource_requested(ICoreWebView2* sender,
                                ICoreWebView2WebResourceRequestedEventArgs* args);

  ComPtr<ICoreWebView2Environment> environment_;
  const AssetProvider* const assets_;
  LogThrottle& refused_reads_;
  EventRegistration requested_;
};

}  // namespace host::win32
