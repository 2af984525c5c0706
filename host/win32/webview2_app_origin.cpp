#include "webview2_app_origin.h"

// The memory stream.
#include <shlwapi.h>

#include <optional>

#include "text.h"
#include "webview.h"

namespace host::win32 {
namespace {

// Who asked, as far as the request tells: its Origin and Referer headers, and whether the
// runtime loads it as a document (a navigation of a window or frame), which the runtime itself
// reports. The runtime documents that a request may lack the headers its network stack adds
// later, Origin and Referer among them, so a missing one tells nothing.
AppOriginRequester requester_of(ICoreWebView2WebResourceRequest* request,
                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  AppOriginRequester requester;
  requester.headers = RequestHeaders::kPartial;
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

Result<std::shared_ptr<AppOriginRequests>> AppOriginRequests::serve(
    ICoreWebView2* webview, ComPtr<ICoreWebView2Environment> environment,
    AppOriginServer& answers) {
  // Runtimes before 1.0.2365 have no filter for every frame; there the plain filter covers the
  // top-level document and the frames of its own origin.
  // Every path of the one host.
  const std::wstring filter = widen(kAppOrigin.uri("*"));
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
  auto server = std::make_shared<AppOriginRequests>(std::move(environment), answers);
  HOST_TRY(requested,
           listen(webview, &ICoreWebView2::add_WebResourceRequested,
                  &ICoreWebView2::remove_WebResourceRequested,
                  make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
                      server->weak_from_this(), &AppOriginRequests::on_resource_requested),
                  "serve the application origin"));
  server->requested_ = std::move(requested);
  return server;
}

// Hands the core's answer to the runtime; the stream holds every byte before the handler returns,
// since the runtime reads it on a thread of its own.
HRESULT AppOriginRequests::on_resource_requested(ICoreWebView2*,
                                                 ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args || !environment_) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(uri.put()))) {
    return S_OK;
  }
  const std::string address = narrow(uri.str());
  // The filter is wider than the origin only if the runtime matched loosely; leave the rest.
  if (!kAppOrigin.contains(address)) return S_OK;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  args->get_ResourceContext(&context);
  const AppOriginAnswer reply = answers_.answer(address, requester_of(request.Get(), context));
  ComPtr<IStream> stream;
  stream.Attach(::SHCreateMemStream(reply.body.data(), static_cast<UINT>(reply.body.size())));
  // The runtime, which knows the document that asked, keeps the answer from every other origin:
  // a script, image or style element of another origin may not use it (the resource policy),
  // and the answer grants no cross-origin read, so another origin's fetch or XMLHttpRequest
  // fails. The host alone could not tell, as the request may not show who made it.
  std::wstring headers = L"Cache-Control: no-store\r\nCross-Origin-Resource-Policy: same-origin";
  if (!reply.media_type.empty()) headers += L"\r\nContent-Type: " + widen(reply.media_type);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!stream || FAILED(environment_->CreateWebResourceResponse(
                     stream.Get(), static_cast<int>(reply.status), widen(reply.reason).c_str(),
                     headers.c_str(), &response))) {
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
