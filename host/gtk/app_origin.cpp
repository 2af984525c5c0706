#include "app_origin.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "gobject_ptr.h"

namespace host::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code,
                       const std::string& message) {
  GErrorPtr error;
  g_set_error_literal(error.out(), G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Who made `request`, as far as its headers tell. The engine sends Upgrade-Insecure-Requests
// with every navigation of a window or frame and with nothing else it loads on its own.
AppOriginRequester requester_of(WebKitURISchemeRequest* request) {
  AppOriginRequester requester;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return requester;
  auto header = [headers](const char* name) -> std::optional<std::string> {
    const char* value = soup_message_headers_get_one(headers, name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  requester.origin = header("Origin");
  requester.referer = header("Referer");
  requester.navigation = header("Upgrade-Insecure-Requests") == "1";
  return requester;
}

void on_app_origin_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* server = static_cast<AppOriginServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AppOriginAnswer answer = server->answer(uri ? uri : "", requester_of(request));
  if (answer.status != AppOriginAnswer::Code::kOk) {
    finish_with_error(request,
                      answer.status == AppOriginAnswer::Code::kForbidden
                          ? G_IO_ERROR_PERMISSION_DENIED
                          : G_IO_ERROR_NOT_FOUND,
                      answer.error);
    return;
  }
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(answer.body));
  const auto size = static_cast<gint64>(body->size());
  // The stream reads the decoded bytes in place and frees them when WebKit is done with it.
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body.get());
  body.release();
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  webkit_uri_scheme_request_finish(request, stream.get(), size, answer.media_type.c_str());
}

}  // namespace

void serve_app_origin(WebKitWebContext* context, const AssetProvider* assets) {
  auto server = std::make_unique<AppOriginServer>(kAppOrigin, assets);
  // The context owns the server from here on and deletes it when the handler goes away.
  webkit_web_context_register_uri_scheme(
      context, std::string(kAppOrigin.scheme).c_str(), &on_app_origin_request, server.release(),
      [](gpointer data) { delete static_cast<AppOriginServer*>(data); });
  // The scheme is registered neither as secure nor as open to cross-origin requests: like the
  // plain-http origin it stands for, other origins may navigate to it. That alone does not keep
  // every read out (the engine serves a synchronous request and a script element from another
  // origin), so the handler itself answers only navigations and the origin's own pages.
}

}  // namespace host::gtk
