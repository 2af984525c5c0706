/*
 * Chooses the portal address from policy, environment or built-in value, and sends the `main` web
 * view there by script. The choice is kept apart from the hook and works only on values passed in,
 * while the hook reads the sources, prints the report and navigates.
 */
#include "lib/startup_hook.h"

#include <string>

#include "host/env.h"
#include "host/js_string.h"
#include "host/policy.h"
#include "host/policy_rules.h"
#include "korvane/app_config.h"
#include "lib/description.h"
#include "lib/fatal.h"

namespace korvane {
namespace {

const host::Label kMainLabel("main");

constexpr std::string_view kAddressVariable = "KORVANE_APP_URL";

}  // namespace

PortalAddressChoice choose_portal_address(const host::Policy& policy, host::EnvValue variable,
                                          std::string_view built_in) {
  PortalAddressChoice choice;
  choice.report = host::policy_problems_about(policy, {});
  for (auto& line : host::policy_problems_about(policy, host::kPortalAddressPolicy)) {
    choice.report.push_back(std::move(line));
  }
  if (policy.portal_address) {
    choice.address = policy.portal_address->value;
    choice.source = PortalAddressSource::kPolicy;
    // An unreadable value counts as set here, so it too is reported as ignored, whereas without a
    // policy it falls through to the built-in address silently.
    if (variable.state != host::EnvValue::State::kAbsent) {
      choice.report.push_back(std::string(kAddressVariable) +
                              " ignored: the portal address is set by policy " +
                              policy.portal_address->origin);
    }
  } else if (variable.state == host::EnvValue::State::kPresent) {
    choice.address = std::move(variable.utf8);
    choice.source = PortalAddressSource::kVariable;
  } else {
    choice.address = std::string(built_in);
    choice.source = PortalAddressSource::kBuiltIn;
  }
  return choice;
}

std::string startup_navigation_script(std::string_view portal_address) {
  // Quoting keeps a quote or backslash in the address from ending the literal. replace() leaves no
  // history entry for the page it leaves, so going back does not return to it.
  return "window.location.replace(" + host::quote_js_string(portal_address) + ");";
}

host::Result<void> startup_hook(host::AppHandle& app) {
  // The policy is read here, once per start, so that each of its faults is reported once.
  PortalAddressChoice choice = choose_portal_address(host::read_policy(config::kPolicyFile),
                                                     host::read_env(kAddressVariable),
                                                     default_portal_address(config::kPortalHost));
  // Printed before the look-ups below, so the faults are reported even when no navigation follows.
  for (const std::string& line : choice.report) report(line, nullptr);
  const std::string address = std::move(choice.address);

  auto webview = app.find_webview(kMainLabel);
  // A missing web view or window is no error: the hook ends early and start-up goes on.
  if (!webview) return host::Result<void>::success();
  auto window = app.window_of(*webview);
  if (!window) return host::Result<void>::success();
  const host::Label window_label = app.window_label(*window);
  for (const host::Label& label : app.webview_labels(*window)) {
    // One web view labelled differently from its window is enough to skip the navigation: a window
    // `main` holding `main` and `side` is left as it is.
    if (label != window_label) return host::Result<void>::success();
  }

  std::string script = startup_navigation_script(address);
  // The navigation is requested once; whether the request succeeds changes nothing.
  (void)app.eval(*webview, std::move(script));
  return host::Result<void>::success();
}

}  // namespace korvane
