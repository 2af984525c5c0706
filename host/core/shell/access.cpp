/*
 * Decides whether a page's request may run a command and routes it to the plugin or application
 * handler that has it. classify_origin marks a document as local or remote, and is_allowed weighs
 * the request's command, origin and labels against the grants. dispatch_command ties these
 * together: it either answers with an error itself or passes the responder on to the handler.
 */
#include "host/access.h"

#include <algorithm>
#include <vector>

#include "host/url.h"

namespace host {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string origin_of(const Url& url) {
  std::string origin = url.scheme + "://" + url.host;
  if (url.port) origin += ":" + std::to_string(*url.port);
  return origin;
}

bool any_matches(const std::vector<std::string>& patterns, const Label& label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, label.str()); });
}

bool grant_matches(const CommandGrant& grant, const CommandRequest& request) {
  if (grant.origin.kind != request.origin.kind) return false;
  // URL patterns count only for remote origins. A remote grant without patterns matches nothing,
  // because none_of is true for an empty list.
  if (grant.origin.kind == GrantOrigin::Kind::kRemote) {
    const auto& patterns = grant.origin.url_patterns;
    if (std::none_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
          return glob_match(pattern, request.origin.url);
        })) {
      return false;
    }
  }
  // One matching label is enough, so a grant may name windows, webviews or both; with both lists
  // empty it matches nothing.
  return any_matches(grant.window_patterns, request.window) ||
         any_matches(grant.webview_patterns, request.webview);
}

bool any_grant_matches(const std::map<std::string, std::vector<CommandGrant>>& grants,
                       const CommandRequest& request) {
  auto found = grants.find(request.command);
  if (found == grants.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const CommandGrant& grant) { return grant_matches(grant, request); });
}

std::string not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace

RequestOrigin classify_origin(std::string_view document_url, std::string_view app_origin) {
  // Starts as remote, so a document address that does not parse is never taken for local.
  RequestOrigin origin{GrantOrigin::Kind::kRemote, std::string(document_url)};
  auto document = parse_absolute_url(document_url);
  auto app = parse_absolute_url(app_origin);
  if (document.ok() && app.ok() && origin_of(*document) == origin_of(*app)) {
    origin.kind = GrantOrigin::Kind::kLocal;
  }
  return origin;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one step of backtracking to the last star: linear in practice and never
  // exponential, whatever the pattern.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star swallows one more character and matching restarts behind it. For "*ab" on
      // "aab", 'b' fails at t = 1, so resume becomes 1, p returns to 1, and "ab" then matches to
      // the end.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_allowed(const GrantSet& grants, const CommandRequest& request) {
  // Denials come first, so one matching denial outweighs any number of matching allowances.
  if (any_grant_matches(grants.denied, request)) return false;
  return any_grant_matches(grants.allowed, request);
}

bool is_plugin_command(std::string_view command) { return command.starts_with(kPluginPrefix); }

void dispatch_command(CommandRequest request, const CommandAccessPolicy& policy,
                      std::span<const std::unique_ptr<Plugin>> plugins, CommandHandler* application,
                      Responder responder) {
  const bool plugin_command = is_plugin_command(request.command);
  // Plugin commands always need a grant; application commands need one only when
  // application_policy is set. Checking before the look-up means a refused caller does not learn
  // whether the command exists.
  if ((plugin_command || policy.grants.application_policy) && !is_allowed(policy.grants, request)) {
    responder.answer(Error{"Command " + request.command + " not allowed by ACL"});
    return;
  }

  CommandHandler* handler = application;
  std::string_view command = request.command;
  if (plugin_command) {
    // "plugin:NAME|command": a name without the bar names no command of any plugin.
    handler = nullptr;
    const std::string_view rest = command.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view plugin_name = rest.substr(0, bar);
      command = rest.substr(bar + 1);
      for (const auto& plugin : plugins) {
        if (plugin->name() == plugin_name) handler = plugin.get();
      }
    }
  }
  if (!handler || !handler->has_command(command)) {
    responder.answer(Error{not_found(request.command)});
    return;
  }
  // command still views request.command, so request must stay alive and unmoved up to this call.
  handler->invoke(command, request.args, std::move(responder));
}

}  // namespace host
