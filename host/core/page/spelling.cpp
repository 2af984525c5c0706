#include "host/spelling.h"

#include <algorithm>

namespace host {

std::vector<std::string> spelling_languages(const std::vector<std::string_view>& language_names) {
  std::vector<std::string> languages;
  for (std::string_view name : language_names) {
    // "de_CH.UTF-8@euro": the code set follows a dot, the modifier an at sign.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    if (std::ranges::find(languages, name) == languages.end()) languages.emplace_back(name);
  }
  if (languages.empty()) languages.emplace_back("en_US");
  return languages;
}

}  // namespace host
