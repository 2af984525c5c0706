#include "shell/shell_plugin.h"

#include "shell/link_routing.h"

namespace shell {
namespace {

enum class OpenAccess { kDisabled, kValidated };

class ShellPlugin final : public host::Plugin {
 public:
  explicit ShellPlugin(Opener opener) : opener_(std::move(opener)) {}

  std::string_view name() const override { return "shell"; }

  // The settings are {"open": true} to enable the open command behind the open pattern, or
  // {"open": false}, {} or nothing to leave it disabled. A pattern of one's own (a text) is
  // refused rather than taken unchecked: an address must never reach the system's handlers
  // without the validation this build knows how to do.
  host::Result<void> initialize(const nlohmann::json& settings) override {
    open_ = OpenAccess::kDisabled;
    if (settings.is_null()) return host::Result<void>::success();
    if (!settings.is_object()) return host::Error{"the settings must be an object"};
    auto open = settings.find("open");
    if (open == settings.end()) return host::Result<void>::success();
    if (open->is_string()) {
      return host::Error{"`open` may only be true or false; a pattern of its own is not supported"};
    }
    if (!open->is_boolean()) return host::Error{"`open` must be true or false"};
    if (open->get<bool>()) open_ = OpenAccess::kValidated;
    return host::Result<void>::success();
  }

  std::vector<std::string> page_scripts() const override {
    return {std::string(kLinkRoutingScript)};
  }

  bool has_command(std::string_view command) const override { return command == "open"; }

  void invoke(std::string_view, const nlohmann::json& args, host::Responder responder) override {
    if (open_ == OpenAccess::kDisabled) {
      responder.answer(host::Error{"The open command is disabled"});
      return;
    }
    const nlohmann::json* path = nullptr;
    if (args.is_object()) {
      if (auto found = args.find("path"); found != args.end()) path = &*found;
    }
    if (!path || !path->is_string()) {
      responder.answer(host::Error{"The open command needs the argument `path` as text"});
      return;
    }
    const auto& address = path->get_ref<const std::string&>();
    if (!matches_open_pattern(address)) {
      responder.answer(host::Error{
          "Scoped command argument at position 0 was found, but failed regex validation " +
          std::string(kOpenPattern)});
      return;
    }
    opener_(address, std::move(responder));
  }

 private:
  Opener opener_;
  OpenAccess open_ = OpenAccess::kDisabled;
};

}  // namespace

std::unique_ptr<host::Plugin> make_shell_plugin() {
  return make_shell_plugin(&open_with_default_handler);
}

std::unique_ptr<host::Plugin> make_shell_plugin(Opener opener) {
  return std::make_unique<ShellPlugin>(std::move(opener));
}

}  // namespace shell
