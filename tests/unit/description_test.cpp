/*
 * Builds the application description for a sample portal host and checks it setting by setting.
 * Each named Field pairs a label with a predicate, and the parameterised test turns every one into
 * a test of its own, so a wrong value is reported by name and does not hide the others. Two plain
 * tests at the end cover a host that cannot be parsed and the text of the default portal address.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/description.h"

namespace {

using host::ApplicationDescription;

// Gives the predicates a finished description to look at. The host is passed in, so the address
// checks depend on this argument and not on the host the build was configured with.
ApplicationDescription build_for(std::string_view host) {
  auto built = korvane::build_description(host);
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns one. The conditional reads the error only when there is one.
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
  // Calling value on an rvalue lets the description be moved out instead of copied.
  return std::move(built).value();
}

// The name serves twice, as the failure message and as the source of the test's own name.
// std::function gives the differently typed lambdas below one common type, so they can sit in the
// same list.
struct Field {
  std::string name;
  std::function<bool(const ApplicationDescription&)> holds;
};

class DescriptionValues : public testing::TestWithParam<Field> {};

TEST_P(DescriptionValues, HoldsTheConfiguredValue) {
  // Built anew for each field, so no test depends on what another one did.
  const auto description = build_for("portal.example.org");
  EXPECT_TRUE(GetParam().holds(description)) << GetParam().name;
}

// Uses at, so a description without windows throws, which the test framework reports as a failure,
// instead of reading past the end. The reference is valid only as long as the description it came
// from.
const host::WindowDefinition& main_window(const ApplicationDescription& d) {
  return d.config.windows.at(0);
}

// Each Field here becomes one test. The generic lambdas take the description as auto&, which
// deduces a const type, so a predicate can read settings but not change them.
INSTANTIATE_TEST_SUITE_P(
    All, DescriptionValues,
    testing::Values(
        Field{"product name", [](auto& d) { return d.config.product_name == "KorVane"; }},
        Field{"version", [](auto& d) { return d.config.version == "1.0.0"; }},
        Field{"identifier",
              [](auto& d) { return d.config.identifier == "com.korvane.business.desktop"; }},
        Field{"one window", [](auto& d) { return d.config.windows.size() == 1; }},
        Field{"label", [](auto& d) { return main_window(d).label == "main"; }},
        Field{"created at start-up", [](auto& d) { return main_window(d).create_at_startup; }},
        Field{"start address",
              [](auto& d) {
                // get_if gives null when the start address is of another kind, so the pointer is
                // tested before the URL is read. Scheme, host and path are compared separately,
                // which ties a failure to parsing and not to how the URL is written out.
                auto* remote = std::get_if<host::RemoteAddress>(&main_window(d).start_address);
                return remote && remote->url.scheme == "https" &&
                       remote->url.host == "portal.example.org" &&
                       remote->url.path == "/Identity/Account/Login";
              }},
        Field{"title", [](auto& d) { return main_window(d).title == "KorVane"; }},
        Field{"no position", [](auto& d) { return !main_window(d).x && !main_window(d).y; }},
        Field{"centred", [](auto& d) { return main_window(d).centered; }},
        Field{"size",
              [](auto& d) { return main_window(d).width == 1280 && main_window(d).height == 800; }},
        Field{"minimum size",
              [](auto& d) {
                return main_window(d).min_width == 800.0 && main_window(d).min_height == 600.0;
              }},
        Field{"no maximum size",
              [](auto& d) { return !main_window(d).max_width && !main_window(d).max_height; }},
        Field{"no keep-on-screen rule", [](auto& d) { return !main_window(d).keep_on_screen; }},
        Field{"behaviour flags on",
              [](auto& d) {
                // All the flags share one predicate, so a failure names the group but not the
                // flag. A setting that deserves its own report needs its own Field.
                auto& w = main_window(d);
                return w.resizable && w.maximizable && w.minimizable && w.closable && w.visible &&
                       w.focused && w.focusable;
              }},
        Field{"behaviour flags off",
              [](auto& d) {
                auto& w = main_window(d);
                return !w.fullscreen && !w.maximized && !w.always_on_top && !w.always_on_bottom &&
                       !w.visible_on_all_workspaces && !w.skip_taskbar && !w.content_protected &&
                       !w.parent;
              }},
        Field{"appearance",
              [](auto& d) {
                auto& w = main_window(d);
                return w.decorated && !w.transparent && w.shadow && !w.theme &&
                       !w.background_color && !w.window_effects &&
                       w.title_bar_style == host::TitleBarStyle::kOrdinary && !w.hidden_title &&
                       !w.window_button_position && !w.tabbing_identifier &&
                       !w.accept_first_mouse && !w.window_class_name &&
                       w.scroll_bar_style == host::ScrollBarStyle::kStandard;
              }},
        Field{"web view content",
              [](auto& d) {
                auto& w = main_window(d);
                return !w.user_agent && !w.scripts_disabled && !w.incognito && !w.data_directory &&
                       !w.data_store_identifier && !w.proxy_url && !w.additional_browser_args &&
                       !w.browser_extensions && !w.zoom_hotkeys && w.drag_drop_handled_by_host &&
                       !w.secure_app_origin && !w.devtools && !w.background_throttling &&
                       w.link_previews && !w.keyboard_accessory_bar_disabled;
              }},
        Field{"security settings empty",
              [](auto& d) {
                auto& s = d.config.security;
                return !s.csp && !s.dev_csp && s.headers.empty() && !s.freeze_prototype &&
                       !s.dangerous_disable_csp_rewrite && !s.asset_protocol.enabled &&
                       s.asset_protocol.allowed_paths.empty() && !s.message_isolation &&
                       s.capabilities.empty() && !s.tray_icon && !s.global_page_api &&
                       !s.private_platform_api && !s.remote_page_bridge;
              }},
        Field{"page directory",
              [](auto& d) {
                // The path is compared as written, still relative, so it must not be resolved
                // against a folder on the way into the description.
                auto* dir = std::get_if<host::PageDirectory>(&d.config.build.frontend);
                return dir && dir->path == "../public";
              }},
        Field{"development address",
              [](auto& d) {
                // The presence check comes first because the next operand dereferences the
                // address. It is compared in serialised form and must be the same login page that
                // the window starts on.
                return d.config.build.dev_url &&
                       d.config.build.dev_url->serialize() ==
                           "https://portal.example.org/Identity/Account/Login";
              }},
        Field{"other build settings empty",
              [](auto& d) {
                auto& b = d.config.build;
                return b.before_dev_commands.empty() && b.before_build_commands.empty() &&
                       b.before_bundle_commands.empty() && b.features.empty() &&
                       b.additional_watch_folders.empty() && !b.remove_unused_commands;
              }},
        Field{"icon list",
              [](auto& d) {
                // Vector equality covers order as well as content, so moving an icon in the list
                // fails too.
                return d.config.packaging.icons ==
                       std::vector<std::string>{"icons/32x32.png",      "icons/128x128.png",
                                                "icons/128x128@2x.png", "icons/icon.png",
                                                "icons/icon.icns",      "icons/icon.ico"};
              }},
        Field{"plugin settings",
              [](auto& d) {
                // The size check rules out further plugins and also guards the lookup, which
                // throws for a missing key. The inner braces make a JSON object with the single
                // member "open", and equality covers the whole object, so an additional member
                // would fail.
                return d.config.plugins.size() == 1 &&
                       d.config.plugins.at("shell") == nlohmann::json{{"open", true}};
              }},
        Field{"package information",
              [](auto& d) {
                return d.package.name == "KorVane" &&
                       d.package.version == host::SemVer{1, 0, 0, "", ""} &&
                       d.package.authors == "Kor Vane" &&
                       d.package.description ==
                           "Kor Vane Business \xE2\x80\x94 native desktop wrapper (loads your "
                           "site)" &&
                       d.package.package_name == "korvane-business-desktop";
              }},
        Field{"asset provider present", [](auto& d) { return d.assets != nullptr; }}),
    [](const testing::TestParamInfo<Field>& info) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // an underscore: "created at start-up" turns into "created_at_start_up". Names must stay
      // unique after this, so two fields must not differ in punctuation alone. The cast is needed
      // because isalnum is undefined for negative char values.
      std::string name;
      for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Description, UnparsablePortalHostNamesTheParseError) {
  // The spaces make the host invalid. The build has to report this as an error result, and its
  // message must contain the rejected text so that a reader can see which value was wrong.
  auto built = korvane::build_description("bad host name");
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().message.find("bad host name"), std::string::npos)
      << built.error().message;
}

// Checks the address as text, without building a description: the host goes between the https
// scheme and the fixed login path.
TEST(Description, DefaultPortalAddress) {
  EXPECT_EQ(korvane::default_portal_address("p.example"),
            "https://p.example/Identity/Account/Login");
}

}  // namespace
