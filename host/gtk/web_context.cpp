#include "web_context.h"

#include <glib.h>

#include <cerrno>
#include <string>

#include "host/log.h"
#include "sandbox.h"
#include "single_instance.h"

namespace host::gtk {
namespace {

std::string user_dir(const char* base, const std::string& identifier) {
  g_autofree char* path = g_build_filename(base, identifier.c_str(), nullptr);
  return path;
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const Configuration& config, SandboxMode sandbox) {
  std::string data_dir = web_data_dir(config.identifier);
  std::string cache_dir = user_dir(g_get_user_cache_dir(), config.identifier);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  // Cookies only persist when they are given a store of their own.
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0) {
    // The engine still runs; only what it would store there (cookies) is lost at exit.
    log(LogLevel::kWarning, "cannot create the data folder " + data_dir + ": " + g_strerror(errno) +
                                "; sign-ins will not outlive this run");
  }
  std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // A page whose certificate does not check out is never shown: the engine's error page
  // appears instead, and nothing offers to go on anyway.
  webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  apply_sandbox(context.get(), sandbox);
  return context;
}

}  // namespace host::gtk
