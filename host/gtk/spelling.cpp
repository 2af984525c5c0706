#include "spelling.h"

#include <string>
#include <string_view>
#include <vector>

#include "host/spelling.h"

namespace host::gtk {

void check_spelling(WebKitWebContext* context) {
  std::vector<std::string_view> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = spelling_languages(names);
  std::vector<const char*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  // Languages without a dictionary are left out by the engine.
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace host::gtk
