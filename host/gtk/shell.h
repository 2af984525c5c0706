#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cache_writes.h"
#include "downloads.h"
#include "gobject_ptr.h"
#include "host/sandbox_policy.h"
#include "host/shell_core.h"
#include "spelling.h"

namespace host::gtk {

// The GTK/WebKitGTK window shell: adapts GTK windows and WebKitGTK web views to the shell core,
// with the web context they share. Lives on the main thread for the whole run.
class Shell final : public ShellCore {
 public:
  // `key` is this run's request key, which every request from a page must carry.
  Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
        SandboxMode sandbox, RequestKey key);
  ~Shell() override;

  // Ends the run after the loop: closes the windows, then lets the engine finish writing its
  // disk cache.
  void finish();

  // The settings of a window definition this backend applies; any other that a description sets
  // is reported as ignored.
  static std::span<const std::string_view> honoured_settings();

 private:
  std::string bridge_script_impl(const RequestKey& key) const override;
  Result<std::unique_ptr<NativeWindow>> create_window_impl(
      WindowId id, const WindowDefinition& definition) override;
  Result<std::unique_ptr<NativeWebView>> create_webview_impl(NativeWindow& window,
                                                             const WebViewPlan& plan) override;
  void run_loop_impl(std::function<void()> on_ready) override;
  void quit_loop_impl() override;
  std::span<const std::string_view> honoured_settings_impl() const override;

  static void on_destroy(GtkWidget* widget, gpointer self);

  GObjectPtr<WebKitWebContext> context_;
  Downloads downloads_;
  CacheWrites cache_writes_;
  DeferredSpelling spelling_;
};

}  // namespace host::gtk
