#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace host {

// What a page may ask the user for.
enum class PermissionKind {
  kLocation,
  kNotifications,
  kCamera,
  kMicrophone,
  kCameraAndMicrophone,
  kScreen,
  kClipboardRead,
  kPointerLock,
  kProtectedMedia,
  kCrossSiteData,
};

enum class PermissionAnswer { kAllow, kDeny };

// What the question says a page asks for, to follow "<origin> wants to": "know your location".
std::string_view permission_purpose(PermissionKind kind);

// The question put to the user: the page's origin, then what it asks for. An empty origin (an
// opaque or unknown one) reads "This page".
std::string permission_question(std::string_view origin, PermissionKind kind);

// The kind behind a name of the web's permission query interface ("geolocation", "camera"...),
// or nothing for a name the shell does not ask about.
std::optional<PermissionKind> permission_kind_for_query(std::string_view name);

// The answers the user asked to keep, for the rest of this run only: nothing is written
// anywhere, so the next start asks again.
class PermissionMemory {
 public:
  // Keeps `answer` for `kind` at `origin`, replacing an earlier one.
  void remember(std::string origin, PermissionKind kind, PermissionAnswer answer);
  // The kept answer for `kind` at `origin`, if the user asked to keep one.
  std::optional<PermissionAnswer> recall(std::string_view origin, PermissionKind kind) const;

 private:
  std::map<std::pair<std::string, PermissionKind>, PermissionAnswer, std::less<>> answers_;
};

}  // namespace host
