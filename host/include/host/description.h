#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/acl.h"
#include "host/assets.h"
#include "host/icon.h"
#include "host/label.h"
#include "host/semver.h"
#include "host/url.h"

// The application description: the read-only record an application hands to the shell at
// start-up. Plain data; the shell reads it, nothing changes it after the hand-over.
namespace host {

// Where a web view starts: a remote address, a path among the application's own pages, or an
// address in a scheme of the application's own.
struct RemoteAddress {
  Url url;
};
struct AppPath {
  std::string path;
};
struct CustomSchemeAddress {
  Url url;
};
using StartAddress = std::variant<RemoteAddress, AppPath, CustomSchemeAddress>;

enum class Theme { kLight, kDark };
enum class TitleBarStyle { kOrdinary, kTransparent, kOverlay };
enum class ScrollBarStyle { kStandard, kOverlay };
enum class BackgroundThrottling { kDisabled, kSuspend, kThrottle };

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
struct Margin {
  std::int32_t horizontal = 0, vertical = 0;
};
// A flag, or a margin of two whole numbers.
using KeepOnScreen = std::variant<bool, Margin>;
struct Point {
  double x = 0, y = 0;
};
struct WindowEffects {
  std::vector<std::string> effects;
};

struct WindowDefinition {
  // Identity and creation.
  Label label;
  bool create_at_startup = true;
  StartAddress start_address;
  std::string title;
  // Placement and size, in logical pixels of the client area.
  std::optional<double> x, y;
  bool centered = false;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<KeepOnScreen> keep_on_screen;
  // Window behaviour.
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  std::optional<Label> parent;
  // Appearance.
  bool decorated = true;
  bool transparent = false;
  bool shadow = true;
  std::optional<Theme> theme;
  std::optional<Rgba> background_color;
  std::optional<WindowEffects> window_effects;
  TitleBarStyle title_bar_style = TitleBarStyle::kOrdinary;
  bool hidden_title = false;
  std::optional<Point> window_button_position;
  std::optional<std::string> tabbing_identifier;
  bool accept_first_mouse = false;
  std::optional<std::string> window_class_name;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::kStandard;
  // Web view content.
  std::optional<std::string> user_agent;
  bool scripts_disabled = false;
  bool incognito = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  std::optional<Url> proxy_url;
  std::optional<std::string> additional_browser_args;
  bool browser_extensions = false;
  bool zoom_hotkeys = false;
  bool drag_drop_handled_by_host = true;
  bool secure_app_origin = false;
  std::optional<bool> devtools;
  std::optional<BackgroundThrottling> background_throttling;
  bool link_previews = true;
  bool keyboard_accessory_bar_disabled = false;
};

struct LocalFileProtocol {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::map<std::string, std::string> headers;
  bool freeze_prototype = false;
  bool dangerous_disable_csp_rewrite = false;
  LocalFileProtocol asset_protocol;
  bool message_isolation = false;
  std::vector<std::string> capabilities;
  bool tray_icon = false;
  bool global_page_api = false;
  bool private_platform_api = false;
  bool remote_page_bridge = false;
};

// Where the application's own pages come from: a directory built into the asset table, or a
// remote address.
struct PageDirectory {
  std::string path;
};
using FrontendSource = std::variant<PageDirectory, Url>;

struct BuildSettings {
  FrontendSource frontend;
  std::optional<Url> dev_url;
  std::vector<std::string> before_dev_commands;
  std::vector<std::string> before_build_commands;
  std::vector<std::string> before_bundle_commands;
  std::vector<std::string> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
};

struct PackagingSettings {
  std::vector<std::string> icons;
};

struct Configuration {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;  // Lower case with hyphens.
};

struct ApplicationDescription {
  Configuration config;
  PackageInfo package;
  std::optional<RgbaImage> default_window_icon;
  CommandAccessPolicy acl;
  std::unique_ptr<AssetProvider> assets;
};

}  // namespace host
