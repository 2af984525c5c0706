#pragma once

// What pages may do beyond showing themselves: permissions and new windows.
#include <windows.h>

#include "WebView2.h"

namespace host::win32 {

// Whether the runtime's own question may decide a permission of `kind`. These are the kinds the
// Linux build asks the user about, and the runtime's question names the site as that one does;
// every other kind, and any kind this program does not know, is denied without a question. The
// runtime asks for several downloads when a page starts more than one on its own in quick
// succession: the question Linux puts before a page's second download without a click.
bool runtime_may_ask(COREWEBVIEW2_PERMISSION_KIND kind);

// Answers a permission request: the kinds the runtime may ask about keep its question, the rest
// are denied; no answer outlives the run. The handler of the web view's PermissionRequested.
HRESULT answer_permission(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args);

// Refuses a request for a new window: nothing ever opens outside the window. The handler of the
// web view's NewWindowRequested.
HRESULT refuse_new_window(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace host::win32
