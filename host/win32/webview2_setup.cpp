#include "webview2_setup.h"

#include <shlobj.h>

#include "text.h"

namespace host::win32 {
namespace {

// Developer tools, unless the window definition decides: on in a debugging build, off in a
// release build, where their context-menu entry goes with them.
#ifdef NDEBUG
constexpr bool kDevToolsByDefault = false;
#else
constexpr bool kDevToolsByDefault = true;
#endif

}  // namespace

Result<std::wstring> user_data_folder(std::string_view identifier) {
  PWSTR local = nullptr;
  const HRESULT found =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  CoTaskString owned;
  *owned.put() = local;
  if (FAILED(found) || !owned) {
    return Error{"cannot find the user's local application-data folder: " +
                 describe_hresult(found)};
  }
  std::wstring folder = owned.str() + L"\\" + widen(identifier);
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Error{"cannot create the web view's data folder " + narrow(folder) + ": " +
                 describe_error(::GetLastError())};
  }
  return folder;
}

ViewSettings settings_of(const WindowDefinition& definition) {
  return ViewSettings{definition.zoom_hotkeys, definition.devtools.value_or(kDevToolsByDefault),
                      definition.scripts_disabled, definition.user_agent,
                      definition.drag_drop_handled_by_host};
}

Result<void> apply_settings(ICoreWebView2Controller* controller, ICoreWebView2* webview,
                            const ViewSettings& wanted) {
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = webview->get_Settings(&settings); FAILED(got) || !settings) {
    return Error{"cannot reach the web view's settings: " + describe_hresult(got)};
  }
  HRESULT applied = settings->put_IsZoomControlEnabled(wanted.zoom_control ? TRUE : FALSE);
  if (SUCCEEDED(applied)) {
    applied = settings->put_AreDevToolsEnabled(wanted.dev_tools ? TRUE : FALSE);
  }
  // The program shows the pages' script dialogs itself (webview2_script_dialogs), one at a time
  // and without holding the window's close requests.
  if (SUCCEEDED(applied)) applied = settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  if (SUCCEEDED(applied) && wanted.scripts_disabled) {
    applied = settings->put_IsScriptEnabled(FALSE);
  }
  if (SUCCEEDED(applied) && wanted.user_agent) {
    ComPtr<ICoreWebView2Settings2> settings2;
    applied = settings->QueryInterface(IID_ICoreWebView2Settings2,
                                       reinterpret_cast<void**>(settings2.GetAddressOf()));
    if (SUCCEEDED(applied)) applied = settings2->put_UserAgent(widen(*wanted.user_agent).c_str());
  }
  if (FAILED(applied)) {
    return Error{"cannot set up the web view's settings: " + describe_hresult(applied)};
  }
  if (wanted.host_takes_file_drops) {
    // Files dropped on the window do not reach the page. Runtimes older than 1.0.1185 offer no
    // switch, and there the page keeps its drops.
    ComPtr<ICoreWebView2Controller4> controller4;
    if (SUCCEEDED(controller->QueryInterface(
            IID_ICoreWebView2Controller4, reinterpret_cast<void**>(controller4.GetAddressOf())))) {
      controller4->put_AllowExternalDrop(FALSE);
    }
  }
  return Result<void>::success();
}

}  // namespace host::win32
