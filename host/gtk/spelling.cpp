#include "spelling.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/log.h"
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

namespace host::gtk {

DeferredSpelling::DeferredSpelling(WebKitWebContext* context)
    : context_(context), latest_(g_timeout_add_seconds(kLatestSeconds, &on_latest, this)) {}

DeferredSpelling::~DeferredSpelling() {
  if (latest_) g_source_remove(latest_);
  if (idle_) g_source_remove(idle_);
}

void DeferredSpelling::page_loaded() {
  if (done_ || idle_) return;
  // Below the priority of drawing and input: the page is painted first.
  idle_ = g_idle_add_full(G_PRIORITY_LOW, &on_idle, this, nullptr);
}

gboolean DeferredSpelling::on_latest(gpointer self) {
  auto* spelling = static_cast<DeferredSpelling*>(self);
  spelling->latest_ = 0;  // Removed by returning.
  spelling->set_up();
  return G_SOURCE_REMOVE;
}

gboolean DeferredSpelling::on_idle(gpointer self) {
  auto* spelling = static_cast<DeferredSpelling*>(self);
  spelling->idle_ = 0;  // Removed by returning.
  spelling->set_up();
  return G_SOURCE_REMOVE;
}

void DeferredSpelling::set_up() {
  if (latest_) g_source_remove(std::exchange(latest_, 0));
  if (idle_) g_source_remove(std::exchange(idle_, 0));
  if (done_) return;
  done_ = true;
  check_spelling(context_);
  // Text typed from here on is checked; the debug log says so for whoever waits for it.
  log(LogLevel::kDebug, "spell checking is on");
}

}  // namespace host::gtk
