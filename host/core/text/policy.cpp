/*
 * Turns administrator settings, from a JSON document or from stored typed values, into a Policy
 * that holds the accepted values and a list of problems. Both readers check the value's type
 * themselves and then go through the same two setters, so a setting obeys the same rules whichever
 * source it came from. A refused value leaves its setting unset and adds a problem instead of
 * stopping the read. merge_policies relies on that to fall back from one source to the next.
 */
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "host/policy_rules.h"
#include "host/url.h"
#include "host/utf8.h"

namespace host {
namespace {

// Why a portal address cannot be used, or nothing when it can. An administrator's address must
// lead somewhere a whole fleet can work: an absolute web address, never empty, never text that
// the window would take as a path on the page it shows.
std::optional<std::string> address_fault(const std::string& address) {
  // Checked first because the parser's error message quotes the address, and that message ends up
  // in the problem text.
  if (!utf8::is_valid(address)) return "not valid Unicode text";
  if (address.empty()) return "empty";
  auto url = parse_absolute_url(address);
  if (!url) return "not an absolute address: " + url.error().message;
  // The parser has already lower-cased the scheme, so "HTTPS" passes here too.
  if (url->scheme != "http" && url->scheme != "https") {
    return "not an http or https address (" + url->scheme + ")";
  }
  return std::nullopt;
}

void add_problem(Policy& policy, std::string_view origin, std::string_view setting,
                 std::string_view fault) {
  // The setting name is stored beside the message so that policy_problems_about can select by it;
  // problems with a whole document or an unknown name leave it blank.
  policy.problems.push_back({std::string(setting), "policy " + std::string(origin) + ": " +
                                                       std::string(setting) +
                                                       " ignored: " + std::string(fault)});
}

void set_portal_address(Policy& policy, std::string address, std::string_view origin) {
  if (auto fault = address_fault(address)) {
    add_problem(policy, origin, kPortalAddressPolicy, *fault);
    return;
  }
  // The address is kept as it was written; the parsed form served only for the check.
  policy.portal_address = PolicyValue<std::string>{std::move(address), std::string(origin)};
}

void set_single_sign_on(Policy& policy, std::optional<std::uint64_t> number,
                        std::string_view origin) {
  // An empty number means the value had an unusable type, so it gets the same message as 2 or
  // more.
  if (!number || *number > 1) {
    add_problem(policy, origin, kSingleSignOnPolicy, "not 0 (off) or 1 (on)");
    return;
  }
  policy.single_sign_on = PolicyValue<bool>{*number == 1, std::string(origin)};
}

}  // namespace

Policy parse_policy_document(std::string_view text, std::string_view origin) {
  Policy policy;
  // Comments are allowed, as administrators like to say why a setting is there.
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false,
                                              /*ignore_comments=*/true);
  // With exceptions off, a failed parse gives a discarded value, which is also not an object, so
  // this test has to come first to report the right reason.
  if (document.is_discarded()) {
    policy.problems.push_back(
        {{}, "policy " + std::string(origin) + " ignored: not valid JSON (or not UTF-8)"});
    return policy;
  }
  if (!document.is_object()) {
    policy.problems.push_back(
        {{}, "policy " + std::string(origin) + " ignored: not a JSON object"});
    return policy;
  }
  for (const auto& [name, value] : document.items()) {
    // A null member is a setting written down but left unset.
    if (value.is_null()) continue;
    if (name == kPortalAddressPolicy) {
      if (!value.is_string()) {
        add_problem(policy, origin, name, "not a string");
        continue;
      }
      set_portal_address(policy, value.get<std::string>(), origin);
    } else if (name == kSingleSignOnPolicy) {
      std::optional<std::uint64_t> number;
      if (value.is_boolean()) number = value.get<bool>() ? 1 : 0;
      // The JSON library stores -1 as a signed number and 1.0 as a float, so both leave the number
      // empty and are refused, while true and 1 both mean on.
      if (value.is_number_unsigned()) number = value.get<std::uint64_t>();
      set_single_sign_on(policy, number, origin);
    } else {
      policy.problems.push_back(
          {{}, "policy " + std::string(origin) + ": unknown setting \"" + name + "\" ignored"});
    }
  }
  return policy;
}

Policy policy_from_stored_values(const StoredPolicyValue& portal_address,
                                 const StoredPolicyValue& single_sign_on, std::string_view origin) {
  using Type = StoredPolicyValue::Type;
  Policy policy;
  switch (portal_address.type) {
    // An absent value is normal and adds no problem.
    case Type::kAbsent:
      break;
    case Type::kText:
      if (!portal_address.text) {
        add_problem(policy, origin, kPortalAddressPolicy, "not valid Unicode text");
      } else {
        set_portal_address(policy, *portal_address.text, origin);
      }
      break;
    case Type::kNumber:
    case Type::kOther:
      add_problem(policy, origin, kPortalAddressPolicy, "not a string value (REG_SZ)");
      break;
  }
  switch (single_sign_on.type) {
    case Type::kAbsent:
      break;
    case Type::kNumber:
      set_single_sign_on(policy, single_sign_on.number, origin);
      break;
    case Type::kText:
    case Type::kOther:
      add_problem(policy, origin, kSingleSignOnPolicy, "not a number value (REG_DWORD)");
      break;
  }
  return policy;
}

// The first policy wins setting by setting, and the second only fills gaps. A value refused in the
// first counts as a gap, so a good value in the second takes effect while the problem is still
// listed.
Policy merge_policies(Policy first, Policy second) {
  if (!first.portal_address) first.portal_address = std::move(second.portal_address);
  if (!first.single_sign_on) first.single_sign_on = std::move(second.single_sign_on);
  for (auto& problem : second.problems) first.problems.push_back(std::move(problem));
  return first;
}

std::vector<std::string> policy_problems_about(const Policy& policy, std::string_view setting) {
  std::vector<std::string> lines;
  for (const auto& problem : policy.problems) {
    if (problem.setting == setting) lines.push_back(problem.message);
  }
  return lines;
}

}  // namespace host
