#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/acl.h"
#include "host/label.h"
#include "host/plugin.h"

namespace host {

// Where a request comes from: the application origin, or any other (remote) page. The address
// is the requesting document's own, which remote grants match against their URL patterns.
struct RequestOrigin {
  GrantOrigin::Kind kind = GrantOrigin::Kind::kRemote;
  std::string url;
};

// Classifies the document at `document_url`: local when its scheme, host and port are those of
// `app_origin` (an address such as "scheme://host"), remote otherwise, including addresses that
// do not parse.
RequestOrigin classify_origin(std::string_view document_url, std::string_view app_origin);

// Whether `text` matches `pattern`, in which `*` stands for any run of characters (none too) and
// every other character for itself.
bool glob_match(std::string_view pattern, std::string_view text);

// A request whose key has been checked, with where it comes from.
struct CommandRequest {
  std::string command;  // Exactly as the page named it.
  nlohmann::json args;
  Label window;
  Label webview;
  RequestOrigin origin;
};

// Whether the grant set lets `request` run: a denial that matches it wins; otherwise one of the
// command's grants must match the origin and name the window or the web view.
bool is_allowed(const GrantSet& grants, const CommandRequest& request);

// Whether `command` is addressed to a plugin ("plugin:NAME|command").
bool is_plugin_command(std::string_view command);

// Answers one request: a plugin command the policy does not allow is refused and never reaches
// its plugin; an application command goes to `application` (none: not found), checked first only
// when the policy says so; an allowed plugin command goes to its plugin (not found when there is
// no such plugin or command). `responder` is answered exactly once, now or by the handler.
void dispatch_command(CommandRequest request, const CommandAccessPolicy& policy,
                      std::span<const std::unique_ptr<Plugin>> plugins, CommandHandler* application,
                      Responder responder);

}  // namespace host
