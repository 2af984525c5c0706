#pragma once

#include <string>
#include <string_view>

namespace host {

// Writes Unicode text as a double-quoted script string literal that evaluates to exactly that
// text and can never end early: quotes, backslashes, line ends, controls and every invisible,
// combining, layout, private-use or unassigned character are escaped. This is the one way any
// text from the host reaches a page's script. `text` must be well-formed UTF-8.
std::string quote_js_string(std::string_view text);

}  // namespace host
