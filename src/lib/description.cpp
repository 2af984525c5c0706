#include "lib/description.h"

#include "host/ico.h"
#include "korvane/app_config.h"
#include "lib/access_policy.h"
#include "lib/asset_table.h"
#include "lib/icon_file.h"

namespace korvane {
namespace {

using host::Label;

host::WindowDefinition main_window(host::Url start_address) {
  host::WindowDefinition window;
  window.label = Label("main");
  window.create_at_startup = true;
  window.start_address = host::RemoteAddress{std::move(start_address)};
  window.title = std::string(config::kProductName);
  window.centered = true;
  window.width = 1280;
  window.height = 800;
  window.min_width = 800;
  window.min_height = 600;
  // Every other setting keeps the value the definition type gives it: resizable, maximizable,
  // minimizable, closable, visible, focused, focusable, decorated, with a shadow and a taskbar
  // button; not full screen, maximized, transparent, pinned or private; zoom shortcuts off;
  // dropped files taken by the host; link previews on.
  return window;
}

}  // namespace

std::string default_portal_address(std::string_view portal_host) {
  return "https://" + std::string(portal_host) + "/Identity/Account/Login";
}

host::Result<host::ApplicationDescription> build_description(std::string_view portal_host) {
  host::Configuration config;
  config.product_name = std::string(config::kProductName);
  config.version = std::string(config::kVersion);
  config.identifier = std::string(config::kIdentifier);

  const std::string portal_address = default_portal_address(portal_host);
  HOST_TRY(start_address, host::parse_absolute_url(portal_address));
  config.windows.push_back(main_window(std::move(start_address)));

  HOST_TRY(dev_url, host::parse_absolute_url(portal_address));
  config.build.dev_url = std::move(dev_url);
  config.build.frontend = host::PageDirectory{std::string(config::kFrontendDist)};

  for (std::string_view icon : config::kIcons) config.packaging.icons.emplace_back(icon);

  config.plugins["shell"] = nlohmann::json{{"open", true}};

  std::unique_ptr<host::AssetProvider> assets = std::make_unique<host::StaticAssets>(kAssetTable);

  host::PackageInfo package;
  package.name = std::string(config::kProductName);
  HOST_TRY(version, host::parse_semver(config::kVersion));
  package.version = std::move(version);
  package.authors = std::string(config::kAuthors);
  package.description = std::string(config::kDescription);
  package.package_name = std::string(config::kPackageName);

  host::CommandAccessPolicy acl = build_access_policy();

  // The default window icon is the first image of the icon file, compiled in. It is part of the
  // build, so a failure here means a broken build and stops the program like a bad address.
  auto icon = host::decode_ico_image(compiled_in_icon_file(), 0);
  if (!icon) {
    return host::Error{"the compiled-in window icon does not decode: " + icon.error().message};
  }

  return host::ApplicationDescription{std::move(config), std::move(package),
                                      std::move(icon).value(), std::move(acl), std::move(assets)};
}

host::Result<host::ApplicationDescription> build_description() {
  return build_description(config::kPortalHost);
}

}  // namespace korvane
