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

std::string first_line(const char* text) {
  std::string line = text ? text : "";
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  return line;
}

// Runs a trivial program in the namespaces the engine's sandbox uses. The engine itself, when
// its container tool fails, stops the whole program with a message few could act on.
std::optional<std::string> probe_sandbox() {
  for (const char* tool : {kContainerTool, kBusProxy}) {
    if (!g_file_test(tool, G_FILE_TEST_IS_EXECUTABLE)) {
      return std::string(tool) + " is missing (install Debian's bubblewrap and xdg-dbus-proxy)";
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
  g_autofree char* out = nullptr;
  g_autofree char* err = nullptr;
  int status = 0;
  GErrorPtr error;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                    &out, &err, &status, error.out())) {
    return std::string(kContainerTool) + " cannot be run: " + error.message();
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string said = first_line(err);
    return said.empty() ? std::string(kContainerTool) + " failed" : said;
  }
  return std::nullopt;
}

}  // namespace

Result<SandboxMode> prepare_sandbox() {
  SandboxFacts facts;
  facts.engine_switch_set = read_env(kEngineNoSandboxVariable).state != EnvValue::State::kAbsent;
  auto allowed = read_env(kAllowUnsandboxedVariable);
  facts.unsandboxed_allowed = allowed.state == EnvValue::State::kPresent && allowed.utf8 == "1";
  if (!facts.engine_switch_set) facts.failure = probe_sandbox();
  HOST_TRY(decision, decide_sandbox(facts));
  if (!decision.warning.empty()) std::fprintf(stderr, "%s\n", decision.warning.c_str());
  return decision.mode;
}

void apply_sandbox(WebKitWebContext* context, SandboxMode mode) {
  webkit_web_context_set_sandbox_enabled(context, mode == SandboxMode::kSandboxed);
}

}  // namespace host::gtk
