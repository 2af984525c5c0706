#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

// A named permission of a command family: the commands it allows and denies, with scope values.
struct Permission {
  std::string identifier;
  std::string description;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::vector<nlohmann::json> scope_allow;
  std::vector<nlohmann::json> scope_deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// What one command family could grant; it grants nothing by itself.
struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Where a request comes from: the application origin, or remote pages matching a URL pattern.
struct GrantOrigin {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kLocal;
  std::vector<std::string> url_patterns;  // Remote only.
};

// One grant (or denial) of a command for windows or web views with matching labels.
struct CommandGrant {
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  GrantOrigin origin;
  std::vector<nlohmann::json> scope_allow;
  std::vector<nlohmann::json> scope_deny;
};

struct GrantSet {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::string, std::vector<nlohmann::json>> command_scope;
  std::map<std::string, std::vector<nlohmann::json>> global_scope;
  // Whether the application's own (non-plugin) commands are subject to the grants.
  bool application_policy = false;
};

struct CommandAccessPolicy {
  std::map<std::string, PermissionManifest> manifests;
  GrantSet grants;
};

}  // namespace host
