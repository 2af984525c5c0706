#include <gio/gio.h>

#include <memory>

#include "shell/shell_plugin.h"

namespace shell {
namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // The responder handed over in open_with_default_handler comes back here, exactly once.
  std::unique_ptr<host::Responder> responder(static_cast<host::Responder*>(data));
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    responder->answer(nlohmann::json());
    return;
  }
  std::string text = error ? error->message : "the address could not be opened";
  responder->answer(host::Error{std::move(text)});
}

}  // namespace

void open_with_default_handler(std::string uri, host::Responder responder) {
  // GIO looks the handler up and starts it in the background; the answer comes once it has
  // been started, and the handler itself is never waited for.
  auto pending = std::make_unique<host::Responder>(std::move(responder));
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, &on_launched,
                                          pending.release());
}

}  // namespace shell
