#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/result.h"

namespace host {

class AppHandle;

// A plugin extends the shell with named commands and page scripts. The shell owns its plugins,
// initialises them before any window exists and calls them only on the event-loop thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // The name under which pages address the plugin ("plugin:NAME|command").
  virtual std::string_view name() const = 0;
  // Receives the plugin's entry of the plugin settings, or null when there is none.
  virtual Result<void> initialize(const nlohmann::json& settings) = 0;
  // Scripts the shell adds to every document, in every frame, before the document's own.
  virtual std::vector<std::string> page_scripts() const = 0;
  // Runs `command`; nothing when the plugin has no such command. The value is the answer the
  // page's promise resolves with; an error rejects it with the error's text.
  virtual std::optional<Result<nlohmann::json>> invoke(std::string_view command,
                                                       const nlohmann::json& args) = 0;
};

}  // namespace host
