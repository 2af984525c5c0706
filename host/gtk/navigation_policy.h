#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Refuses `decision` when it is about a navigation of a window or frame to a local address (a
// file:// one); returns whether it did.
bool refuse_local_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

}  // namespace host::gtk
