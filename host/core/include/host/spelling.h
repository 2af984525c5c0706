#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The dictionaries to check spelling with, from the desktop's language names in order of
// preference (as `LANGUAGE`, `LC_ALL`, `LC_MESSAGES` and `LANG` give them: "de_CH.UTF-8",
// "de_CH", "de", "C"): each name without its code set and modifier, in the same order, without
// duplicates and without "C" and "POSIX", which name no language. When no name is left, English
// as written in the US, the language of the "C" locale.
[[nodiscard]] std::vector<std::string> spelling_languages(
    const std::vector<std::string_view>& language_names);

}  // namespace host
