#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dpi.h"
#include "host/app_handle.h"
#include "host/description.h"
#include "host/plugin.h"
#include "webview.h"
#include "window.h"

namespace host::win32 {

// The Windows shell: the registry of windows and web views by label, built from the
// application description, and the event loop.
class Shell final : public AppHandle {
 public:
  // Takes the plugins and the description for the rest of the shell's life.
  Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
        WindowClass window_class);
  ~Shell() override;

  // Makes the process aware of each monitor's DPI; call before any window exists.
  void prepare_process() const;

  // Hands each plugin its entry of the plugin settings.
  [[nodiscard]] Result<void> initialize_plugins();

  // Creates, in list order, every window the description marks for creation at start-up, with
  // its web view. The first failure stops and is returned.
  [[nodiscard]] Result<void> create_startup_windows();

  // Runs the event loop until the last window is closed; the result is the exit status asked
  // for.
  int run_event_loop();

  // AppHandle.
  std::optional<WebViewId> find_webview(const Label& label) const override;
  std::optional<WindowId> window_of(WebViewId webview) const override;
  Label window_label(WindowId window) const override;
  std::vector<Label> webview_labels(WindowId window) const override;
  Result<void> eval(WebViewId webview, std::string script) override;

 private:
  struct Entry {
    WindowId id;
    Label label;
    std::unique_ptr<Window> window;
    // The web view has the window's label; nothing until it is created.
    std::unique_ptr<WebView> webview;
  };

  [[nodiscard]] Result<void> create_window(const WindowDefinition& definition);
  void on_window_closed();
  const Entry* find(WindowId id) const;

  std::vector<std::unique_ptr<Plugin>> plugins_;
  ApplicationDescription description_;
  Dpi dpi_;
  WindowClass window_class_;
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
  std::size_t open_windows_ = 0;
};

}  // namespace host::win32
