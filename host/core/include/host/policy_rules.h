#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/policy.h"

namespace host {

// The largest policy file read; anything longer is no policy an administrator wrote by hand.
inline constexpr std::size_t kMaxPolicyFileSize = 1 << 20;

// Parses the text of a policy file read from `origin`: a JSON object whose members are settings.
// A document that is not a JSON object is ignored as a whole; a member with an unusable value,
// or one the program does not know, is ignored alone. Each fault becomes a problem.
[[nodiscard]] Policy parse_policy_document(std::string_view text, std::string_view origin);

// One value as a registry key stores it.
struct StoredPolicyValue {
  enum class Type { kAbsent, kText, kNumber, kOther };
  Type type = Type::kAbsent;
  // For kText: the value as UTF-8, or nothing when it is not valid Unicode text.
  std::optional<std::string> text;
  // For kNumber: the value of a 32- or 64-bit number.
  std::uint64_t number = 0;
};

// The settings of one registry key (`origin` names it), from its stored values.
[[nodiscard]] Policy policy_from_stored_values(const StoredPolicyValue& portal_address,
                                               const StoredPolicyValue& single_sign_on,
                                               std::string_view origin);

// Combines two stores setting by setting: a usable setting of `first` wins over the same setting
// of `second`; the problems of both are kept.
[[nodiscard]] Policy merge_policies(Policy first, Policy second);

// The lines to report about `setting`; an empty name gives the faults of whole stores and of
// members no setting owns.
[[nodiscard]] std::vector<std::string> policy_problems_about(const Policy& policy,
                                                             std::string_view setting);

}  // namespace host
