#include "navigation_policy.h"

#include <string>

#include "host/log.h"
#include "host/web_policy.h"

namespace host::gtk {

bool refuse_local_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !is_local_address(uri)) return false;
  // Only a debug line: a page can ask for this as often as it likes.
  log(LogLevel::kDebug, "refused a page's navigation to a local file");
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace host::gtk
