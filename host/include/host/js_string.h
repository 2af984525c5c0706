#pragma once

#include <string>
#include <string_view>

namespace host {

// Writes Unicode text as a double-quoted script string literal that evaluates to exactly that
// text and can never end early: quotes, backslashes, line ends, controls and every invisible,
// combining, layout, private-use or unassigned character are escaped. This is the one way any
// text from the host reaches a page's script. `text` is UTF-8; an ill-formed sequence in it is
// written as U+FFFD.
std::string quote_js_string(std::string_view text);

}  // namespace host
