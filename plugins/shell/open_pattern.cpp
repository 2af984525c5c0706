#include <array>

#include "host/utf8.h"
#include "shell/shell_plugin.h"
#include "unicode.h"

namespace shell {

// The pattern is fixed, so it is matched by hand: after one of the schemes, `\w+` followed by
// `.+` needs exactly one word character followed by at least one character other than a line
// feed; whatever comes after that is never examined.
bool matches_open_pattern(std::string_view path) {
  static constexpr std::array<std::u32string_view, 4> kSchemes = {U"mailto:", U"tel:", U"http://",
                                                                  U"https://"};
  const auto decoded = host::utf8::decode(path);
  if (!decoded) return false;
  const std::u32string_view text = *decoded;
  for (std::u32string_view scheme : kSchemes) {
    if (!text.starts_with(scheme)) continue;
    const std::size_t word = scheme.size();
    if (word + 1 < text.size() && host::unicode::is_word(text[word]) && text[word + 1] != U'\n') {
      return true;
    }
  }
  return false;
}

}  // namespace shell
