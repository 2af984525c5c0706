#include "web_context.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The disk cache holds the same data as the pages it came from, so it is kept as private as the
// data folder: created 0700 (with the cache base folder, when this creates it), and an existing
// one from an earlier version, made readable by others, is closed. Whatever the engine writes
// inside then cannot be reached by other users, whatever the files' own modes.
void make_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    log(LogLevel::kWarning, "cannot create the cache folder " + path + ": " + g_strerror(errno));
    return;
  }
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != geteuid()) {
    log(LogLevel::kWarning,
        "the cache folder " + path + " is not a folder of this user; its access is left as it is");
    return;
  }
  if ((found.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) {
    log(LogLevel::kWarning,
        "cannot make the cache folder " + path + " private: " + g_strerror(errno));
  }
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const Configuration& config, SandboxMode sandbox) {
  std::string data_dir = web_data_dir(config.identifier);
  std::string cache_dir = user_dir(g_get_user_cache_dir(), config.identifier);
  make_private_folder(cache_dir);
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
