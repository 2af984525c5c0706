/*
 * Checks how administrator settings are read, merged and turned into the portal address. Policies
 * come from JSON text, from a file or from stored registry values; each route yields a Policy
 * whose settings carry their value and origin, next to a list of problems. merge_policies then
 * combines two of them, and choose_portal_address weighs the result against an environment
 * variable and a built-in address. A bad setting is dropped and reported while good ones beside it
 * survive, so most tests compare both the values and the messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/policy.h"
#include "host/policy_rules.h"
#include "lib/startup_hook.h"
#include "temp_dir.h"

namespace {

using host::EnvValue;
using host::Policy;
using host::StoredPolicyValue;
using korvane::PortalAddressSource;

// Serves only as the origin label that is expected back in values and messages; no test opens this
// path.
constexpr const char* kOrigin = "/etc/korvane-business-desktop/policies.json";
// Handed to choose_portal_address as an argument, so the tests do not depend on the address the
// program itself uses.
constexpr const char* kBuiltIn = "https://portal.example/Identity/Account/Login";

// Reduces the problems to their text, in the order they were reported, so that a failed comparison
// prints readable lines.
std::vector<std::string> all_problems(const Policy& policy) {
  std::vector<std::string> lines;
  for (const auto& problem : policy.problems) lines.push_back(problem.message);
  return lines;
}

// Each case must parse without a single problem. An absent setting and an explicit null both leave
// the optional empty, which is different from a setting that is present and false.
TEST(PolicyDocument, ReadsTheSettingsItKnows) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> address;
    std::optional<bool> single_sign_on;
  };
  // The literal with \xC3\xBC is split in two because a hex escape takes in as many hex digits as
  // follow, and the "c" of "cher" would be one of them. The number 0 is accepted as false for
  // single sign-on, just as true is accepted as a boolean.
  const Case cases[] = {
      {"empty object", "{}", std::nullopt, std::nullopt},
      {"an address", R"({"PortalAddress": "https://intranet.example/start?a=1"})",
       "https://intranet.example/start?a=1", std::nullopt},
      {"plain http with a port", R"({"PortalAddress": "http://127.0.0.1:8080/"})",
       "http://127.0.0.1:8080/", std::nullopt},
      {"beyond ASCII, kept as written",
       "{\"PortalAddress\": \"https://b\xC3\xBC"
       "cher.example/\"}",
       "https://b\xC3\xBC"
       "cher.example/",
       std::nullopt},
      {"comments and both settings",
       "// Set by IT\n{\"PortalAddress\": \"https://p.example/\", /* on */ "
       "\"AllowSingleSignOnUsingOSPrimaryAccount\": true}",
       "https://p.example/", true},
      {"single sign-on as a number", R"({"AllowSingleSignOnUsingOSPrimaryAccount": 0})",
       std::nullopt, false},
      {"null means unset", R"({"PortalAddress": null})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Policy policy = host::parse_policy_document(c.text, kOrigin);
    EXPECT_EQ(all_problems(policy), std::vector<std::string>{});
    // Stops the test if only one side has a value, so the dereference below never meets an empty
    // optional.
    ASSERT_EQ(policy.portal_address.has_value(), c.address.has_value());
    if (c.address) {
      EXPECT_EQ(policy.portal_address->value, *c.address);
      EXPECT_EQ(policy.portal_address->origin, kOrigin);
    }
    ASSERT_EQ(policy.single_sign_on.has_value(), c.single_sign_on.has_value());
    if (c.single_sign_on) {
      EXPECT_EQ(policy.single_sign_on->value, *c.single_sign_on);
    }
  }
}

// A fault in the document as a whole loses every setting, while a fault in one setting loses just
// that one. With single sign-on set to 2, for instance, the good address beside it is kept and one
// problem is reported.
TEST(PolicyDocument, IgnoresWhatIsMalformedAndSaysWhy) {
  struct Case {
    const char* what;
    std::string text;
    bool address_kept;  // Whether a good PortalAddress beside the fault survives.
    std::string problem;
  };
  // A std::string, because two string literals or char pointers cannot be joined with +.
  const std::string origin = kOrigin;
  // The bytes \xC0\xAF are an overlong form, which UTF-8 forbids. The javascript case needs the
  // raw string delimiter j, since its text contains a parenthesis followed by a quote, which would
  // end a plain raw string early.
  const Case cases[] = {
      {"not JSON", "{\"PortalAddress\": \"https://p.example/\"", false,
       "policy " + origin + " ignored: not valid JSON (or not UTF-8)"},
      {"not UTF-8", "{\"PortalAddress\": \"https://p.example/\xC0\xAF\"}", false,
       "policy " + origin + " ignored: not valid JSON (or not UTF-8)"},
      {"empty file", "", false, "policy " + origin + " ignored: not valid JSON (or not UTF-8)"},
      {"an array", R"(["https://p.example/"])", false,
       "policy " + origin + " ignored: not a JSON object"},
      {"address not a string", R"({"PortalAddress": 42})", false,
       "policy " + origin + ": PortalAddress ignored: not a string"},
      {"address empty", R"({"PortalAddress": ""})", false,
       "policy " + origin + ": PortalAddress ignored: empty"},
      {"address without a scheme", R"({"PortalAddress": "portal.example/login"})", false,
       "policy " + origin + ": PortalAddress ignored: not an absolute address"},
      {"address of another scheme", R"j({"PortalAddress": "javascript:alert(1)"})j", false,
       "policy " + origin + ": PortalAddress ignored: not an"},
      {"address of the file scheme", R"({"PortalAddress": "file:///etc/passwd"})", false,
       "policy " + origin + ": PortalAddress ignored: not an"},
      {"single sign-on out of range",
       R"({"PortalAddress": "https://p.example/", "AllowSingleSignOnUsingOSPrimaryAccount": 2})",
       true, "policy " + origin + ": AllowSingleSignOnUsingOSPrimaryAccount ignored: not 0"},
      {"single sign-on as text",
       R"({"PortalAddress": "https://p.example/", "AllowSingleSignOnUsingOSPrimaryAccount": "yes"})",
       true, "policy " + origin + ": AllowSingleSignOnUsingOSPrimaryAccount ignored: not 0"},
      {"a misspelt setting", R"({"PortalAddress": "https://p.example/", "PortalAdress": "x"})",
       true, "policy " + origin + ": unknown setting \"PortalAdress\" ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Policy policy = host::parse_policy_document(c.text, kOrigin);
    const auto problems = all_problems(policy);
    // Exactly one problem is expected, and the check must stop the test on failure because
    // problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The expected
    // texts may therefore stop early, as "not an" does, and leave the rest of the message free.
    EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
    EXPECT_EQ(policy.portal_address.has_value(), c.address_kept);
    // Holds for the out-of-range and text cases too: a bad value leaves the setting unset and is
    // not read as false.
    EXPECT_FALSE(policy.single_sign_on.has_value());
  }
}

// Works on values already fetched from the registry, so it needs no registry and can run on any
// platform.
TEST(PolicyRegistry, ReadsValuesOfTheRightTypeOnly) {
  using Type = StoredPolicyValue::Type;
  // A default-constructed value stands for one that is not set, and yields neither a setting nor a
  // problem.
  const StoredPolicyValue absent;
  const StoredPolicyValue address{Type::kText, "https://p.example/", 0};
  // Text type without any text stands for a string that could not be converted to Unicode, and
  // gets a message of its own.
  const StoredPolicyValue bad_text{Type::kText, std::nullopt, 0};
  const StoredPolicyValue one{Type::kNumber, std::nullopt, 1};
  const StoredPolicyValue zero{Type::kNumber, std::nullopt, 0};
  // The low 32 bits of this number are 1, so cutting it down to 32 bits would turn single sign-on
  // on. It has to be refused as neither 0 nor 1.
  const StoredPolicyValue big{Type::kNumber, std::nullopt, 0x1'0000'0001};
  const StoredPolicyValue binary{Type::kOther, std::nullopt, 0};
  struct Case {
    const char* what;
    StoredPolicyValue portal;
    StoredPolicyValue sso;
    std::optional<std::string> address;
    std::optional<bool> single_sign_on;
    std::vector<std::string> problems;
  };
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\KorVane\\Business Desktop";
  const Case cases[] = {
      {"nothing set", absent, absent, std::nullopt, std::nullopt, {}},
      {"both set", address, one, "https://p.example/", true, {}},
      {"single sign-on off", absent, zero, std::nullopt, false, {}},
      {"an unpaired surrogate",
       bad_text,
       absent,
       std::nullopt,
       std::nullopt,
       {"policy " + key + ": PortalAddress ignored: not valid Unicode text"}},
      {"wrong types",
       one,
       address,
       std::nullopt,
       std::nullopt,
       {"policy " + key + ": PortalAddress ignored: not a string value (REG_SZ)",
        "policy " + key +
            ": AllowSingleSignOnUsingOSPrimaryAccount ignored: not a number value (REG_DWORD)"}},
      {"binary and too big",
       binary,
       big,
       std::nullopt,
       std::nullopt,
       {"policy " + key + ": PortalAddress ignored: not a string value (REG_SZ)",
        "policy " + key +
            ": AllowSingleSignOnUsingOSPrimaryAccount ignored: not 0 (off) or 1 (on)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Policy policy = host::policy_from_stored_values(c.portal, c.sso, key);
    // Unlike the document test, this one compares the messages in full and in order, with the
    // address problem before the sign-on problem.
    EXPECT_EQ(all_problems(policy), c.problems);
    // Unwraps the setting to its bare value, so that a missing setting compares equal to nullopt
    // without being dereferenced.
    EXPECT_EQ(policy.portal_address ? std::optional(policy.portal_address->value) : std::nullopt,
              c.address);
    EXPECT_EQ(policy.single_sign_on ? std::optional(policy.single_sign_on->value) : std::nullopt,
              c.single_sign_on);
  }
}

// The first argument of merge_policies takes precedence, separately for each setting. The labels
// "M" and "U" show which side a merged value came from.
TEST(PolicyRegistry, MachinePolicyWinsSettingBySetting) {
  using Type = StoredPolicyValue::Type;
  const StoredPolicyValue absent;
  const StoredPolicyValue machine_address{Type::kText, "https://machine.example/", 0};
  const StoredPolicyValue user_address{Type::kText, "https://user.example/", 0};
  // An empty string is present but not usable as an address, so it must not block the user's
  // value.
  const StoredPolicyValue broken_address{Type::kText, "", 0};
  const StoredPolicyValue on{Type::kNumber, std::nullopt, 1};
  const StoredPolicyValue off{Type::kNumber, std::nullopt, 0};

  // The machine sets the address, the user both: the machine's address, the user's sign-on.
  Policy merged =
      host::merge_policies(host::policy_from_stored_values(machine_address, absent, "M"),
                           host::policy_from_stored_values(user_address, on, "U"));
  EXPECT_EQ(merged.portal_address->value, "https://machine.example/");
  EXPECT_EQ(merged.portal_address->origin, "M");
  EXPECT_EQ(merged.single_sign_on->value, true);
  EXPECT_EQ(merged.single_sign_on->origin, "U");

  // The machine turns sign-on off: the user cannot turn it on.
  merged = host::merge_policies(host::policy_from_stored_values(absent, off, "M"),
                                host::policy_from_stored_values(absent, on, "U"));
  // A machine value of false counts as set. A merge that looked at the value instead of its
  // presence would let the user's true through.
  EXPECT_EQ(merged.single_sign_on->value, false);

  // A broken machine value is ignored and reported; the user's value then holds.
  merged = host::merge_policies(host::policy_from_stored_values(broken_address, absent, "M"),
                                host::policy_from_stored_values(user_address, absent, "U"));
  EXPECT_EQ(merged.portal_address->value, "https://user.example/");
  // Problems outlive the merge even when the other side supplies the value, and can be picked out
  // by the setting they concern.
  EXPECT_EQ(host::policy_problems_about(merged, host::kPortalAddressPolicy),
            std::vector<std::string>{"policy M: PortalAddress ignored: empty"});
  EXPECT_TRUE(host::policy_problems_about(merged, host::kSingleSignOnPolicy).empty());
}

// Pastes the address into the JSON unescaped, so it must contain no quotes or backslashes. A
// malformed address such as "nowhere" gives a Policy that has a problem and no address.
Policy policy_with_address(const std::string& address) {
  return host::parse_policy_document(R"({"PortalAddress": ")" + address + "\"}", kOrigin);
}

// A usable policy address comes first, then a readable variable, then the built-in address. A
// malformed policy only adds its problem to the report and lets the next source decide.
TEST(PortalAddressChoice, PolicyThenVariableThenBuiltIn) {
  const EnvValue absent;
  // A variable that is set but unreadable gives no address, so without a policy the built-in one
  // is used. Under a policy it is still reported as ignored, just like a readable one.
  const EnvValue invalid{EnvValue::State::kInvalid, {}};
  const EnvValue variable{EnvValue::State::kPresent, "http://127.0.0.1:9/from-variable"};
  // Present but empty is not the same as absent: the empty text is chosen and the built-in address
  // is not.
  const EnvValue empty_variable{EnvValue::State::kPresent, ""};
  const std::string policy_address = "https://policy.example/login";
  const std::string ignored_line =
      std::string("KORVANE_APP_URL ignored: the portal address is set by policy ") + kOrigin;
  struct Case {
    const char* what;
    Policy policy;
    EnvValue variable;
    std::string address;
    PortalAddressSource source;
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {"nothing set", Policy{}, absent, kBuiltIn, PortalAddressSource::kBuiltIn, {}},
      {"variable only", Policy{}, variable, variable.utf8, PortalAddressSource::kVariable, {}},
      {"empty variable is taken as it stands",
       Policy{},
       empty_variable,
       "",
       PortalAddressSource::kVariable,
       {}},
      {"unreadable variable", Policy{}, invalid, kBuiltIn, PortalAddressSource::kBuiltIn, {}},
      {"policy only",
       policy_with_address(policy_address),
       absent,
       policy_address,
       PortalAddressSource::kPolicy,
       {}},
      {"policy over the variable",
       policy_with_address(policy_address),
       variable,
       policy_address,
       PortalAddressSource::kPolicy,
       {ignored_line}},
      {"policy over an unreadable variable",
       policy_with_address(policy_address),
       invalid,
       policy_address,
       PortalAddressSource::kPolicy,
       {ignored_line}},
      {"malformed policy leaves the variable",
       policy_with_address("nowhere"),
       variable,
       variable.utf8,
       PortalAddressSource::kVariable,
       {"policy " + std::string(kOrigin) + ": PortalAddress ignored: not an absolute address: "}},
      {"malformed policy leaves the built-in address",
       host::parse_policy_document("{", kOrigin),
       absent,
       kBuiltIn,
       PortalAddressSource::kBuiltIn,
       {"policy " + std::string(kOrigin) + " ignored: not valid JSON (or not UTF-8)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto choice = korvane::choose_portal_address(c.policy, c.variable, kBuiltIn);
    EXPECT_EQ(choice.address, c.address);
    EXPECT_EQ(choice.source, c.source);
    // Checked before the loop, which indexes both lists with the same i.
    ASSERT_EQ(choice.report.size(), c.report.size());
    for (std::size_t i = 0; i < c.report.size(); ++i) {
      // A prefix comparison again, because the message for "nowhere" goes on after the colon.
      EXPECT_EQ(choice.report[i].rfind(c.report[i], 0), 0u) << choice.report[i];
    }
  }
}

// Missing files are normal on a machine without policies and stay silent. Anything that exists but
// cannot be used as a policy file must leave a message.
TEST(PolicyFile, AbsentFileIsNoPolicyAndAFaultIsReported) {
  TempDir dir;
  const auto file = dir.path() / "policies.json";
  // read_policy takes a string, and that same string comes back as the origin of the values and in
  // the messages.
  const auto read = [&](const std::filesystem::path& path) {
    return host::read_policy(path.string());
  };

  // Neither the file nor its folder: nothing set, nothing to say.
  Policy policy = read(file);
  EXPECT_FALSE(policy.portal_address);
  EXPECT_TRUE(policy.problems.empty());
  policy = read(dir.path() / "missing" / "policies.json");
  EXPECT_TRUE(policy.problems.empty());

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(file) << R"({"PortalAddress": "https://p.example/"})";
  policy = read(file);
  ASSERT_TRUE(policy.portal_address);
  EXPECT_EQ(policy.portal_address->value, "https://p.example/");
  EXPECT_EQ(policy.portal_address->origin, file.string());

  // A folder where the file should be.
  policy = read(dir.path());
  ASSERT_EQ(policy.problems.size(), 1u);
  EXPECT_EQ(policy.problems[0].message,
            "policy " + dir.path().string() + " ignored: cannot read it: not a regular file");

  // A file far beyond any policy an administrator writes.
  std::ofstream(file) << std::string(host::kMaxPolicyFileSize + 1, ' ');
  // The file is one byte over the limit. Spaces alone are not valid JSON either, so only the
  // message proves that the size was the reason.
  policy = read(file);
  ASSERT_EQ(policy.problems.size(), 1u);
  // Searches for the fixed part of the message, so the limit it goes on to name can change without
  // breaking the test.
  EXPECT_NE(policy.problems[0].message.find("cannot read it: larger than"), std::string::npos);
}

}  // namespace
