#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "WebView2.h"
#include "handle.h"
#include "host/result.h"
#include "webview2_options.h"
#include "webview2_trace.h"

namespace host::win32 {

// The file name of the SDK's loader, which ships beside the program.
inline constexpr wchar_t kWebView2LoaderDll[] = L"WebView2Loader.dll";

// Microsoft's WebView2 loader, loaded at run time from the program's own folder (never from the
// search path), so that the executable itself imports system libraries only and a missing
// loader is an ordinary start-up error. The loader finds the installed runtime and starts it.
class WebView2Loader {
 public:
  // Loads the loader from the folder of the running executable, with the options the
  // administrator's policy asks for.
  [[nodiscard]] static Result<WebView2Loader> load();
  // Loads the loader from `path`, a full path.
  [[nodiscard]] static Result<WebView2Loader> load_from(const std::wstring& path);

  // The version of the runtime that a new environment would use, as the loader reports it, or
  // nothing when no runtime is installed (or the loader cannot tell).
  std::optional<std::wstring> available_runtime_version() const;

  // Starts creating an environment whose browser data lives in `user_data_folder`; `handler`
  // is called on this thread, through its message loop, with the result. Fails at once when
  // the loader cannot even begin (no runtime, an unusable folder).
  [[nodiscard]] HRESULT create_environment(
      const std::wstring& user_data_folder,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  using CreateEnvironmentFn =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  WebView2Loader(ModuleHandle module, CreateEnvironmentFn create, GetVersionFn version)
      : module_(std::move(module)), create_(create), version_(version) {}

  ModuleHandle module_;
  CreateEnvironmentFn create_;
  GetVersionFn version_;
  SingleSignOn single_sign_on_ = SingleSignOn::kOff;
  // Where the program's traffic with the runtime is traced; null unless asked for.
  std::shared_ptr<RuntimeTrace> trace_;
};

// The folder of the running executable, without a trailing separator.
[[nodiscard]] Result<std::wstring> program_folder();

}  // namespace host::win32
