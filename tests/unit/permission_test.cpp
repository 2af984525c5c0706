/*
 * Checks the wording of permission questions, the mapping from web permission names to kinds, and
 * the memory of earlier answers. The wording and mapping tests call plain functions with no state
 * between calls. PermissionMemory does keep state, so its test depends on the order of its
 * remember and recall calls.
 */
#include <gtest/gtest.h>

#include "host/permission.h"

namespace {

using host::PermissionAnswer;
using host::PermissionKind;

// With an empty origin the sentence falls back to "This page", so the question never begins with a
// blank.
TEST(PermissionQuestion, NamesTheOriginAndWhatIsAsked) {
  EXPECT_EQ(host::permission_question("https://portal.example", PermissionKind::kLocation),
            "https://portal.example wants to know your location.");
  EXPECT_EQ(host::permission_question("", PermissionKind::kNotifications),
            "This page wants to show notifications.");
}

// The list is written out by hand, so a new kind is covered only once it is added here.
TEST(PermissionQuestion, EveryKindHasItsOwnPurpose) {
  const PermissionKind kinds[] = {PermissionKind::kLocation,
                                  PermissionKind::kNotifications,
                                  PermissionKind::kCamera,
                                  PermissionKind::kMicrophone,
                                  PermissionKind::kCameraAndMicrophone,
                                  PermissionKind::kScreen,
                                  PermissionKind::kClipboardRead,
                                  PermissionKind::kPointerLock,
                                  PermissionKind::kProtectedMedia,
                                  PermissionKind::kCrossSiteData};
  for (auto a : kinds) {
    for (auto b : kinds) {
      // A kind always shares its purpose with itself, so only different kinds are compared.
      if (a != b) {
        EXPECT_NE(host::permission_purpose(a), host::permission_purpose(b));
      }
    }
  }
}

TEST(PermissionQuery, MapsTheWebsNamesAndIgnoresOthers) {
  EXPECT_EQ(host::permission_kind_for_query("geolocation"), PermissionKind::kLocation);
  EXPECT_EQ(host::permission_kind_for_query("notifications"), PermissionKind::kNotifications);
  EXPECT_EQ(host::permission_kind_for_query("camera"), PermissionKind::kCamera);
  EXPECT_EQ(host::permission_kind_for_query("clipboard-read"), PermissionKind::kClipboardRead);
  // Names are matched with their case, so a capital letter makes a known name unknown.
  EXPECT_EQ(host::permission_kind_for_query("Geolocation"), std::nullopt);
  EXPECT_EQ(host::permission_kind_for_query("accelerometer"), std::nullopt);
}

TEST(PermissionMemory, RecallsOnlyTheSameOriginAndKind) {
  host::PermissionMemory memory;
  // No answer yet is nullopt, which callers can tell apart from a remembered kDeny.
  EXPECT_EQ(memory.recall("https://a.example", PermissionKind::kLocation), std::nullopt);
  memory.remember("https://a.example", PermissionKind::kLocation, PermissionAnswer::kAllow);
  memory.remember("https://a.example", PermissionKind::kCamera, PermissionAnswer::kDeny);
  EXPECT_EQ(memory.recall("https://a.example", PermissionKind::kLocation),
            PermissionAnswer::kAllow);
  EXPECT_EQ(memory.recall("https://a.example", PermissionKind::kCamera), PermissionAnswer::kDeny);
  EXPECT_EQ(memory.recall("https://a.example", PermissionKind::kNotifications), std::nullopt);
  EXPECT_EQ(memory.recall("https://a.example:8443", PermissionKind::kLocation), std::nullopt);
  EXPECT_EQ(memory.recall("http://a.example", PermissionKind::kLocation), std::nullopt);
  // A later answer for the same origin and kind replaces the earlier one.
  memory.remember("https://a.example", PermissionKind::kLocation, PermissionAnswer::kDeny);
  EXPECT_EQ(memory.recall("https://a.example", PermissionKind::kLocation), PermissionAnswer::kDeny);
}

}  // namespace
