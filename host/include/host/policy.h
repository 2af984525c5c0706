#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The names under which an administrator sets each setting: value names under the policy key
// of the registry on Windows, member names of the policy file elsewhere.
inline constexpr std::string_view kPortalAddressPolicy = "PortalAddress";
inline constexpr std::string_view kSingleSignOnPolicy = "AllowSingleSignOnUsingOSPrimaryAccount";

// The policy key, below HKEY_LOCAL_MACHINE (machine policy, which wins) and HKEY_CURRENT_USER
// (user policy). The Group Policy templates write here.
inline constexpr std::string_view kPolicyRegistryKey =
    "SOFTWARE\\Policies\\KorVane\\Business Desktop";

// A fault in what an administrator wrote. It is reported by the part of the program that uses
// the setting, so that each fault is reported once however often the policy is read.
struct PolicyProblem {
  std::string setting;  // The setting's name; empty when the whole store is at fault.
  std::string message;  // One line naming the store, the setting and the fault.
};

// One setting's value and the store it came from (a file path or a registry key), for messages.
template <class T>
struct PolicyValue {
  T value;
  std::string origin;
};

// The administrator's settings as far as they are usable. A setting that is absent or at fault
// is unset, and the program behaves as if no policy named it.
struct Policy {
  // An absolute http or https address, valid Unicode, as written.
  std::optional<PolicyValue<std::string>> portal_address;
  // Single sign-on with the account the user signed in to Windows with (Windows only).
  std::optional<PolicyValue<bool>> single_sign_on;
  std::vector<PolicyProblem> problems;
};

// Reads the administrator's settings. On Windows: machine policy, then user policy, from the
// policy key of the registry, setting by setting; `file` is not used. Elsewhere: the policy file
// `file`, a JSON object, which only an administrator can write. No store at all gives an empty
// policy without problems.
[[nodiscard]] Policy read_policy(std::string_view file);

}  // namespace host
