#include "webview2_app_origin.h"

// The memory stream.
#include <shlwapi.h>

#include <optional>

#include "host/origin_lookup.h"
#include "host/url.h"
#include "text.h"

namespace host::win32 {
namespace {

constexpr std::string_view kAppOriginHost = "korvane.localhost";

AppOriginReply plain(int status, std::string reason) {
  return AppOriginReply{status, std::move(reason), {}, {}};
}

// Who asked, as far as the request tells: its Origin and Referer headers, and whether the
// runtime loads it as a document (a navigation of a window or frame).
AppOriginRequester requester_of(ICoreWebView2WebResourceRequest* request,
                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  AppOriginRequester requester;
  requester.navigation = context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(request->get_Headers(&headers)) || !headers) return requester;
  auto header = [&headers](const wchar_t* name) -> std::optional<std::string> {
    BOOL present = FALSE;
    CoTaskString value;
    if (FAILED(headers->Contains(name, &present)) || !present ||
        FAILED(headers->GetHeader(name, value.put())) || !value) {
      return std::nullopt;
    }
    return narrow(value.str());
  };
  requester.origin = header(L"Origin");
  requester.referer = header(L"Referer");
  return requester;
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

Result<std::shared_ptr<AppOriginServer>> AppOriginServer::serve(
    ICoreWebView2* webview, ComPtr<ICoreWebView2Environment> environment,
    const AssetProvider* assets, LogThrottle& refused_reads) {
  // Runtimes before 1.0.2365 have no filter for every frame; there the plain filter covers the
  // top-level document and the frames of its own origin.
  const std::wstring filter(kAppOriginFilter);
  ComPtr<ICoreWebView2_22> webview22;
  HRESULT added = E_NOINTERFACE;
  if (SUCCEEDED(webview->QueryInterface(IID_ICoreWebView2_22,
                                        reinterpret_cast<void**>(webview22.GetAddressOf())))) {
    added = webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    added = webview->AddWebResourceRequestedFilter(filter.c_str(),
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  if (FAILED(added)) {
    return Error{"cannot serve the application origin: " + describe_hresult(added)};
  }
  auto server = std::make_shared<AppOriginServer>(std::move(environment), assets, refused_reads);
  HOST_TRY(requested, listen(webview, &ICoreWebView2::add_WebResourceRequested,
                             &ICoreWebView2::remove_WebResourceRequested,
                             make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
                                 server->weak_from_this(), &AppOriginServer::on_resource_requested),
                             "serve the application origin"));
  server->requested_ = std::move(requested);
  return server;
}

// Answers from the asset table; the stream holds every byte before the handler returns, since the
// runtime reads it on a thread of its own.
HRESULT AppOriginServer::on_resource_requested(ICoreWebView2*,
                                               ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args || !environment_) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(uri.put()))) {
    return S_OK;
  }
  const std::string address = narrow(uri.str());
  // The filter is wider than the origin only if the runtime matched loosely; leave the rest.
  if (!is_app_origin_uri(address)) return S_OK;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  args->get_ResourceContext(&context);
  const AppOriginReply reply =
      answer_app_origin(assets_, address, requester_of(request.Get(), context),
                        [](LogLevel level, std::string_view message) { log(level, message); });
  if (reply.status == 403) {
    // A few lines, then a count now and then: a page may probe as often as it likes.
    for (const std::string& line : refused_reads_.note(
             "application origin: refused a read from another origin", LogThrottle::Clock::now())) {
      log(LogLevel::kWarning, line);
    }
  }
  ComPtr<IStream> stream;
  stream.Attach(::SHCreateMemStream(reply.body.data(), static_cast<UINT>(reply.body.size())));
  std::wstring headers = L"Cache-Control: no-store";
  if (!reply.media_type.empty()) headers += L"\r\nContent-Type: " + widen(reply.media_type);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!stream ||
      FAILED(environment_->CreateWebResourceResponse(
          stream.Get(), reply.status, widen(reply.reason).c_str(), headers.c_str(), &response))) {
    // Still nothing for the network: an empty refusal.
    if (FAILED(environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"",
                                                       &response))) {
      return S_OK;
    }
  }
  args->put_Response(response.Get());
  return S_OK;
}

}  // namespace host::win32
