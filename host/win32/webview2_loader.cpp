#include "webview2_loader.h"

#include "com.h"
#include "text.h"

namespace host::win32 {
namespace {

template <class Function>
Function find_export(HMODULE module, const char* name) {
  // GetProcAddress returns a generic function pointer; the caller names the real signature.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace

Result<std::wstring> program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return Error{"cannot find the program's own file: " + describe_error(::GetLastError())};
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // The name was cut off; try again with room for a longer one.
    path.resize(path.size() * 2);
  }
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return Error{"the program's own path has no folder"};
  path.resize(separator);
  return path;
}

Result<WebView2Loader> WebView2Loader::load() {
  HOST_TRY(folder, program_folder());
  HOST_TRY(loader, load_from(folder + L"\\" + kWebView2LoaderDll));
  // Read once per start, so that a fault in the policy is reported once.
  loader.single_sign_on_ = single_sign_on_from_policy();
  loader.trace_ = RuntimeTrace::from_environment();
  return loader;
}

Result<WebView2Loader> WebView2Loader::load_from(const std::wstring& path) {
  // The loader's own dependencies come from the system folder only.
  ModuleHandle module(::LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) {
    return Error{"cannot load the WebView2 loader " + narrow(path) + ": " +
                 describe_error(::GetLastError())};
  }
  auto create =
      find_export<CreateEnvironmentFn>(module.get(), "CreateCoreWebView2EnvironmentWithOptions");
  auto version =
      find_export<GetVersionFn>(module.get(), "GetAvailableCoreWebView2BrowserVersionString");
  if (!create || !version) {
    return Error{"the WebView2 loader " + narrow(path) + " lacks its entry points"};
  }
  return WebView2Loader(std::move(module), create, version);
}

std::optional<std::wstring> WebView2Loader::available_runtime_version() const {
  CoTaskString version;
  if (const HRESULT found = version_(nullptr, version.put()); FAILED(found) || !version) {
    if (trace_) trace_->write("runtime_version", {{"version", nullptr}, {"result", found}});
    return std::nullopt;
  }
  std::wstring text = version.str();
  if (trace_) trace_->write("runtime_version", {{"version", narrow(text)}});
  if (text.empty()) return std::nullopt;
  return text;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // No options object unless the policy asks for something: the runtime's defaults hold for
  // language, arguments and the rest, so every start of the program asks for the same
  // environment on the same folder.
  const bool with_options = single_sign_on_ != SingleSignOn::kOff;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> traced;
  if (trace_) {
    // The runtime's answer, and everything reached from it, is traced from here on.
    trace_->write("environment",
                  {{"user_data_folder", narrow(user_data_folder)},
                   {"options", with_options},
                   {"single_sign_on", with_options ? nlohmann::ordered_json(true) : nullptr}});
    traced = trace_->wrap(handler);
    handler = traced.Get();
  }
  if (!with_options) return create_(nullptr, user_data_folder.c_str(), nullptr, handler);
  const auto options = make_environment_options(single_sign_on_);
  return create_(nullptr, user_data_folder.c_str(), options.Get(), handler);
}

}  // namespace host::win32
