/*
 * Checks the access policy that korvane::build_description puts into the description's acl: the
 * manifests it has, the permissions each one holds, and that nothing is granted. The tests take a
 * fresh policy from policy() and share no state beyond the constant list of core families. The
 * manifests are compared with that list and with a naming rule that pairs an allow- permission
 * with a deny- permission.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "lib/description.h"

namespace {

// Builds a new description on each call and hands its acl over by value. A test that keeps a
// reference to one manifest must first copy the manifests into a local, or the reference would
// dangle.
host::CommandAccessPolicy policy() {
  auto description = korvane::build_description("portal.example");
  EXPECT_TRUE(description.ok());
  return std::move(description->acl);
}

// The order matters: the test of the core manifest compares its default set with a vector built
// from this list.
const std::vector<std::string> kCoreFamilies = {"core:app",  "core:event",   "core:image",
                                                "core:menu", "core:path",    "core:resources",
                                                "core:tray", "core:webview", "core:window"};

TEST(AccessPolicy, HasTheElevenManifests) {
  std::set<std::string> names;
  // The loop's range keeps the temporary policy alive until the loop ends.
  for (const auto& [name, manifest] : policy().manifests) names.insert(name);
  std::set<std::string> expected(kCoreFamilies.begin(), kCoreFamilies.end());
  expected.insert({"core", "shell"});
  // Nine families plus core and shell make eleven; comparing whole sets catches a surplus manifest
  // as well as an absent one.
  EXPECT_EQ(names, expected);
}

TEST(AccessPolicy, TheShellManifestCoversTheLinkOpeningPluginsCommands) {
  const auto manifests = policy().manifests;
  const host::PermissionManifest& shell = manifests.at("shell");
  ASSERT_TRUE(shell.default_set);
  EXPECT_EQ(shell.default_set->identifier, "default");
  EXPECT_EQ(shell.default_set->permissions, std::vector<std::string>{"allow-open"});
  // Five commands with an allow and a deny permission each; with the lookups below, this leaves
  // room for no others.
  EXPECT_EQ(shell.permissions.size(), 10u);
  for (const char* command : {"execute", "kill", "open", "spawn", "stdin_write"}) {
    std::string suffix(command);
    // Identifiers take hyphens while the command keeps its underscore: allow-stdin-write allows
    // stdin_write.
    std::replace(suffix.begin(), suffix.end(), '_', '-');
    const host::Permission& allow = shell.permissions.at("allow-" + suffix);
    EXPECT_EQ(allow.identifier, "allow-" + suffix);
    EXPECT_EQ(allow.allow, std::vector<std::string>{command});
    EXPECT_TRUE(allow.deny.empty());
    const host::Permission& deny = shell.permissions.at("deny-" + suffix);
    EXPECT_EQ(deny.deny, std::vector<std::string>{command});
    EXPECT_TRUE(deny.allow.empty());
  }
  EXPECT_TRUE(shell.permission_sets.empty());
}

TEST(AccessPolicy, CoreListsTheDefaultSetsOfItsFamilies) {
  const auto manifests = policy().manifests;
  const host::PermissionManifest& core = manifests.at("core");
  ASSERT_TRUE(core.default_set);
  EXPECT_EQ(core.default_set->identifier, "default");
  std::vector<std::string> expected;
  for (const std::string& family : kCoreFamilies) expected.push_back(family + ":default");
  EXPECT_EQ(core.default_set->permissions, expected);
  EXPECT_TRUE(core.permissions.empty());
}

TEST(AccessPolicy, EveryCoreFamilyCanAllowAndDenyEachOfItsCommands) {
  const auto manifests = policy().manifests;
  for (const std::string& family : kCoreFamilies) {
    const host::PermissionManifest& manifest = manifests.at(family);
    ASSERT_TRUE(manifest.default_set) << family;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    ASSERT_FALSE(manifest.permissions.empty()) << family;
    std::size_t allows = 0;
    for (const auto& [name, permission] : manifest.permissions) {
      // One command on one side only, which also makes the [0] below valid.
      ASSERT_EQ(permission.allow.size() + permission.deny.size(), 1u) << family << " " << name;
      const bool allows_command = !permission.allow.empty();
      allows += allows_command;
      const std::string command = allows_command ? permission.allow[0] : permission.deny[0];
      // Only the part up to the first hyphen is swapped, so allow-a-b looks for deny-a-b.
      std::string twin = (allows_command ? "deny-" : "allow-") + name.substr(name.find('-') + 1);
      EXPECT_TRUE(manifest.permissions.count(twin)) << family << " lacks " << twin;
      EXPECT_FALSE(command.empty());
      EXPECT_EQ(command.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    }
    // Half of the entries must allow, so pairs matching by name alone are not enough.
    EXPECT_EQ(allows * 2, manifest.permissions.size()) << family;
    // The default set only names permissions the family has.
    for (const std::string& permission : manifest.default_set->permissions) {
      EXPECT_TRUE(manifest.permissions.count(permission)) << family << " " << permission;
      EXPECT_TRUE(permission.starts_with("allow-")) << family << " " << permission;
    }
  }
}

TEST(AccessPolicy, GrantsNothing) {
  const host::GrantSet grants = policy().grants;
  EXPECT_TRUE(grants.allowed.empty());
  EXPECT_TRUE(grants.denied.empty());
  EXPECT_TRUE(grants.command_scope.empty());
  EXPECT_TRUE(grants.global_scope.empty());
  EXPECT_FALSE(grants.application_policy);
}

}  // namespace
