#pragma once

// What the stand-in runtime makes of a script the program asks it to run. It runs no
// JavaScript; it knows the one kind of script whose effect the program waits for, a change of
// the page's address.
#include <optional>
#include <string>
#include <string_view>

namespace fake_runtime {

// The address `script` sends the page to, when the script is one call of
// `window.location.replace`, `location.replace` or `location.assign` with one string literal,
// or an assignment of one to `window.location`, `location` or `location.href`; nothing for any
// other script, or for a literal that does not parse. UTF-8 in and out.
std::optional<std::string> location_change(std::string_view script);

}  // namespace fake_runtime
