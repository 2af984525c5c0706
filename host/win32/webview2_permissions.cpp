/*
 * Decides what happens when a page asks for a permission or a new window. Permission kinds are
 * checked against a fixed list, and new windows are turned down without looking at the request.
 */
#include "webview2_permissions.h"

#include "com.h"

namespace host::win32 {

bool runtime_may_ask(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return true;
    default:
      return false;
  }
}

HRESULT answer_permission(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
  if (!args) return S_OK;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  // A kind that cannot be read is denied as well. For a listed kind the state is not touched,
  // which leaves the runtime's default of asking the user.
  if (FAILED(args->get_PermissionKind(&kind)) || !runtime_may_ask(kind)) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  }
  // Older runtimes offer no such switch; there the runtime's question decides what it keeps.
  ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
  // This step runs for denied requests too, so a denial is not stored in the profile either.
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                     reinterpret_cast<void**>(args3.GetAddressOf())))) {
    args3->put_SavesInProfile(FALSE);
  }
  return S_OK;
}

HRESULT refuse_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Marked handled, with no window given, the request is refused.
  if (args) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace host::win32
