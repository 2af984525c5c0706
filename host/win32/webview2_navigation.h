#pragma once

// Where pages may go.
#include <windows.h>

#include "WebView2.h"

namespace host::win32 {

// A navigation to something on this computer (a file:// address), of the top-level document or
// of a frame, redirects included, is refused before the runtime gets to it: web content has no
// business there, and the runtime would end the page's process for it. The handlers of the web
// view's NavigationStarting and FrameNavigationStarting, and of a frame's own.
HRESULT refuse_local_navigation(ICoreWebView2* sender,
                                ICoreWebView2NavigationStartingEventArgs* args);
HRESULT refuse_local_frame_navigation(ICoreWebView2Frame* sender,
                                      ICoreWebView2NavigationStartingEventArgs* args);

}  // namespace host::win32
