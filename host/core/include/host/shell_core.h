#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/app_handle.h"
#include "host/bridge.h"
#include "host/builder.h"
#include "host/description.h"
#include "host/log_throttle.h"
#include "host/plugin.h"
#include "host/result.h"

namespace host {

// A backend's window. The core owns it in its registry; destroying it closes the window unless
// the toolkit has already done so.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Brings the window to the front and gives it the keyboard focus.
  [[nodiscard]] virtual Result<void> present() {
    return Error{"this shell cannot bring a window to the front"};
  }
};

// A backend's web view, owned by the core's registry and always destroyed before its window.
class NativeWebView {
 public:
  virtual ~NativeWebView() = default;
  // Asks the web view to evaluate `script` in its top-level document; the script's own outcome
  // is not awaited.
  [[nodiscard]] virtual Result<void> eval(std::string script) = 0;
  // Calls `ready` once the web view has a first document for the start-up hook's scripts to run
  // in. A backend whose web view loads its start address at once calls it at once.
  virtual void when_first_document_ready(std::function<void()> ready) { ready(); }
  // The start-up hook has returned. A backend that held back the start address loads it now,
  // unless a script of the hook sent the web view elsewhere.
  virtual void startup_hook_done() {}
};

// One message that a document sent over the command bridge, as the backend received it.
struct BridgeMessage {
  // The message's text, unparsed.
  std::string_view text;
  // The address of the document that sent it, as the web view reports it; nothing when the
  // toolkit cannot tell, and the message's own claim is then used.
  std::optional<std::string> sender_url;
  // Delivers the encoded answer to exactly the document that sent the message. Called at most
  // once; never called for a dropped message.
  std::function<void(std::string answer)> reply;
  // How much of the message the backend read.
  enum class Form {
    // `text` is the whole message.
    kWhole,
    // The message is longer than any request, so `text` holds only its first kRequestHeadBytes
    // bytes: it is refused when they carry the key and dropped otherwise.
    kOversize,
    // The message is nothing the bridge script sends (not a text, or not in the envelope of the
    // backend's channel): it is dropped as malformed, unread.
    kUnreadable,
  };
  Form form = Form::kWhole;
};

// What the core hands a backend for a new web view.
struct WebViewPlan {
  WebViewId id;
  const WindowDefinition& definition;
  // The web view's start address: the first address it loads, or, in a backend that shows a
  // first document of its own for the start-up hook, the one it loads after the hook.
  std::string start_uri;
  // Added to every document of every frame before the document's own scripts, in this order:
  // the bridge script, then every plugin's scripts.
  const std::vector<std::string>& page_scripts;
  // Where the web view sends every message that arrives over the command bridge.
  std::function<void(BridgeMessage)> on_message;
};

// The platform-independent part of the window shell: it owns the plugins, the description after
// the hand-over, the request key and the page scripts, keeps the registry of windows and web
// views by label, checks and dispatches bridge requests, and runs the start-up sequence. A
// backend derives from it and only adapts its toolkit through the protected `*_impl` hooks.
// Everything runs on the event-loop thread.
class ShellCore : public AppHandle {
 public:
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;
  ~ShellCore() override;

  // Initialises the plugins; an error means the application cannot be built.
  [[nodiscard]] Result<void> initialize_plugins();

  // Runs the event loop: once it is ready, creates the start-up windows and, once their web views
  // have their first documents, calls `hook`. Returns the process's exit status: that of the
  // exit request (0 when the last window closed), or kExitFatal after "Failed to setup app: ..."
  // when a start-up window or the hook failed.
  [[nodiscard]] int run(SetupHook hook);

  // AppHandle: the registry.
  std::optional<WebViewId> find_webview(const Label& label) const final;
  std::optional<WindowId> window_of(WebViewId webview) const final;
  Label window_label(WindowId window) const final;
  std::vector<Label> webview_labels(WindowId window) const final;
  Result<void> eval(WebViewId webview, std::string script) final;
  Result<void> present(WindowId window) final;

  // The program was started again while this copy runs: the start-up window comes forward.
  void another_start();

  // Creates the window of `definition` with its web view, loading its start address. Labels are
  // unique: a window or web view label already in use is refused.
  [[nodiscard]] Result<WindowId> create_window(const WindowDefinition& definition);

  // Ends the event loop; run() then returns `status`. The first request decides.
  void request_exit(int status);

  // Reports `error` as a failed start-up ("Failed to setup app: ...") and ends the event loop
  // with kExitFatal. For start-up work that finishes after the loop started, such as a web view
  // whose creation completes asynchronously.
  void fail_setup(const Error& error);

 protected:
  // `key` is this run's request key; `app_origin` is the application origin ("scheme://host")
  // as the backend serves it.
  ShellCore(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
            RequestKey key, std::string app_origin);

  const ApplicationDescription& description() const { return description_; }
  // Destroys every web view and window. A backend calls it first in its destructor, so that the
  // natives go while the backend's own members, which they may use, still exist.
  void destroy_all_windows();
  const RequestKey& request_key() const { return key_; }

  // The backend reports that the toolkit has destroyed `window` (the user closed it). Its web
  // views and the window leave the registry; when it was the last window, the loop ends with 0.
  void window_destroyed(WindowId window);

  // The bridge script that gives every document the request function over this toolkit's
  // message channel, carrying `key`.
  virtual std::string bridge_script_impl(const RequestKey& key) const = 0;
  // Creates a window for `definition`, not yet showing a web view.
  [[nodiscard]] virtual Result<std::unique_ptr<NativeWindow>> create_window_impl(
      WindowId id, const WindowDefinition& definition) = 0;
  // Creates the web view of `plan` in `window`, starts loading its start address (or a first
  // document of its own, see NativeWebView) and shows the window as its definition asks.
  [[nodiscard]] virtual Result<std::unique_ptr<NativeWebView>> create_webview_impl(
      NativeWindow& window, const WebViewPlan& plan) = 0;
  // Runs the event loop on the calling thread, calling `on_ready` once when it is ready, until
  // quit_loop_impl is called.
  virtual void run_loop_impl(std::function<void()> on_ready) = 0;
  // Makes run_loop_impl return.
  virtual void quit_loop_impl() = 0;
  // The settings this backend applies, by the names non_default_settings gives; any other that
  // the description sets is reported once as ignored.
  virtual std::span<const std::string_view> honoured_settings_impl() const = 0;

 private:
  struct WebViewEntry {
    Label label;
    WindowId window;
    std::unique_ptr<NativeWebView> native;
  };
  struct WindowEntry {
    Label label;
    std::vector<WebViewId> webviews;
    std::unique_ptr<NativeWindow> native;
  };

  void on_loop_ready(SetupHook hook);
  void call_hook(SetupHook hook);
  void on_message(WebViewId webview, BridgeMessage message);
  bool honours(std::string_view setting) const;
  void warn_ignored_settings(const WindowDefinition& definition) const;
  // The bridge script, then every plugin's scripts; made when the first web view needs them.
  const std::vector<std::string>& page_scripts();

  std::vector<std::unique_ptr<Plugin>> plugins_;
  ApplicationDescription description_;
  RequestKey key_;
  std::string app_origin_;
  std::vector<std::string> page_scripts_;
  // Warnings about dropped messages: a page can send them by the hundred thousand.
  LogThrottle drop_warnings_{"command bridge"};
  // Web views are declared after windows, so that they go first.
  std::map<WindowId, WindowEntry> windows_;
  std::map<WebViewId, WebViewEntry> webviews_;
  std::uint64_t next_id_ = 1;
  std::optional<int> exit_status_;
};

}  // namespace host
