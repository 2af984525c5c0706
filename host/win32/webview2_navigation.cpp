#include "webview2_navigation.h"

#include "com.h"
#include "host/log.h"
#include "host/web_policy.h"
#include "text.h"

namespace host::win32 {
namespace {

HRESULT refuse_if_local(ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  if (!args || FAILED(args->get_Uri(uri.put()))) return S_OK;
  if (!is_local_address(narrow(uri.view()))) return S_OK;
  // Only a debug line: a page can ask for this as often as it likes.
  log(LogLevel::kDebug, "refused a page's navigation to a local file");
  args->put_Cancel(TRUE);
  return S_OK;
}

}  // namespace

HRESULT refuse_local_navigation(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  return refuse_if_local(args);
}

HRESULT refuse_local_frame_navigation(ICoreWebView2Frame*,
                                      ICoreWebView2NavigationStartingEventArgs* args) {
  return refuse_if_local(args);
}

}  // namespace host::win32
