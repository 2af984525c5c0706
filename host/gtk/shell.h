#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <vector>

#include "bridge.h"
#include "downloads.h"
#include "gobject_ptr.h"
#include "host/app_handle.h"
#include "host/description.h"
#include "host/plugin.h"
#include "host/sandbox_policy.h"
#include "window_services.h"

namespace host::gtk {

// The GTK/WebKitGTK window shell: owns the application description, the plugins, the web
// context and the registry of windows and web views. Lives on the main thread for the whole run.
class Shell final : public AppHandle {
 public:
  // `key` is this run's request key, which every request from a page must carry.
  Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
        SandboxMode sandbox, RequestKey key);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Hands each plugin its entry of the plugin settings.
  [[nodiscard]] Result<void> initialize_plugins();
  // Creates, in list order, every window the description marks for creation at start-up.
  [[nodiscard]] Result<void> create_startup_windows();

  std::optional<WebViewId> find_webview(const Label& label) const override;
  std::optional<WindowId> window_of(WebViewId webview) const override;
  Label window_label(WindowId window) const override;
  std::vector<Label> webview_labels(WindowId window) const override;
  Result<void> eval(WebViewId webview, std::string script) override;

  const ApplicationDescription& description() const { return description_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

 private:
  struct WebViewEntry {
    Label label;
    WindowId window;
    WebKitWebView* view = nullptr;  // Owned by its window's widget tree.
    std::unique_ptr<BridgeChannel> bridge;
    std::vector<SignalConnection> connections;
  };
  struct WindowEntry {
    Label label;
    std::vector<WebViewId> webviews;
    std::vector<SignalConnection> connections;
    Toplevel window;
    std::unique_ptr<WindowServices> services;
  };

  [[nodiscard]] Result<WindowId> create_window(const WindowDefinition& definition);
  WebKitWebView* create_webview(const WindowDefinition& definition);
  // Checks and answers one request from a document of `webview`.
  void on_bridge_request(WebViewId webview, BridgeRequest request, Responder responder);
  void on_window_destroyed(WindowId id);

  static void on_destroy(GtkWidget* widget, gpointer self);

  std::vector<std::unique_ptr<Plugin>> plugins_;
  ApplicationDescription description_;
  RequestKey key_;
  // The bridge script, then every plugin's page scripts, for every document.
  std::vector<std::string> page_scripts_;
  GObjectPtr<WebKitWebContext> context_;
  Downloads downloads_;
  std::map<WindowId, WindowEntry> windows_;
  std::map<WebViewId, WebViewEntry> webviews_;
  std::uint64_t next_id_ = 1;
};

}  // namespace host::gtk
