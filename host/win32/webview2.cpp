// The web view of window `main` on Windows: Microsoft's WebView2 runtime, reached through the
// loader that ships beside the program.
//
// Creation is asynchronous: the environment, then the controller, then the page scripts, each
// finish through the event loop. Only then is the start address loaded, and scripts asked for
// until the first page has loaded wait in a queue, so that a script sent to the start address's
// own site cannot stop that first load and leave the window blank.
//
// This file keeps that sequence and the window's side; the web view's handlers live with their
// concerns: webview2_session (what is added to each web view), webview2_setup (data folder and
// settings), webview2_frames, webview2_channel (the bridge), webview2_app_origin,
// webview2_downloads, webview2_permissions, webview2_navigation and webview2_recovery.
#include <windows.h>
// The window subclass.
#include <commctrl.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com.h"
#include "host/log.h"
#include "text.h"
#include "webview.h"
#include "webview2_events.h"
#include "webview2_loader.h"
#include "webview2_recovery.h"
#include "webview2_script_dialogs.h"
#include "webview2_session.h"
#include "webview2_setup.h"
#include "webview_runtime.h"

namespace host::win32 {
namespace {

// Posted to the window when creation failed inside a runtime callback; the failure is reported
// from the window's own message handling, where the shell may end the program.
constexpr UINT kCreationFailedMessage = WM_APP + 0x57;
// Posted when the page's process ended or stopped responding; the page is restored from the
// window's own message handling, outside the runtime's call. WPARAM: a ProcessFailure.
constexpr UINT kPageFailedMessage = WM_APP + 0x58;
// Posted when the runtime's browser process ended, taking the web view with it.
constexpr UINT kBrowserExitedMessage = WM_APP + 0x59;
// Posted when the web view could not be made again after its browser process ended.
constexpr UINT kRestartFailedMessage = WM_APP + 0x5A;
constexpr UINT_PTR kSubclassId = 0x57454256;  // Any value unique among the window's subclasses.
// The timer that bounds how long the page may take to say whether the window may close.
constexpr UINT_PTR kCloseAnswerTimer = 0x4B43;
// How long a page may take to say whether it can be left, before the window closes without it.
// A question the page puts to the user stops the wait: then the user decides.
constexpr UINT kCloseAnswerMs = 5000;
// The page is asked whether it may be left by leaving it for this address.
constexpr wchar_t kLeavingAddress[] = L"about:blank";

// One web view and its window. Owned through a shared pointer so that the runtime's handlers,
// which may be called after it is gone, hold it weakly.
class WebView2Host : public std::enable_shared_from_this<WebView2Host> {
 public:
  WebView2Host(ComApartment apartment, WebView2Loader loader, HWND window,
               const WebViewSetup& setup)
      : apartment_(std::move(apartment)),
        loader_(std::move(loader)),
        window_(window),
        title_(widen(setup.definition.title)),
        start_uri_(widen(setup.start_uri)),
        page_scripts_(setup.page_scripts),
        assets_(setup.assets),
        settings_(settings_of(setup.definition)),
        closable_(setup.definition.closable),
        on_message_(setup.on_message),
        on_failure_(setup.on_failure) {}

  WebView2Host(const WebView2Host&) = delete;
  WebView2Host& operator=(const WebView2Host&) = delete;

  ~WebView2Host() {
    close();
    if (subclassed_ && window_) ::RemoveWindowSubclass(window_, &subclass_proc, kSubclassId);
  }

  // Starts creating the environment; the rest follows through the event loop.
  [[nodiscard]] Result<void> start(std::string_view identifier) {
    HOST_TRY(folder, user_data_folder(identifier));
    folder_ = folder;
    if (!::SetWindowSubclass(window_, &subclass_proc, kSubclassId,
                             reinterpret_cast<DWORD_PTR>(this))) {
      return Error{"cannot watch the window of the web view"};
    }
    subclassed_ = true;
    if (const HRESULT started = create_environment(); FAILED(started)) {
      return Error{"cannot start the WebView2 Runtime: " + describe_hresult(started)};
    }
    return Result<void>::success();
  }

  Result<void> eval(std::string script) {
    if (failed_) return Error{"the web view could not be created"};
    if (closed_) return Error{"the web view is closed"};
    if (!first_page_loaded_) {
      pending_scripts_.push_back(std::move(script));
      return Result<void>::success();
    }
    return execute(script);
  }

  void fit_to_window() {
    ICoreWebView2Controller* controller = session_ ? session_->controller() : nullptr;
    if (!controller || !window_) return;
    // A minimised window shows nothing, and its web view stops drawing.
    const bool visible = !::IsIconic(window_);
    if (visible) {
      RECT bounds{};
      ::GetClientRect(window_, &bounds);
      recovery_.notice().take_strip(window_, bounds);
      controller->put_Bounds(bounds);
    }
    if (visible != visible_) {
      visible_ = visible;
      controller->put_IsVisible(visible ? TRUE : FALSE);
    }
  }

 private:
  // --- Creation, in the order it happens ---

  HRESULT create_environment() {
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        weak_from_this(), &WebView2Host::on_environment_created);
    return loader_.create_environment(folder_, handler.Get());
  }

  HRESULT on_environment_created(HRESULT result, ICoreWebView2Environment* environment) {
    if (closed_) return S_OK;
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      runtime_missing_ = true;
      return fail(Error{"could not find the WebView2 Runtime"});
    }
    if (FAILED(result) || !environment) {
      return fail(Error{"cannot start the WebView2 Runtime: " + describe_hresult(result)});
    }
    environment_ = environment;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        weak_from_this(), &WebView2Host::on_controller_created);
    if (const HRESULT asked = environment_->CreateCoreWebView2Controller(window_, handler.Get());
        FAILED(asked)) {
      return fail(Error{"cannot create the web view: " + describe_hresult(asked)});
    }
    return S_OK;
  }

  HRESULT on_controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    if (closed_) {
      // The window went while the controller was being made: it is not wanted any more.
      if (controller) controller->Close();
      return S_OK;
    }
    if (FAILED(result) || !controller) {
      return fail(Error{"cannot create the web view: " + describe_hresult(result)});
    }
    session_ = std::make_unique<WebViewSession>(std::exchange(environment_, nullptr),
                                                ComPtr<ICoreWebView2Controller>(controller));
    const SessionSetup setup{
        .settings = settings_,
        .bridge = on_message_,
        .navigation_starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
            weak_from_this(), &WebView2Host::on_navigation_starting),
        .navigation_completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
            weak_from_this(), &WebView2Host::on_navigation_completed),
        .process_failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
            weak_from_this(), &WebView2Host::on_process_failed),
        .app_origin = app_origin_,
    };
    if (auto started = session_->start(setup); !started) return fail(started.error());
    auto dialogs = PageDialogs::watch(session_->webview(), window_,
                                      [weak = weak_from_this()](LeaveQuestion question) {
                                        if (auto self = weak.lock())
                                          self->on_leave_question(question);
                                      });
    if (!dialogs) return fail(dialogs.error());
    dialogs_ = std::move(*dialogs);
    recovery_.attach(window_, session_->webview());
    visible_ = true;  // A new controller is visible.
    fit_to_window();
    if (::GetFocus() == window_) move_focus_into_page();

    // The page scripts must be in place before the first document is created.
    for (const std::string& script : page_scripts_) {
      auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          weak_from_this(), &WebView2Host::on_page_script_added);
      if (const HRESULT added = session_->webview()->AddScriptToExecuteOnDocumentCreated(
              widen(script).c_str(), handler.Get());
          FAILED(added)) {
        return fail(Error{"cannot add a page script: " + describe_hresult(added)});
      }
      ++scripts_being_added_;
    }
    if (scripts_being_added_ == 0) return navigate_to_start();
    return S_OK;
  }

  HRESULT on_page_script_added(HRESULT result, LPCWSTR /*id*/) {
    if (closed_ || failed_) return S_OK;
    if (FAILED(result)) return fail(Error{"cannot add a page script: " + describe_hresult(result)});
    if (--scripts_being_added_ == 0) return navigate_to_start();
    return S_OK;
  }

  HRESULT navigate_to_start() {
    const std::wstring uri = restore_uri_.empty() ? start_uri_ : widen(restore_uri_);
    if (const HRESULT started = session_->webview()->Navigate(uri.c_str()); FAILED(started)) {
      return fail(Error{"cannot load the start address: " + describe_hresult(started)});
    }
    return S_OK;
  }

  // --- The pages ---

  HRESULT on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    if (closed_ || !args) return S_OK;
    BOOL cancelled = FALSE;
    CoTaskString uri;
    if (FAILED(args->get_Cancel(&cancelled)) || cancelled || FAILED(args->get_Uri(uri.put()))) {
      return S_OK;
    }
    if (closing_ == Closing::kAsking && uri.view() == kLeavingAddress) {
      // The page let itself be left: the window closes with it still shown.
      args->put_Cancel(TRUE);
      close_soon();
      return S_OK;
    }
    recovery_.navigation_starting(narrow(uri.view()));
    return S_OK;
  }

  // The address the top-level document has now, as the web view reports it.
  std::string current_uri() const {
    CoTaskString source;
    if (!session_ || !session_->webview() ||
        FAILED(session_->webview()->get_Source(source.put()))) {
      return {};
    }
    return narrow(source.view());
  }

  HRESULT on_navigation_completed(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
    if (closed_ || !session_) return S_OK;
    // The address is taken while the page's process is alive; after it ended the web view may no
    // longer report the page it showed.
    recovery_.recovery().page_committed(current_uri());
    if (first_page_loaded_) return S_OK;
    // Loaded or not (an error page is a page too), the window now shows a document, and a
    // navigation a script starts no longer races the first one.
    first_page_loaded_ = true;
    while (!pending_scripts_.empty() && !closed_) {
      std::string script = std::move(pending_scripts_.front());
      pending_scripts_.pop_front();
      if (auto executed = execute(script); !executed) {
        log(LogLevel::kWarning, "a script for the page could not run: " + executed.error().message);
      }
    }
    return S_OK;
  }

  Result<void> execute(const std::string& script) {
    if (!session_ || !session_->webview()) return Error{"the web view is gone"};
    auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        weak_from_this(), &WebView2Host::on_script_executed);
    if (const HRESULT asked =
            session_->webview()->ExecuteScript(widen(script).c_str(), handler.Get());
        FAILED(asked)) {
      return Error{"the web view refused the script: " + describe_hresult(asked)};
    }
    return Result<void>::success();
  }

  HRESULT on_script_executed(HRESULT, LPCWSTR) { return S_OK; }

  void move_focus_into_page() {
    if (session_) session_->controller()->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  // --- Failures of the runtime's processes ---

  HRESULT on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
    if (!args || closed_ || !window_) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (process_failure(kind)) {
      case ProcessFailure::kPageGone:
      case ProcessFailure::kPageUnresponsive:
        ::PostMessageW(window_, kPageFailedMessage, static_cast<WPARAM>(process_failure(kind)), 0);
        break;
      case ProcessFailure::kBrowserGone:
        ::PostMessageW(window_, kBrowserExitedMessage, 0, 0);
        break;
      case ProcessFailure::kNone:
        break;
    }
    return S_OK;
  }

  void restore_page(ProcessFailure failure) {
    if (closed_ || !session_) return;
    PageRecovery& recovery = recovery_.recovery();
    if (failure == ProcessFailure::kPageUnresponsive) {
      recovery.page_unresponsive(current_uri(), PageRecovery::Clock::now());
    } else {
      recovery.page_gone(PageFailure::kStopped, current_uri(), PageRecovery::Clock::now());
    }
  }

  // The browser process ended and every runtime object with it: the environment and the
  // controller are made once more, on the page that was shown; a second ending is reported.
  void restart_browser() {
    if (closed_ || failed_) return;
    std::string uri = recovery_.recovery().address_to_restore("");
    if (browser_restarted_) {
      report_lost_web_view("the web view's browser process ended again; it is not started again: " +
                           uri);
      return;
    }
    browser_restarted_ = true;
    log(LogLevel::kWarning, "the web view's browser process ended; starting it again: " + uri);
    detach();
    restore_uri_ = uri;
    scripts_being_added_ = 0;
    if (const HRESULT started = create_environment(); FAILED(started)) {
      fail(Error{"cannot start the WebView2 Runtime: " + describe_hresult(started)});
    }
  }

  // The web view is gone for good (its browser process ended twice, or it could not be made
  // again): the user is told, once, and the window stays until they close it.
  void report_lost_web_view(const std::string& why) {
    if (lost_) return;
    lost_ = true;
    log(LogLevel::kError, why);
    recovery_.notice().hide(window_);
    detach();
    ::MessageBoxW(window_, kWebViewLost, title_.c_str(), MB_OK | MB_ICONERROR);
  }

  // Creation failed inside a runtime callback: the report waits for the window's own message
  // handling, outside the runtime's call. Once the program has started, the same failure while
  // the web view is made again is no start-up failure: the program keeps running and tells the
  // user instead of stopping.
  HRESULT fail(Error error) {
    if (failed_) return S_OK;
    failed_ = true;
    failure_ = std::move(error);
    pending_scripts_.clear();
    if (window_) {
      ::PostMessageW(window_, browser_restarted_ ? kRestartFailedMessage : kCreationFailedMessage,
                     0, 0);
    }
    return S_OK;
  }

  void report_failure() {
    if (runtime_missing_) show_missing_runtime_dialog(window_, title_);
    if (on_failure_) on_failure_(failure_);
  }

  // --- The end ---

  // A close request for the window (its close button, Alt+F4, the system's or another
  // program's WM_CLOSE). Returns whether the window stays open for now, while the page is asked
  // whether it may be left: as a reload does, the page with unsaved changes gets its question.
  // The runtime has no way to ask a page about closing; leaving the page for an empty one asks
  // the same question, and the window closes once that leaving starts. A page never keeps the
  // window open: a close request while a dialog of the page is open, or while the page is being
  // asked, closes at once, and so does a page that gives no answer in time.
  bool ask_before_closing() {
    switch (closing_) {
      case Closing::kOpen:
        if (dialogs_ && dialogs_->open()) {
          log(LogLevel::kInfo, "closing the window over its dialogs without asking the page");
          break;
        }
        // Nothing of a page to ask yet, or any more.
        if (!session_ || !first_page_loaded_ || failed_ || lost_) break;
        closing_ = Closing::kAsking;
        wait_for_answer();
        if (FAILED(session_->webview()->Navigate(kLeavingAddress))) break;
        return true;
      case Closing::kAsking:
        log(LogLevel::kInfo, "asked again to close the window; closing it");
        break;
      case Closing::kClosing:
        break;
    }
    closing_ = Closing::kClosing;
    stop_waiting();
    if (dialogs_) dialogs_->refuse_all();
    return false;
  }

  void on_leave_question(LeaveQuestion question) {
    if (closing_ != Closing::kAsking) return;
    switch (question) {
      case LeaveQuestion::kShown:
        stop_waiting();
        break;
      case LeaveQuestion::kStay:
        closing_ = Closing::kOpen;
        break;
      case LeaveQuestion::kLeave:
        // The page is left now; one that stops there still does not keep the window.
        wait_for_answer();
        break;
    }
  }

  void wait_for_answer() {
    if (window_) ::SetTimer(window_, kCloseAnswerTimer, kCloseAnswerMs, nullptr);
  }

  void stop_waiting() {
    if (window_) ::KillTimer(window_, kCloseAnswerTimer);
  }

  // Closes the window from its own message handling, outside the runtime's call that decided it.
  void close_soon() {
    closing_ = Closing::kClosing;
    stop_waiting();
    if (dialogs_) dialogs_->refuse_all();
    if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }

  // Ends the web view before its window goes: the handlers first, then the controller.
  void close() {
    if (closed_) return;
    closed_ = true;
    pending_scripts_.clear();
    recovery_.notice().hide(window_);
    detach();
  }

  // Lets go of the runtime's objects: the session removes its handlers and closes the
  // controller.
  void detach() {
    recovery_.attach(window_, nullptr);
    dialogs_.reset();
    session_.reset();
    environment_.Reset();
  }

  static LRESULT CALLBACK subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<WebView2Host*>(data);
    switch (message) {
      case kCreationFailedMessage:
        self->report_failure();
        return 0;
      case kBrowserExitedMessage:
        self->restart_browser();
        return 0;
      case kRestartFailedMessage:
        self->report_lost_web_view(
            "the web view could not be started again after its browser "
            "process ended: " +
            self->failure_.message);
        return 0;
      case WM_TIMER:
        if (wparam == kCloseAnswerTimer) {
          log(LogLevel::kInfo, "the page did not answer whether it may be closed; closing it");
          self->close_soon();
          return 0;
        }
        if (wparam != NoticeStrip::kNoticeTimer) break;
        self->recovery_.notice().hide(window);
        return 0;
      case kPageFailedMessage:
        self->restore_page(static_cast<ProcessFailure>(wparam));
        return 0;
      case WM_CLOSE:
        // A window that cannot be closed at all drops the request itself.
        if (!self->closable_) break;
        if (self->ask_before_closing()) return 0;
        // The window is about to be destroyed.
        self->close();
        break;
      case WM_DESTROY:
        self->close();
        break;
      case WM_NCDESTROY:
        ::RemoveWindowSubclass(window, &subclass_proc, kSubclassId);
        self->subclassed_ = false;
        self->window_ = nullptr;
        break;
      case WM_SETFOCUS: {
        // Whenever the window itself takes the focus (it is activated, say), the page gets it,
        // so that keys reach the page without a click.
        const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
        self->move_focus_into_page();
        return result;
      }
      case WM_MOVE:
      case WM_MOVING:
        if (self->session_) self->session_->controller()->NotifyParentWindowPositionChanged();
        break;
      case WM_DPICHANGED: {
        const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
        self->fit_to_window();
        return result;
      }
      default:
        break;
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
  }

  // The apartment and the loader outlive every runtime object below them.
  ComApartment apartment_;
  WebView2Loader loader_;
  HWND window_;
  const std::wstring title_;
  const std::wstring start_uri_;
  const std::vector<std::string> page_scripts_;
  const AssetProvider* const assets_;
  const ViewSettings settings_;
  const bool closable_;
  const std::function<void(BridgeMessage)> on_message_;
  const std::function<void(const Error&)> on_failure_;

  // The environment while its controller is being made; the session then owns it.
  ComPtr<ICoreWebView2Environment> environment_;
  std::unique_ptr<WebViewSession> session_;
  // The page's script dialogs, for as long as the session.
  std::shared_ptr<PageDialogs> dialogs_;

  PageRestorer recovery_{narrow(start_uri_), [this] { fit_to_window(); }};
  // The answers to the requests for the application origin, across sessions.
  AppOriginServer app_origin_{kAppOrigin, assets_};
  bool subclassed_ = false;
  std::size_t scripts_being_added_ = 0;
  bool first_page_loaded_ = false;
  bool visible_ = false;
  std::deque<std::string> pending_scripts_;
  std::wstring folder_;
  // Where the web view goes when it is made again after its browser process ended.
  std::string restore_uri_;
  bool browser_restarted_ = false;
  // Whether the user was told that the web view is gone for good.
  bool lost_ = false;
  bool closed_ = false;
  // Whether a close request is waiting for the page, or the window is closing.
  enum class Closing { kOpen, kAsking, kClosing };
  Closing closing_ = Closing::kOpen;
  bool failed_ = false;
  bool runtime_missing_ = false;
  Error failure_;
};

// The seam's face of the host above.
class EmbeddedWebView final : public WebView {
 public:
  explicit EmbeddedWebView(std::shared_ptr<WebView2Host> host) : host_(std::move(host)) {}
  Result<void> eval(std::string script) override { return host_->eval(std::move(script)); }
  void fit_to_window() override { host_->fit_to_window(); }

 private:
  std::shared_ptr<WebView2Host> host_;
};

}  // namespace

Result<std::unique_ptr<WebView>> create_webview(HWND window, const WebViewSetup& setup) {
  HOST_TRY(loader, WebView2Loader::load());
  if (!loader.available_runtime_version()) {
    show_missing_runtime_dialog(window, widen(setup.definition.title));
    return Error{"could not find the WebView2 Runtime"};
  }
  HOST_TRY(apartment, ComApartment::join());
  auto host =
      std::make_shared<WebView2Host>(std::move(apartment), std::move(loader), window, setup);
  if (auto started = host->start(setup.identifier); !started) return started.error();
  return std::unique_ptr<WebView>(std::make_unique<EmbeddedWebView>(std::move(host)));
}

}  // namespace host::win32
