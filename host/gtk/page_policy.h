#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace host::gtk {

class CrashRecovery;
class Downloads;
class StartupLoad;

// The parts of the shell that take part in a web view's policy decisions. Any may be missing.
struct PolicyParts {
  StartupLoad* startup = nullptr;
  CrashRecovery* recovery = nullptr;
  Downloads* downloads = nullptr;
};

// The one handler of a web view's policy decisions. It asks the parts in a fixed order, written
// in one place (page_policy.cpp): the parts that only note a navigation see it before anything
// may refuse it, and a refusal ends the decision. The parts must outlive the dispatcher.
class PolicyDispatcher {
 public:
  PolicyDispatcher(WebKitWebView* view, PolicyParts parts);
  PolicyDispatcher(const PolicyDispatcher&) = delete;
  PolicyDispatcher& operator=(const PolicyDispatcher&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  PolicyParts parts_;
  SignalConnection connection_;
};

}  // namespace host::gtk
