#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/policy.h"
#include "host/policy_rules.h"
#include "host/utf8.h"

namespace host {
namespace {

std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A stored number of type `Number` into `value`; a value too short for it is of no known type.
template <class Number>
void read_number(const std::vector<BYTE>& data, DWORD size, StoredPolicyValue& value) {
  if (size < sizeof(Number)) {
    value.type = StoredPolicyValue::Type::kOther;
    return;
  }
  Number number = 0;
  std::memcpy(&number, data.data(), sizeof number);
  value.type = StoredPolicyValue::Type::kNumber;
  value.number = number;
}

// One value of the policy key below `root`, as stored. A key or value that is not there, or
// that this user may not read, counts as absent.
StoredPolicyValue read_value(HKEY root, std::string_view name) {
  const std::wstring key = wide(kPolicyRegistryKey);
  const std::wstring value_name = wide(name);
  DWORD type = 0;
  DWORD size = 0;
  // The 64-bit view, where the templates and every 64-bit management tool write.
  const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY;
  if (::RegGetValueW(root, key.c_str(), value_name.c_str(), flags, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  // The value can change between the two calls; a second failure counts as absent.
  std::vector<BYTE> data(size + sizeof(wchar_t));
  size = static_cast<DWORD>(data.size());
  if (::RegGetValueW(root, key.c_str(), value_name.c_str(), flags, &type, data.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  StoredPolicyValue value;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string text(size / sizeof(char16_t), u'\0');
      std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
      // The stored terminator, and any after it, are not part of the text.
      if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
      value.type = StoredPolicyValue::Type::kText;
      value.text = utf8::from_utf16(text);
      break;
    }
    case REG_DWORD:
      read_number<DWORD>(data, size, value);
      break;
    case REG_QWORD:
      read_number<ULONGLONG>(data, size, value);
      break;
    default:
      value.type = StoredPolicyValue::Type::kOther;
      break;
  }
  return value;
}

Policy read_key(HKEY root, std::string_view root_name) {
  const std::string origin = std::string(root_name) + "\\" + std::string(kPolicyRegistryKey);
  return policy_from_stored_values(read_value(root, kPortalAddressPolicy),
                                   read_value(root, kSingleSignOnPolicy), origin);
}

}  // namespace

Policy read_policy(std::string_view /*file*/) {
  // Machine policy first: what an administrator sets for the machine, a user cannot undo.
  return merge_policies(read_key(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"),
                        read_key(HKEY_CURRENT_USER, "HKEY_CURRENT_USER"));
}

}  // namespace host
