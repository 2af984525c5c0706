/*
 * Gathers facts about the environment and the tools the engine's sandbox needs, and turns them
 * into a sandbox mode or an error. The constructor leaves behind a start failure, a running trial,
 * or neither when the engine's own switch is set. decide() folds that outcome into the shared
 * facts before handing them to decide_sandbox(), and apply_sandbox() carries a mode to a web
 * context.
 */
#include "sandbox.h"

#include <glib.h>

#include <cstdio>
#include <optional>
#include <string>

#include "gobject_ptr.h"
#include "host/env.h"

namespace host::gtk {
namespace {

// Where the web engine, as Debian builds it, looks for its sandbox tools.
constexpr const char* kContainerTool = "/usr/bin/bwrap";
constexpr const char* kBusProxy = "/usr/bin/xdg-dbus-proxy";

// Null gives an empty string, and text without a newline comes back whole; "a\nb" gives "a".
std::string first_line(const char* text) {
  std::string line = text ? text : "";
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  return line;
}

}  // namespace

// The trial runs a trivial program in the namespaces the engine's sandbox uses. The engine
// itself, when its container tool fails, stops the whole program with a message few could act
// on.
SandboxCheck::SandboxCheck() {
  // Any state but absent counts here, whatever the value, while the second variable must be
  // exactly "1": "true" does not count.
  facts_.engine_switch_set = read_env(kEngineNoSandboxVariable).state != EnvValue::State::kAbsent;
  auto allowed = read_env(kAllowUnsandboxedVariable);
  facts_.unsandboxed_allowed = allowed.state == EnvValue::State::kPresent && allowed.utf8 == "1";
  if (facts_.engine_switch_set) return;
  // The trial below runs only the container tool, so a missing bus proxy would go unnoticed
  // without this check.
  for (const char* tool : {kContainerTool, kBusProxy}) {
    if (!g_file_test(tool, G_FILE_TEST_IS_EXECUTABLE)) {
      start_failure_ =
          std::string(tool) + " is missing (install Debian's bubblewrap and xdg-dbus-proxy)";
      return;
    }
  }
  const char* argv[] = {kContainerTool,
                        "--unshare-all",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "--proc",
                        "/proc",
                        "--dev",
                        "/dev",
                        "--",
                        "/bin/true",
                        nullptr};
  GErrorPtr error;
  // Standard error is piped because decide() takes the reason for a failure from it.
  trial_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      error.out()));
  if (!trial_) {
    start_failure_ = std::string(kContainerTool) + " cannot be run: " + error.message();
  }
}

SandboxCheck::~SandboxCheck() {
  // Dropping the last reference to a GSubprocess does not end its process.
  if (trial_) g_subprocess_force_exit(trial_.get());
}

Result<SandboxMode> SandboxCheck::decide() {
  if (start_failure_) {
    facts_.failure = start_failure_;
  } else if (trial_) {
    g_autofree char* err = nullptr;
    GErrorPtr error;
    // Success here means only that the exchange worked; a tool that ran and failed shows in its
    // exit status, checked next.
    if (!g_subprocess_communicate_utf8(trial_.get(), nullptr, nullptr, nullptr, &err,
                                       error.out())) {
      facts_.failure = std::string(kContainerTool) + " cannot be run: " + error.message();
    } else if (!g_subprocess_get_successful(trial_.get())) {
      std::string said = first_line(err);
      facts_.failure = said.empty() ? std::string(kContainerTool) + " failed" : said;
    }
    trial_.reset();
  }
  HOST_TRY(decision, decide_sandbox(facts_));
  if (!decision.warning.empty()) std::fprintf(stderr, "%s\n", decision.warning.c_str());
  return decision.mode;
}

void apply_sandbox(WebKitWebContext* context, SandboxMode mode) {
  webkit_web_context_set_sandbox_enabled(context, mode == SandboxMode::kSandboxed);
}

}  // namespace host::gtk
