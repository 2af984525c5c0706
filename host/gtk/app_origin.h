#pragma once

#include <webkit2/webkit2.h>

#include "host/app_origin.h"
#include "host/assets.h"

namespace host::gtk {

// The application origin. WebKitGTK cannot intercept http requests, so the application's own
// pages are served under a URI scheme of the program's own.
inline constexpr AppOrigin kAppOrigin = kSchemeAppOrigin;

// Makes every web view of `context` answer requests to the application origin from `assets`,
// each with the asset or an explicit error. `assets` must outlive `context`.
void serve_app_origin(WebKitWebContext* context, const AssetProvider* assets);

}  // namespace host::gtk
