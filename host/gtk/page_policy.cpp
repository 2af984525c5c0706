#include "page_policy.h"

#include "crash_recovery.h"
#include "downloads.h"
#include "navigation_policy.h"
#include "startup_load.h"

namespace host::gtk {
namespace {

// Pages never get a second window: a new-window request is refused and nothing opens.
bool refuse_new_window(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

// The address a navigation decision is about, if it is one.
const char* navigation_uri(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

}  // namespace

PolicyDispatcher::PolicyDispatcher(WebKitWebView* view, PolicyParts parts)
    : parts_(parts), connection_(connect(view, "decide-policy", &on_decide_policy, this)) {}

gboolean PolicyDispatcher::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
  const PolicyParts& parts = static_cast<PolicyDispatcher*>(self)->parts_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // 1. The start-up sequence and the page recovery note where the view is going, whether or
    //    not the navigation is allowed.
    if (parts.startup) parts.startup->navigation_asked();
    if (parts.recovery) parts.recovery->navigation_requested(navigation_uri(decision));
  }
  // 2. Navigations to local files are refused, for windows and frames alike.
  if (refuse_local_navigation(decision, type)) return TRUE;
  // 3. The downloads note the navigations they may stem from, and whether the user asked.
  if (parts.downloads && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    parts.downloads->note_navigation(view, decision);
  }
  // 4. No page opens a second window.
  if (refuse_new_window(decision, type)) return TRUE;
  // 5. Everything else gets the engine's own answer.
  return FALSE;
}

}  // namespace host::gtk
