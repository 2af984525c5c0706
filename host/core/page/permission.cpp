/*
 * Words the question shown for a permission request, translates the permission names web pages
 * query into kinds, and remembers answers. An answer is stored under the pair of origin and kind,
 * so it holds for that exact pair alone.
 */
#include "host/permission.h"

namespace host {

std::string_view permission_purpose(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::kLocation:
      return "know your location";
    case PermissionKind::kNotifications:
      return "show notifications";
    case PermissionKind::kCamera:
      return "use your camera";
    case PermissionKind::kMicrophone:
      return "use your microphone";
    case PermissionKind::kCameraAndMicrophone:
      return "use your camera and microphone";
    case PermissionKind::kScreen:
      return "see your screen";
    case PermissionKind::kClipboardRead:
      return "read your clipboard";
    case PermissionKind::kPointerLock:
      return "hide and take over your mouse pointer";
    case PermissionKind::kProtectedMedia:
      return "play protected media content";
    case PermissionKind::kCrossSiteData:
      return "use its cookies and stored data on this site";
  }
  // Covers a value outside the enumeration. Like the purposes above, it must read on from "wants
  // to".
  return "use a feature of your computer";
}

std::string permission_question(std::string_view origin, PermissionKind kind) {
  // An empty origin gives, for example, "This page wants to use your camera."
  std::string question = origin.empty() ? "This page" : std::string(origin);
  question += " wants to ";
  question += permission_purpose(kind);
  question += '.';
  return question;
}

std::optional<PermissionKind> permission_kind_for_query(std::string_view name) {
  struct Entry {
    std::string_view name;
    PermissionKind kind;
  };
  // Push shares its kind with notifications, so one answer serves both names. Camera with
  // microphone and protected media have no name here and cannot be reached by a query.
  static constexpr Entry kNames[] = {
      {"geolocation", PermissionKind::kLocation},
      {"notifications", PermissionKind::kNotifications},
      {"push", PermissionKind::kNotifications},
      {"camera", PermissionKind::kCamera},
      {"microphone", PermissionKind::kMicrophone},
      {"display-capture", PermissionKind::kScreen},
      {"clipboard-read", PermissionKind::kClipboardRead},
      {"pointer-lock", PermissionKind::kPointerLock},
      {"storage-access", PermissionKind::kCrossSiteData},
  };
  for (const auto& entry : kNames) {
    if (entry.name == name) return entry.kind;
  }
  // The match is exact, including case; an unlisted name yields no kind instead of a guess.
  return std::nullopt;
}

void PermissionMemory::remember(std::string origin, PermissionKind kind, PermissionAnswer answer) {
  // A later answer replaces the earlier one.
  answers_.insert_or_assign({std::move(origin), kind}, answer);
}

std::optional<PermissionAnswer> PermissionMemory::recall(std::string_view origin,
                                                         PermissionKind kind) const {
  auto found = answers_.find(std::pair<std::string, PermissionKind>(origin, kind));
  // Nothing means no answer is stored, which callers must keep apart from a stored refusal.
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

}  // namespace host
