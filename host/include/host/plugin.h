#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/result.h"

namespace host {

// The one answer to a page's request. Move-only: whoever holds it answers exactly once, at once
// or later on the event-loop thread. Dropped unanswered, it rejects the request, so a page never
// waits for an answer that cannot come.
class Responder {
 public:
  using Sink = std::function<void(Result<nlohmann::json>)>;

  // Answers go to `sink`, which receives exactly one of them.
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Resolves the page's promise with the value, or rejects it with the error's text. Later calls
  // do nothing.
  void answer(Result<nlohmann::json> result);

 private:
  Sink sink_;
};

// Commands that pages can request by name.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Whether `command` is one of this handler's commands.
  virtual bool has_command(std::string_view command) const = 0;
  // Runs `command`, one that has_command accepts, and answers through `responder`.
  virtual void invoke(std::string_view command, const nlohmann::json& args,
                      Responder responder) = 0;
};

// A plugin extends the shell with named commands and page scripts. The shell owns its plugins,
// initialises them before any window exists and calls them only on the event-loop thread.
class Plugin : public CommandHandler {
 public:
  // The name under which pages address the plugin ("plugin:NAME|command").
  virtual std::string_view name() const = 0;
  // Receives the plugin's entry of the plugin settings, or null when there is none. An error
  // stops the application from being built.
  virtual Result<void> initialize(const nlohmann::json& settings) = 0;
  // Scripts the shell adds to every document, in every frame, after its bridge script and before
  // the document's own scripts.
  virtual std::vector<std::string> page_scripts() const = 0;
};

// Hands each plugin, in order, its entry of `settings` by name (null when it has none). The first
// failure stops and is returned, naming the plugin.
[[nodiscard]] Result<void> initialize_plugins(
    std::span<const std::unique_ptr<Plugin>> plugins,
    const std::map<std::string, nlohmann::json>& settings);

// Every plugin's page scripts, plugin by plugin in order.
std::vector<std::string> plugin_page_scripts(std::span<const std::unique_ptr<Plugin>> plugins);

}  // namespace host
