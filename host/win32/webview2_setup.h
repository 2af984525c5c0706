#pragma once

// What the web view is made with: the folder of its data, the settings the window definition
// decides, and the controller that ends it.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "WebView2.h"
#include "com.h"
#include "host/description.h"
#include "host/result.h"

namespace host::win32 {

// %LOCALAPPDATA%\<identifier>, made if missing: the user's own, writable data folder, never the
// program's folder, which may be read-only.
[[nodiscard]] Result<std::wstring> user_data_folder(std::string_view identifier);

// The settings the window definition decides; every other setting keeps the runtime's default
// (browser keys such as reload, find and print stay on; the status bar is the runtime's).
struct ViewSettings {
  bool zoom_control = false;
  bool dev_tools = false;
  bool scripts_disabled = false;
  std::optional<std::string> user_agent;
  bool host_takes_file_drops = true;
};

// The settings `definition` decides.
ViewSettings settings_of(const WindowDefinition& definition);

// Gives the web view of `controller` the settings `settings`; fails when the runtime refuses one
// it must take.
[[nodiscard]] Result<void> apply_settings(ICoreWebView2Controller* controller,
                                          ICoreWebView2* webview, const ViewSettings& settings);

// The one owner of a web view's controller, which closes it when it goes. Declared before the
// event registrations of the same web view, it goes after them: every handler is removed before
// the controller is closed.
class ClosingController {
 public:
  ClosingController() = default;
  explicit ClosingController(ComPtr<ICoreWebView2Controller> controller)
      : controller_(std::move(controller)) {}
  ClosingController(ClosingController&& other) noexcept
      : controller_(std::exchange(other.controller_, nullptr)) {}
  ClosingController& operator=(ClosingController&& other) noexcept {
    if (this != &other) {
      close();
      controller_ = std::exchange(other.controller_, nullptr);
    }
    return *this;
  }
  ClosingController(const ClosingController&) = delete;
  ClosingController& operator=(const ClosingController&) = delete;
  ~ClosingController() { close(); }

  ICoreWebView2Controller* get() const { return controller_.Get(); }
  ICoreWebView2Controller* operator->() const { return controller_.Get(); }
  explicit operator bool() const { return controller_ != nullptr; }

 private:
  void close() {
    if (controller_) controller_->Close();
    controller_.Reset();
  }

  ComPtr<ICoreWebView2Controller> controller_;
};

}  // namespace host::win32
