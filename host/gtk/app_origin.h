#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "host/assets.h"

namespace host::gtk {

// The application origin. WebKitGTK cannot intercept http requests, so the application's own
// pages are served under a URI scheme of the program's own. This is the one place that names
// it; whatever tells the application origin from remote ones compares against these.
inline constexpr std::string_view kAppOriginScheme = "korvane";
inline constexpr std::string_view kAppOriginHost = "localhost";

// "korvane://localhost", the origin as pages see it.
std::string app_origin();

// The address of `path` (with or without its leading "/") inside the application origin.
std::string app_origin_uri(std::string_view path);

// Makes every web view of `context` answer requests to the application origin from `assets`,
// each with the asset or an explicit error. `assets` must outlive `context`.
void serve_app_origin(WebKitWebContext* context, const AssetProvider* assets);

}  // namespace host::gtk
