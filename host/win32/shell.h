#pragma once

#include <memory>
#include <vector>

#include "dpi.h"
#include "host/shell_core.h"
#include "webview.h"
#include "window.h"

namespace host::win32 {

// The Windows shell: adapts Win32 windows and the web view runtime to the shell core, and runs
// the thread's message loop.
class Shell final : public ShellCore {
 public:
  // Makes the web view of a window; the program's is create_webview, tests give their own.
  using WebViewFactory = Result<std::unique_ptr<WebView>> (*)(HWND, const WebViewSetup&);

  // Takes the plugins and the description for the rest of the shell's life. `key` is this run's
  // request key.
  Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
        RequestKey key, WindowClass window_class, WebViewFactory make_webview = &create_webview);
  ~Shell() override;

  // Makes the process aware of each monitor's DPI; call before any window exists.
  void prepare_process() const;
  // The registered message by which a later start asks this copy to come forward; 0 for none.
  void set_another_start_message(UINT message) { another_start_message_ = message; }

 private:
  std::string bridge_script_impl(const RequestKey& key) const override;
  Result<std::unique_ptr<NativeWindow>> create_window_impl(
      WindowId id, const WindowDefinition& definition) override;
  Result<std::unique_ptr<NativeWebView>> create_webview_impl(NativeWindow& window,
                                                             const WebViewPlan& plan) override;
  void run_loop_impl(std::function<void()> on_ready) override;
  void quit_loop_impl() override;
  std::span<const std::string_view> honoured_settings_impl() const override;

  Dpi dpi_;
  WindowClass window_class_;
  WebViewFactory make_webview_;
  UINT another_start_message_ = 0;
};

}  // namespace host::win32
