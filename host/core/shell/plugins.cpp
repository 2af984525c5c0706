/*
 * Starts the plugins one after another with their own settings and gathers the scripts they add to
 * pages, both in the order of the span.
 */
#include "host/plugin.h"

namespace host {

Result<void> initialize_plugins(std::span<const std::unique_ptr<Plugin>> plugins,
                                const std::map<std::string, nlohmann::json>& settings) {
  for (const auto& plugin : plugins) {
    // A plugin without an entry in the settings is still initialized, with a null JSON value.
    const auto found = settings.find(std::string(plugin->name()));
    const nlohmann::json entry = found == settings.end() ? nlohmann::json() : found->second;
    // The first failure ends the loop: nothing is undone for the plugins before it, and those
    // after it are not initialized.
    if (auto result = plugin->initialize(entry); !result) {
      return Error{"failed to initialize plugin `" + std::string(plugin->name()) +
                   "`: " + result.error().message};
    }
  }
  return Result<void>::success();
}

std::vector<std::string> plugin_page_scripts(std::span<const std::unique_ptr<Plugin>> plugins) {
  std::vector<std::string> scripts;
  for (const auto& plugin : plugins) {
    for (std::string& script : plugin->page_scripts()) scripts.push_back(std::move(script));
  }
  return scripts;
}

}  // namespace host
