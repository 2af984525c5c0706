/*
 * Keeps the windows and web views of the running application and passes what their pages send to
 * the plugins. Platform work goes through the functions ending in `_impl` and the native objects
 * they return. The two maps refer to each other by id, so making or removing a window has to
 * change both. Start-up happens inside the loop's ready callback: first the windows, then the hook
 * once each view has a document, then word to the views that the hook is done. A failure on that
 * path becomes the exit status that `run` returns.
 */
#include "host/shell_core.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

#include "host/access.h"
#include "host/log.h"
#include "host/single_instance.h"
#include "host/window_settings.h"

namespace host {
namespace {

// The first address a web view loads: remote and custom-scheme addresses as they are, a path of
// the application's own pages inside the application origin.
std::string start_uri(const StartAddress& address, std::string_view app_origin) {
  if (const auto* remote = std::get_if<RemoteAddress>(&address)) return remote->url.serialize();
  if (const auto* custom = std::get_if<CustomSchemeAddress>(&address)) {
    return custom->url.serialize();
  }
  const std::string& path = std::get<AppPath>(address).path;
  std::string uri(app_origin);
  if (path.empty() || path.front() != '/') uri += '/';
  return uri + path;
}

// Start-up failures after the loop is ready are reported in one form on every platform, so that
// whoever starts the program sees the same line everywhere.
void report_setup_failure(const Error& error) {
  std::fprintf(stderr, "Failed to setup app: %s\n", error.message.c_str());
  std::fflush(stderr);
}

}  // namespace

ShellCore::ShellCore(std::vector<std::unique_ptr<Plugin>> plugins,
                     ApplicationDescription description, RequestKey key, std::string app_origin)
    : plugins_(std::move(plugins)),
      description_(std::move(description)),
      key_(std::move(key)),
      app_origin_(std::move(app_origin)) {}

// The destructor body runs before the members are destroyed, so web views go before windows
// whatever order the maps are declared in.
ShellCore::~ShellCore() { destroy_all_windows(); }

void ShellCore::destroy_all_windows() {
  // Web views go before the windows that hold them.
  webviews_.clear();
  windows_.clear();
}

// Plugins come first: when one fails, the assets are not set up and no setting is checked.
Result<void> ShellCore::initialize_plugins() {
  if (auto result = host::initialize_plugins(plugins_, description_.config.plugins); !result) {
    return result;
  }
  if (description_.assets) description_.assets->on_setup(*this);
  // Only settings changed from their default are looked at, and one that the platform does not
  // honour costs a warning, not the start.
  for (const std::string_view setting : non_default_settings(description_.config.security)) {
    if (!honours(setting)) {
      log(LogLevel::kWarning, "the security setting `" + std::string(setting) +
                                  "` is not supported on this platform and is ignored");
    }
  }
  return Result<void>::success();
}

const std::vector<std::string>& ShellCore::page_scripts() {
  // Built on first use and kept for later windows. An empty list can stand for "not built yet"
  // because a built one holds at least the bridge script, which goes ahead of the plugins'
  // scripts.
  if (page_scripts_.empty()) {
    page_scripts_.push_back(bridge_script_impl(key_));
    std::ranges::move(plugin_page_scripts(plugins_), std::back_inserter(page_scripts_));
  }
  return page_scripts_;
}

bool ShellCore::honours(std::string_view setting) const {
  return std::ranges::find(honoured_settings_impl(), setting) != honoured_settings_impl().end();
}

int ShellCore::run(SetupHook hook) {
  run_loop_impl([this, hook] { on_loop_ready(hook); });
  // A loop that ends without `request_exit` having set a status counts as a success.
  return exit_status_.value_or(kExitSuccess);
}

void ShellCore::on_loop_ready(SetupHook hook) {
  log_startup_step("the event loop is ready");
  for (const WindowDefinition& definition : description_.config.windows) {
    if (!definition.create_at_startup) continue;
    // One window that cannot be made ends the start-up: the remaining ones are not tried and the
    // hook is not called.
    if (auto created = create_window(definition); !created) {
      fail_setup(created.error());
      return;
    }
  }
  log_startup_step("the windows are made");
  // The hook's scripts need a document to run in; each web view says when it has one.
  std::vector<NativeWebView*> views;
  // The pointers are collected before any callback is registered, because a callback may run
  // during registration and the hook it leads to can create windows, which would change
  // `webviews_` under a loop over it.
  for (auto& [id, entry] : webviews_) views.push_back(entry.native.get());
  // Without a view there is no callback to count down, so the hook has to be called directly.
  if (views.empty()) {
    call_hook(hook);
    return;
  }
  // The callbacks share this count, and it holds the full number before the first is registered,
  // so an early callback cannot bring it to zero. With three views it goes from 3 to 2, 1 and 0,
  // and the third callback calls the hook.
  auto remaining = std::make_shared<std::size_t>(views.size());
  for (NativeWebView* view : views) {
    view->when_first_document_ready([this, hook, remaining] {
      if (--*remaining == 0) call_hook(hook);
    });
  }
}

void ShellCore::call_hook(SetupHook hook) {
  log_startup_step("the start-up hook is called");
  if (auto result = hook(*this); !result) {
    fail_setup(result.error());
    return;
  }
  // The map is read after the hook has returned, so views that the hook made are told as well.
  // After a failed hook none is told, since the loop is asked to quit.
  for (auto& [id, entry] : webviews_) entry.native->startup_hook_done();
}

void ShellCore::another_start() { present_after_another_start(*this, description_.config); }

// A caller may hold the id of a window that has since been closed, so an unknown id is an ordinary
// error here.
Result<void> ShellCore::present(WindowId window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return Error{"the window is gone"};
  return found->second.native->present();
}

// Prints nothing once an exit status is set, so a second failure, or one during an exit already
// under way, stays unreported.
void ShellCore::fail_setup(const Error& error) {
  if (exit_status_) return;
  report_setup_failure(error);
  request_exit(kExitFatal);
}

// The first status wins and the loop is told to quit once. After a fatal start-up failure, the
// last window going away requests a success too, which must not replace the failure.
void ShellCore::request_exit(int status) {
  if (exit_status_) return;
  exit_status_ = status;
  quit_loop_impl();
}

Result<WindowId> ShellCore::create_window(const WindowDefinition& definition) {
  // Labels are the keys of the registry: a second window or web view under a label in use would
  // make every look-up by that label a guess.
  if (find_webview(definition.label)) {
    return Error{"a web view labelled `" + definition.label.str() + "` already exists"};
  }
  for (const auto& [id, entry] : windows_) {
    if (entry.label == definition.label) {
      return Error{"a window labelled `" + definition.label.str() + "` already exists"};
    }
  }
  warn_ignored_settings(definition);

  // Both ids come from one counter, so a window and a web view do not share a number: from 5, the
  // window gets 5 and its view 6. They are drawn before the native objects exist because those are
  // made with them; a failed creation just leaves a gap.
  const WindowId window_id{next_id_++};
  const WebViewId webview_id{next_id_++};
  HOST_TRY(window, create_window_impl(window_id, definition));
  // The message callback holds the view's id because its entry does not exist yet; `on_message`
  // looks the entry up for each message.
  WebViewPlan plan{
      webview_id, definition, start_uri(definition.start_address, app_origin_), page_scripts(),
      [this, webview_id](BridgeMessage message) { on_message(webview_id, std::move(message)); }};
  // A failure here returns before either map is changed, and the local `window` goes with it, so
  // no half-made pair is registered.
  HOST_TRY(webview, create_webview_impl(*window, plan));
  windows_.emplace(window_id, WindowEntry{definition.label, {webview_id}, std::move(window)});
  webviews_.emplace(webview_id, WebViewEntry{definition.label, window_id, std::move(webview)});
  return window_id;
}

// An unknown id returns early, so a repeated report neither changes the maps nor requests an exit
// again.
void ShellCore::window_destroyed(WindowId window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  for (WebViewId webview : found->second.webviews) webviews_.erase(webview);
  windows_.erase(found);
  // The application exits when its last window is gone.
  if (windows_.empty()) request_exit(kExitSuccess);
}

void ShellCore::on_message(WebViewId webview, BridgeMessage message) {
  // Malformed is the starting value because an unreadable message goes through the switch without
  // setting another.
  std::variant<BridgeRequest, OversizeRequest, DropReason> parsed = DropReason::kMalformed;
  switch (message.form) {
    case BridgeMessage::Form::kWhole:
      parsed = parse_bridge_request(message.text, key_);
      break;
    case BridgeMessage::Form::kOversize:
      // An oversize message is refused with an answer only if its head passes the check; otherwise
      // it is dropped without one, like a whole message that fails parsing.
      if (auto dropped = check_request_head(message.text, key_)) {
        parsed = *dropped;
      } else {
        parsed = OversizeRequest{};
      }
      break;
    case BridgeMessage::Form::kUnreadable:
      break;
  }
  if (const auto* reason = std::get_if<DropReason>(&parsed)) {
    // No answer: a request without the current key never learns whether anyone listened.
    for (const std::string& line :
         drop_warnings_.note(describe(*reason), LogThrottle::Clock::now())) {
      log(LogLevel::kWarning, line);
    }
    return;
  }
  if (std::holds_alternative<OversizeRequest>(parsed)) {
    if (message.reply) message.reply(encode_answer(Error{oversize_refusal()}));
    return;
  }
  auto& request = std::get<BridgeRequest>(parsed);
  auto found = webviews_.find(webview);
  // Made before the look-up is tested, so that each way out from here gives an answer: the
  // responder's destructor sends an error if nothing else has answered. The reply function moves
  // into it, so `message.reply` must not be used below.
  Responder responder([reply = std::move(message.reply)](Result<nlohmann::json> answer) {
    if (reply) reply(encode_answer(answer));
  });
  if (found == webviews_.end()) return;  // The responder answers that the command ended.
  // The labels come from the registry, not from what the page sent. The origin is judged by the
  // sender's address that came with the message; the address stated in the request counts only
  // when there is none.
  CommandRequest checked{
      std::move(request.command), std::move(request.args), window_label(found->second.window),
      found->second.label,
      classify_origin(message.sender_url.value_or(request.document_url), app_origin_)};
  // The application registers no command handler of its own: the default one takes no command.
  dispatch_command(std::move(checked), description_.acl, plugins_, nullptr, std::move(responder));
}

void ShellCore::warn_ignored_settings(const WindowDefinition& definition) const {
  for (const std::string_view setting : non_default_settings(definition)) {
    if (!honours(setting)) {
      log(LogLevel::kWarning, "window `" + definition.label.str() + "`: the setting `" +
                                  std::string(setting) +
                                  "` is not supported on this platform and is ignored");
    }
  }
}

// The search can stop at the first match because `create_window` refuses a label already in use.
std::optional<WebViewId> ShellCore::find_webview(const Label& label) const {
  for (const auto& [id, entry] : webviews_) {
    if (entry.label == label) return id;
  }
  return std::nullopt;
}

std::optional<WindowId> ShellCore::window_of(WebViewId webview) const {
  auto found = webviews_.find(webview);
  if (found == webviews_.end()) return std::nullopt;
  return found->second.window;
}

// An unknown window gives a default-constructed label, so callers cannot tell it from a window
// that has such a label.
Label ShellCore::window_label(WindowId window) const {
  auto found = windows_.find(window);
  return found == windows_.end() ? Label() : found->second.label;
}

std::vector<Label> ShellCore::webview_labels(WindowId window) const {
  std::vector<Label> labels;
  if (auto found = windows_.find(window); found != windows_.end()) {
    // `at` throws for an id without an entry, so a window's list may name only registered web
    // views; `window_destroyed` keeps this by removing the window together with its views.
    for (WebViewId id : found->second.webviews) labels.push_back(webviews_.at(id).label);
  }
  return labels;
}

Result<void> ShellCore::eval(WebViewId webview, std::string script) {
  auto found = webviews_.find(webview);
  if (found == webviews_.end()) return Error{"the web view is gone"};
  return found->second.native->eval(std::move(script));
}

}  // namespace host
