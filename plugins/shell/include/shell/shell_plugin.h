#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/plugin.h"

// The link-opening plugin `shell`: an open command that hands a validated address to the
// desktop's default handler, and a page script that routes new-window link clicks to it.
namespace shell {

// The pattern every address given to the open command must match when the plugin settings say
// {"open": true}; `\w` stands for a Unicode word character.
inline constexpr std::string_view kOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Whether `path` (UTF-8) matches kOpenPattern: "mailto:", "tel:", "http://" or "https://" in lower
// case, a word character, then at least one more character that is not a line feed. Text that
// is not well-formed UTF-8 never matches.
bool matches_open_pattern(std::string_view path);

// Hands `uri` to the handler that opens it and answers `responder` once that handler has been
// started (null) or could not be (the system's error text); it never waits for the handler.
using Opener = std::function<void(std::string uri, host::Responder responder)>;

// Opens `uri` with the desktop's default handler for its scheme.
void open_with_default_handler(std::string uri, host::Responder responder);

// The plugin, opening addresses with the desktop's default handler.
std::unique_ptr<host::Plugin> make_shell_plugin();

// The plugin, opening addresses with `opener`.
std::unique_ptr<host::Plugin> make_shell_plugin(Opener opener);

}  // namespace shell
