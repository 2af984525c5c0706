/*
 * Lists by name the window or security settings that differ from their defaults, which lets the
 * shell warn about those a platform does not support. Each function fills a table of names and
 * flags, then copies the flagged names in table order. The names are string literals, so the
 * returned views stay valid after the table is gone.
 */
#include "host/window_settings.h"

namespace host {

// The defaults are written into the conditions. A flag that is on by default appears negated, so
// `resizable` is listed when false and `fullscreen` when true. An optional is listed as soon as it
// holds a value, whatever the value is. A field without a row, such as `create_at_startup`, is not
// reported, so a new setting needs a row here to be warned about. The shell compares these names
// as text with the ones a platform honours, so both spellings must match.
std::vector<std::string_view> non_default_settings(const WindowDefinition& d) {
  // Each setting paired with whether it differs from the shell's default, in the order of the
  // window definition.
  const std::pair<std::string_view, bool> settings[] = {
      {"x", d.x.has_value()},
      {"y", d.y.has_value()},
      {"max_width", d.max_width.has_value()},
      {"max_height", d.max_height.has_value()},
      {"keep_on_screen", d.keep_on_screen.has_value()},
      {"resizable", !d.resizable},
      {"maximizable", !d.maximizable},
      {"minimizable", !d.minimizable},
      {"closable", !d.closable},
      {"fullscreen", d.fullscreen},
      {"maximized", d.maximized},
      {"visible", !d.visible},
      {"focused", !d.focused},
      {"focusable", !d.focusable},
      {"always_on_top", d.always_on_top},
      {"always_on_bottom", d.always_on_bottom},
      {"visible_on_all_workspaces", d.visible_on_all_workspaces},
      {"skip_taskbar", d.skip_taskbar},
      {"content_protected", d.content_protected},
      {"parent", d.parent.has_value()},
      {"decorated", !d.decorated},
      {"transparent", d.transparent},
      {"shadow", !d.shadow},
      {"theme", d.theme.has_value()},
      {"background_color", d.background_color.has_value()},
      {"window_effects", d.window_effects.has_value()},
      {"title_bar_style", d.title_bar_style != TitleBarStyle::kOrdinary},
      {"hidden_title", d.hidden_title},
      {"window_button_position", d.window_button_position.has_value()},
      {"tabbing_identifier", d.tabbing_identifier.has_value()},
      {"accept_first_mouse", d.accept_first_mouse},
      {"window_class_name", d.window_class_name.has_value()},
      {"scroll_bar_style", d.scroll_bar_style != ScrollBarStyle::kStandard},
      {"user_agent", d.user_agent.has_value()},
      {"scripts_disabled", d.scripts_disabled},
      {"incognito", d.incognito},
      {"data_directory", d.data_directory.has_value()},
      {"data_store_identifier", d.data_store_identifier.has_value()},
      {"proxy_url", d.proxy_url.has_value()},
      {"additional_browser_args", d.additional_browser_args.has_value()},
      {"browser_extensions", d.browser_extensions},
      {"zoom_hotkeys", d.zoom_hotkeys},
      {"drag_drop_handled_by_host", !d.drag_drop_handled_by_host},
      {"secure_app_origin", d.secure_app_origin},
      {"devtools", d.devtools.has_value()},
      {"background_throttling", d.background_throttling.has_value()},
      {"link_previews", !d.link_previews},
      {"keyboard_accessory_bar_disabled", d.keyboard_accessory_bar_disabled},
  };
  std::vector<std::string_view> names;
  // A definition that sets only `x` to 10 and `visible` to false gives `x`, then `visible`; one
  // left at its defaults gives an empty list.
  for (const auto& [name, differs] : settings) {
    if (differs) names.push_back(name);
  }
  return names;
}

// Lists and optionals differ here: an empty `headers` list is not reported, while a `csp` that
// holds an empty value is. `asset_protocol` covers two fields under one name, so it is listed even
// when disabled if it has an allowed path.
std::vector<std::string_view> non_default_settings(const SecuritySettings& s) {
  const std::pair<std::string_view, bool> settings[] = {
      {"csp", s.csp.has_value()},
      {"dev_csp", s.dev_csp.has_value()},
      {"headers", !s.headers.empty()},
      {"freeze_prototype", s.freeze_prototype},
      {"dangerous_disable_csp_rewrite", s.dangerous_disable_csp_rewrite},
      {"asset_protocol", s.asset_protocol.enabled || !s.asset_protocol.allowed_paths.empty()},
      {"message_isolation", s.message_isolation},
      {"capabilities", !s.capabilities.empty()},
      {"tray_icon", s.tray_icon},
      {"global_page_api", s.global_page_api},
      {"private_platform_api", s.private_platform_api},
      {"remote_page_bridge", s.remote_page_bridge},
  };
  std::vector<std::string_view> names;
  for (const auto& [name, differs] : settings) {
    if (differs) names.push_back(name);
  }
  return names;
}

}  // namespace host
