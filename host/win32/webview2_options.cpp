/*
 * Turns the policy's single sign-on setting into a choice, and the choice into the COM options
 * object used to create an environment. The object keeps its settings in plain fields: string
 * getters hand out copies the caller must free, and setters replace the field.
 */
#include "webview2_options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/policy.h"
#include "host/policy_rules.h"

namespace host::win32 {

KORVANE_COM_INTERFACE_ID(ICoreWebView2EnvironmentOptions);

namespace {

// The runtime version the SDK the program is built with was made for; the loader takes it as
// its own default when no options object is given.
#ifndef KORVANE_WEBVIEW2_TARGET_VERSION
#error "the build names the SDK's target runtime version"
#endif
constexpr wchar_t kTargetVersion[] = KORVANE_WEBVIEW2_TARGET_VERSION;

// A copy of `text` that the caller frees with CoTaskMemFree.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // The terminator is counted, so L"en" takes (2 + 1) * 2 = 6 bytes, and an empty setting comes
  // back as an empty string, not as null.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  // On failure the caller's pointer is left as it was.
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *out = copy;
  return S_OK;
}

class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(SingleSignOn single_sign_on)
      : single_sign_on_(single_sign_on == SingleSignOn::kWithWindowsAccount) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A std::wstring must not be built from a null pointer, so null is stored as an empty string,
    // here and in the other string setters.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    // BOOL is an integer, so any nonzero value counts as true: 2 is stored as true and read back
    // as TRUE, which is 1.
    single_sign_on_ = allow != FALSE;
    return S_OK;
  }

 private:
  friend ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions>;
  // Being private, the destructor rules out objects on the stack and deletion by outside code; the
  // base class reaches it as a friend.
  ~EnvironmentOptions() = default;

  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_ = kTargetVersion;
  bool single_sign_on_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(SingleSignOn single_sign_on) {
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  // The object starts with one reference, which the ComPtr takes over.
  options.Attach(new EnvironmentOptions(single_sign_on));
  return options;
}

SingleSignOn single_sign_on_from_policy() {
  const Policy policy = read_policy({});
  // Problems are printed whatever the setting turns out to be, and do not change the result by
  // themselves.
  for (const std::string& line : policy_problems_about(policy, kSingleSignOnPolicy)) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
  // The first test is for a setting being present at all; an absent one and one set to false both
  // end as kOff.
  if (policy.single_sign_on && policy.single_sign_on->value) {
    return SingleSignOn::kWithWindowsAccount;
  }
  return SingleSignOn::kOff;
}

}  // namespace host::win32
