/*
 * Builds the command access policy as plain data: a permission manifest for each command family,
 * and a grant set that stays empty. A table of families is turned into manifests by a shared
 * routine, the shell family gets its own, and `core` only gathers references to the default sets
 * of the table's families. The links between these parts are texts, so an identifier must be
 * spelled alike in a default set and in its manifest. The policy is built anew on each call and
 * keeps no shared state.
 */
#include "lib/access_policy.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace {

// One command family: its commands, and the ones its default set would allow. The default sets
// hold only commands that read state or are harmless to a page.
struct Family {
  // Serves as the manifest's key and, with `:default` added, as the reference in the `core` set.
  std::string_view name;
  std::vector<std::string_view> commands;
  // Each entry must also stand in `commands`, because permissions are made from that list alone;
  // otherwise the default set would name an identifier its manifest does not hold.
  std::vector<std::string_view> defaults;
};

// Joins the two with a hyphen and turns underscores into hyphens, so `allow` and `emit_to` give
// `allow-emit-to`. Commands that differ only in `_` and `-` would get the same identifier.
std::string permission_name(std::string_view verb, std::string_view command) {
  std::string name = std::string(verb) + "-" + std::string(command);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

host::Permission allow_permission(std::string_view command) {
  host::Permission permission;
  permission.identifier = permission_name("allow", command);
  permission.description = "Allows the " + std::string(command) + " command.";
  // The command is stored as the caller spells it, underscores included; only the identifier is
  // rewritten.
  permission.allow.emplace_back(command);
  return permission;
}

host::Permission deny_permission(std::string_view command) {
  host::Permission permission;
  permission.identifier = permission_name("deny", command);
  permission.description = "Denies the " + std::string(command) + " command.";
  permission.deny.emplace_back(command);
  return permission;
}

// Adds the permissions that allow and deny `command` to `manifest`.
void add_allow_and_deny(host::PermissionManifest& manifest, std::string_view command) {
  for (host::Permission permission : {allow_permission(command), deny_permission(command)}) {
    // Copied before the move so that the stored permission keeps its identifier. The loop variable
    // is itself a copy, because the elements of an initializer list are const and cannot be moved
    // from.
    std::string identifier = permission.identifier;
    manifest.permissions.emplace(std::move(identifier), std::move(permission));
  }
}

host::PermissionManifest family_manifest(const Family& family) {
  host::PermissionManifest manifest;
  host::PermissionSet defaults{"default",
                               "What the " + std::string(family.name) +
                                   " family would allow "
                                   "when it is granted by default.",
                               {}};
  // The set holds identifiers, not permissions: for `core:event` it gets `allow-listen` and
  // `allow-unlisten`, while the family's four commands yield eight permissions.
  for (std::string_view command : family.defaults) {
    defaults.permissions.push_back(permission_name("allow", command));
  }
  manifest.default_set = std::move(defaults);
  for (std::string_view command : family.commands) add_allow_and_deny(manifest, command);
  return manifest;
}

// The families of the window shell's own commands.
std::vector<Family> core_families() {
  return {
      {"core:app",
       {"version", "name", "identifier", "default_window_icon", "show", "hide", "set_theme"},
       {"version", "name", "identifier"}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {"listen", "unlisten"}},
      {"core:image",
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {"new", "from_bytes", "rgba", "size"}},
      {"core:menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
        "is_checked", "set_checked"},
       {"items", "get", "text", "is_enabled", "is_checked"}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"},
       {"normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible"},
       {"get_by_id"}},
      {"core:webview",
       {"webviews", "create_webview", "create_webview_window", "webview_position", "webview_size",
        "webview_close", "set_webview_size", "set_webview_position", "set_webview_focus",
        "set_webview_zoom", "reparent", "print", "clear_browsing_data"},
       {"webviews", "webview_position", "webview_size"}},
      {"core:window",
       {"windows",        "create",
        "title",          "set_title",
        "scale_factor",   "inner_position",
        "outer_position", "inner_size",
        "outer_size",     "is_fullscreen",
        "is_minimized",   "is_maximized",
        "is_focused",     "is_visible",
        "is_resizable",   "theme",
        "center",         "set_size",
        "set_min_size",   "set_max_size",
        "set_position",   "set_focus",
        "set_icon",       "set_resizable",
        "set_fullscreen", "set_always_on_top",
        "minimize",       "maximize",
        "unmaximize",     "show",
        "hide",           "close",
        "destroy",        "start_dragging"},
       {"windows", "title", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_visible",
        "is_resizable", "theme"}},
  };
}

// The link-opening plugin's family: each of its commands can be allowed or denied; by default
// only opening is.
host::PermissionManifest shell_manifest() {
  host::PermissionManifest manifest;
  // `allow-open` is spelled by hand here, so it must stay equal to what permission_name() makes of
  // `allow` and `open`.
  manifest.default_set = host::PermissionSet{
      "default", "Allows opening addresses with the desktop's default handler.", {"allow-open"}};
  // Five commands give ten permissions, although the plugin answers to `open` alone.
  for (std::string_view command : {"execute", "kill", "open", "spawn", "stdin_write"}) {
    add_allow_and_deny(manifest, command);
  }
  return manifest;
}

}  // namespace

host::CommandAccessPolicy build_access_policy() {
  host::CommandAccessPolicy policy;
  host::PermissionSet core_defaults{
      "default", "The default sets of every family of the window shell's commands.", {}};
  for (const Family& family : core_families()) {
    core_defaults.permissions.push_back(std::string(family.name) + ":default");
    policy.manifests.emplace(std::string(family.name), family_manifest(family));
  }
  // This manifest gets a default set but no permissions of its own.
  host::PermissionManifest core;
  core.default_set = std::move(core_defaults);
  policy.manifests.emplace("core", std::move(core));
  policy.manifests.emplace("shell", shell_manifest());
  // Nothing is granted to any window, web view or origin, and the application's own commands
  // (it has none) are not subject to the policy.
  policy.grants = host::GrantSet{};
  // Has to follow the assignment above, which replaces the whole grant set and this flag with it.
  policy.grants.application_policy = false;
  return policy;
}

}  // namespace korvane
