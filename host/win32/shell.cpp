#include "shell.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "webview2_script_dialogs.h"

namespace host::win32 {
namespace {

// A Win32 top-level window.
class Win32NativeWindow final : public NativeWindow {
 public:
  explicit Win32NativeWindow(std::unique_ptr<Window> window) : window(std::move(window)) {}

  Result<void> present() override {
    HWND hwnd = window->hwnd();
    if (!hwnd) return Error{"the window is gone"};
    if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
    ::SetForegroundWindow(hwnd);
    return Result<void>::success();
  }

  std::unique_ptr<Window> window;
};

// The web view that fills a window's client area. It stops following the window's size before
// it goes.
class Win32NativeWebView final : public NativeWebView {
 public:
  Win32NativeWebView(Window& window, std::unique_ptr<WebView> view)
      : window_(window), view_(std::move(view)) {
    window_.set_resize_handler([view = view_.get()] { view->fit_to_window(); });
  }
  ~Win32NativeWebView() override { window_.set_resize_handler(nullptr); }

  Result<void> eval(std::string script) override {
    if (!window_.hwnd()) return Error{"the window is gone"};
    return view_->eval(std::move(script));
  }
  void when_first_document_ready(std::function<void()> ready) override {
    view_->when_first_document_ready(std::move(ready));
  }
  void startup_hook_done() override { view_->startup_hook_done(); }

 private:
  Window& window_;
  std::unique_ptr<WebView> view_;
};

// The web view's own settings, which the web view applies when it is made.
constexpr std::string_view kAppliedWebViewSettings[] = {
    "user_agent", "scripts_disabled", "zoom_hotkeys", "drag_drop_handled_by_host", "devtools",
};

// The settings this backend applies: the window's and the web view's, each listed beside the code
// that applies it. Any other that a description sets is reported as ignored.
constexpr auto kHonouredSettings = [] {
  std::array<std::string_view,
             std::size(kAppliedWindowSettings) + std::size(kAppliedWebViewSettings)>
      all{};
  auto next =
      std::copy(std::begin(kAppliedWindowSettings), std::end(kAppliedWindowSettings), all.begin());
  std::copy(std::begin(kAppliedWebViewSettings), std::end(kAppliedWebViewSettings), next);
  return all;
}();

}  // namespace

Shell::Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
             RequestKey key, WindowClass window_class, WebViewFactory make_webview)
    : ShellCore(std::move(plugins), std::move(description), std::move(key), kAppOrigin.serialize()),
      window_class_(std::move(window_class)),
      make_webview_(make_webview) {}

// Web views go before their windows, windows before their class.
Shell::~Shell() { destroy_all_windows(); }

void Shell::prepare_process() const { dpi_.enable_per_monitor_awareness(); }

std::string Shell::bridge_script_impl(const RequestKey& key) const {
  return webview_bridge_script(key);
}

std::span<const std::string_view> Shell::honoured_settings_impl() const {
  return kHonouredSettings;
}

Result<std::unique_ptr<NativeWindow>> Shell::create_window_impl(
    WindowId id, const WindowDefinition& definition) {
  const RgbaImage* icon =
      description().default_window_icon ? &*description().default_window_icon : nullptr;
  HOST_TRY(window, Window::create(window_class_, dpi_, definition, icon,
                                  [this, id] { window_destroyed(id); }));
  return std::unique_ptr<NativeWindow>(std::make_unique<Win32NativeWindow>(std::move(window)));
}

Result<std::unique_ptr<NativeWebView>> Shell::create_webview_impl(NativeWindow& native,
                                                                  const WebViewPlan& plan) {
  Window& window = *static_cast<Win32NativeWindow&>(native).window;
  // The window shows before its web view exists, so anything the web view has to say (the
  // missing-runtime dialog) belongs to a visible window.
  window.show_as_defined();
  WebViewSetup setup{plan.definition,   description().config.identifier,
                     plan.page_scripts, description().assets.get(),
                     plan.start_uri,    plan.on_message};
  // The web view finishes its creation through the event loop; if that fails, start-up has
  // failed all the same.
  setup.on_failure = [this](const Error& error) { fail_setup(error); };
  HOST_TRY(view, make_webview_(window.hwnd(), setup));
  return std::unique_ptr<NativeWebView>(
      std::make_unique<Win32NativeWebView>(window, std::move(view)));
}

void Shell::run_loop_impl(std::function<void()> on_ready) {
  // The loop is ready as soon as the thread has a message queue, which it has from its first
  // window on; the start-up windows are made here, before the first message is taken.
  on_ready();
  MSG message;
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    // GetMessage fails only on an invalid window or message pointer, which this loop never
    // passes; should it happen anyway, end the loop rather than spin.
    if (got == 0 || got == -1) return;
    // A later start of the program asks this copy to come forward.
    if (another_start_message_ && message.message == another_start_message_) {
      another_start();
      continue;
    }
    // Keys that move and answer in a page's dialog.
    if (take_page_dialog_input(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void Shell::quit_loop_impl() { ::PostQuitMessage(0); }

}  // namespace host::win32
