// The web view of window `main` on Windows: Microsoft's WebView2 runtime, reached through the
// loader that ships beside the program.
//
// Creation is asynchronous: the environment, then the controller, then the page scripts, each
// finish through the event loop. Only then does the first load begin, as the core's start-up
// sequence orders it (webview2_startup carries it out): a first document of the program's own,
// the start-up hook's scripts in it, then the start address unless a script sent the web view
// elsewhere.
//
// This file keeps that sequence and the window's side; the web view's handlers live with their
// concerns: webview2_session (what is added to each web view), webview2_setup (data folder and
// settings), webview2_frames, webview2_channel (the bridge), webview2_app_origin,
// webview2_downloads, webview2_permissions, webview2_navigation and webview2_recovery.
#include <windows.h>
// The window subclass.
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com.h"
#include "host/close_question.h"
#include "host/log.h"
#include "host/retry_backoff.h"
#include "text.h"
#include "webview.h"
#include "webview2_events.h"
#include "webview2_loader.h"
#include "webview2_recovery.h"
#include "webview2_script_dialogs.h"
#include "webview2_session.h"
#include "webview2_setup.h"
#include "webview2_startup.h"
#include "webview_runtime.h"

namespace host::win32 {
namespace {

// Posted to the window when creation failed inside a runtime callback; the failure is reported
// from the window's own message handling, where the shell may end the program.
constexpr UINT kCreationFailedMessage = WM_APP + 0x57;
// Posted when the page's process ended or stopped responding; the page is restored from the
// window's own message handling, outside the runtime's call. WPARAM: a ProcessFailure; LPARAM:
// the web view it was reported for.
constexpr UINT kPageFailedMessage = WM_APP + 0x58;
// Posted when the runtime's browser process ended, taking the web view with it. LPARAM: the web
// view it was reported for.
constexpr UINT kBrowserExitedMessage = WM_APP + 0x59;
// Posted when the web view could not be made again after it was lost.
constexpr UINT kRestartFailedMessage = WM_APP + 0x5A;
// Posted when an attempt to make the web view again failed and another one follows.
constexpr UINT kRemakeFailedMessage = WM_APP + 0x5B;
// The timer that makes the next attempt.
constexpr UINT_PTR kRemakeTimer = 0x52454D;
constexpr UINT_PTR kSubclassId = 0x57454256;  // Any value unique among the window's subclasses.
// How many times in a row the program tries to make the web view again once it was lost (its
// browser process ended, or its page stopped responding) before it tells the user it cannot: a
// browser process that has just ended may still hold the user data folder for a moment.
constexpr int kRemakeAttempts = 3;
// The timer that bounds how long the page may take to say whether the window may close.
constexpr UINT_PTR kCloseAnswerTimer = 0x4B43;
// The page is asked whether it may be left by leaving it for this address.
constexpr wchar_t kLeavingAddress[] = L"about:blank";

// One web view and its window. Owned through a shared pointer so that the runtime's handlers,
// which may be called after it is gone, hold it weakly.
class WebView2Host : public std::enable_shared_from_this<WebView2Host>,
                     private CloseQuestionOrders {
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
        on_failure_(setup.on_failure),
        startup_(std::make_shared<StartupLoad>(window, start_uri_)) {}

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
    // The start-up hook's scripts run in the first document, and tell the sequence whether to
    // load the start address afterwards.
    if (startup_->collecting()) {
      startup_->evaluate_script(script);
      return Result<void>::success();
    }
    return execute(script);
  }

  void when_first_document_ready(std::function<void()> ready) {
    startup_->when_ready(std::move(ready));
  }
  void startup_hook_done() { startup_->hook_done(); }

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
    return create_controller();
  }

  // Asks `environment_` for the controller.
  HRESULT create_controller() {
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
    ++session_number_;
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
                                          self->close_question_.leave_question(question);
                                      });
    if (!dialogs) return fail(dialogs.error());
    dialogs_ = std::move(*dialogs);
    recovery_.attach(window_, session_->webview());
    startup_->attach(session_->webview());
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
    // An attempt that failed already, or whose web view was let go of, waits for nothing more.
    if (closed_ || failed_ || attempt_failed_ || !session_) return S_OK;
    if (FAILED(result)) return fail(Error{"cannot add a page script: " + describe_hresult(result)});
    if (--scripts_being_added_ == 0) return navigate_to_start();
    return S_OK;
  }

  HRESULT navigate_to_start() {
    // Until the start-up sequence has sent the web view on, it shows the first document (again,
    // when it is made anew after its browser process ended).
    if (!startup_->done()) {
      if (const HRESULT started = startup_->load_first_document(); FAILED(started)) {
        return fail(Error{"cannot load the first document: " + describe_hresult(started)});
      }
    } else if (!recovery_.show_waiting()) {
      // A web view made again shows what the page recovery left waiting for it.
      if (const HRESULT started = session_->webview()->Navigate(start_uri_.c_str());
          FAILED(started)) {
        return fail(Error{"cannot load the start address: " + describe_hresult(started)});
      }
    }
    made_ = true;
    return S_OK;
  }

  // --- The pages ---

  HRESULT on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    if (closed_ || !args) return S_OK;
    // The start-up sequence hears every navigation the top-level document asks for, allowed or
    // not.
    startup_->navigation_starting();
    BOOL cancelled = FALSE;
    CoTaskString uri;
    if (FAILED(args->get_Cancel(&cancelled)) || cancelled || FAILED(args->get_Uri(uri.put()))) {
      return S_OK;
    }
    if (uri.view() == kLeavingAddress && close_question_.page_agreed()) {
      // The page let itself be left: the window closes with it still shown.
      args->put_Cancel(TRUE);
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
    // Loaded or not (an error page is a page too), the window shows a document.
    startup_->navigation_completed();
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
    // The reports name the web view they are about: one that was let go of since is not
    // restored again.
    const auto session = static_cast<LPARAM>(session_number_);
    switch (process_failure(kind)) {
      case ProcessFailure::kPageGone:
      case ProcessFailure::kPageUnresponsive:
        ::PostMessageW(window_, kPageFailedMessage, static_cast<WPARAM>(process_failure(kind)),
                       session);
        break;
      case ProcessFailure::kBrowserGone:
        ::PostMessageW(window_, kBrowserExitedMessage, 0, session);
        break;
      case ProcessFailure::kNone:
        break;
    }
    return S_OK;
  }

  void restore_page(ProcessFailure failure, LPARAM session) {
    if (closed_ || !session_ || session != static_cast<LPARAM>(session_number_)) return;
    PageRecovery& recovery = recovery_.recovery();
    if (failure == ProcessFailure::kPageGone) startup_->process_gone();
    if (failure == ProcessFailure::kPageUnresponsive) {
      recovery.page_unresponsive(current_uri(), PageRecovery::Clock::now());
    } else {
      recovery.page_gone(PageFailure::kStopped, current_uri(), PageRecovery::Clock::now());
    }
  }

  // The browser process ended and every runtime object with it: the environment and the
  // controller are made once more, on the page that was shown; a second ending is reported.
  // The old objects fail most calls now; they are only let go of.
  void restart_browser(LPARAM session) {
    if (closed_ || failed_ || !session_ || session != static_cast<LPARAM>(session_number_)) {
      return;
    }
    std::string uri = recovery_.recovery().address_to_restore("");
    if (browser_restarted_) {
      report_lost_web_view("the web view's browser process ended again; it is not started again: " +
                           uri);
      return;
    }
    browser_restarted_ = true;
    log(LogLevel::kWarning, "the web view's browser process ended; starting it again: " + uri);
    detach();
    // During start-up the sequence shows its first document again and goes on from there.
    if (startup_->done() && !uri.empty()) recovery_.load_when_attached(std::move(uri));
    start_remaking("after its browser process ended");
    if (const HRESULT started = create_environment(); FAILED(started)) {
      fail(Error{"cannot start the WebView2 Runtime: " + describe_hresult(started)});
    }
  }

  // The page's process does not respond, and a process that does not respond takes no
  // navigation: the controller is closed and a new one made in the same environment, as the
  // runtime's own guidance does for it. The page recovery's orders wait for it.
  void renew() {
    if (closed_ || failed_ || !session_) return;
    ComPtr<ICoreWebView2Environment> environment = session_->environment();
    detach();
    start_remaking("after its page stopped responding");
    environment_ = std::move(environment);
    if (const HRESULT asked = create_controller(); FAILED(asked)) {
      fail(Error{"cannot create the web view: " + describe_hresult(asked)});
    }
  }

  // A series of attempts to make the web view again begins; `why` says after what, for the log.
  void start_remaking(std::string why) {
    remaking_why_ = std::move(why);
    retries_left_ = kRemakeAttempts - 1;
    remake_pauses_.reset();
    attempt_failed_ = false;
    scripts_being_added_ = 0;
  }

  // An attempt to make the web view again failed and another follows after a pause: what was
  // made of it is let go of, outside the runtime's call.
  void retry_remaking() {
    if (closed_ || failed_ || !window_) return;
    detach();
    const auto pause = remake_pauses_.next();
    log(LogLevel::kWarning, "the web view could not be started again " + remaking_why_ + " (" +
                                failure_.message + "); trying again in " +
                                std::to_string(pause.count()) + " s");
    ::SetTimer(window_, kRemakeTimer, static_cast<UINT>(std::chrono::milliseconds(pause).count()),
               nullptr);
  }

  void remake() {
    if (window_) ::KillTimer(window_, kRemakeTimer);
    if (closed_ || failed_) return;
    --retries_left_;
    attempt_failed_ = false;
    scripts_being_added_ = 0;
    // A fresh environment: the one before may belong to a browser process that is gone.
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
    if (made_ && retries_left_ > 0) {
      // One report per attempt, however many of its steps fail.
      if (std::exchange(attempt_failed_, true)) return S_OK;
      failure_ = std::move(error);
      if (window_) ::PostMessageW(window_, kRemakeFailedMessage, 0, 0);
      return S_OK;
    }
    failed_ = true;
    failure_ = std::move(error);
    if (window_) {
      ::PostMessageW(window_, made_ ? kRestartFailedMessage : kCreationFailedMessage, 0, 0);
    }
    return S_OK;
  }

  void report_failure() {
    if (runtime_missing_) show_missing_runtime_dialog(window_, title_);
    if (on_failure_) on_failure_(failure_);
  }

  // --- The end ---

  // A close request for the window (its close button, Alt+F4, the system's or another
  // program's WM_CLOSE). The runtime has no way to ask a page about closing; leaving the page for
  // an empty one asks the same question, and the window closes once that leaving starts.
  [[nodiscard]] CloseDecision close_requested() {
    auto dialogs = dialogs_ && dialogs_->open() ? DialogsOpen::kYes : DialogsOpen::kNo;
    // Nothing of a page to ask yet, or any more.
    auto page =
        !session_ || !startup_->done() || failed_ || lost_ ? PageToAsk::kNo : PageToAsk::kYes;
    return close_question_.close_requested(dialogs, page);
  }

  bool ask_page() override { return SUCCEEDED(session_->webview()->Navigate(kLeavingAddress)); }

  void start_answer_timer(std::chrono::milliseconds time) override {
    if (window_) ::SetTimer(window_, kCloseAnswerTimer, static_cast<UINT>(time.count()), nullptr);
  }

  void stop_answer_timer() override {
    if (window_) ::KillTimer(window_, kCloseAnswerTimer);
  }

  void refuse_dialogs() override {
    if (dialogs_) dialogs_->refuse_all();
  }

  // Closes the window from its own message handling, outside the runtime's call that decided it.
  void close_soon() override {
    if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }

  // Ends the web view before its window goes: the handlers first, then the controller.
  void close() {
    if (closed_) return;
    closed_ = true;
    recovery_.notice().hide(window_);
    detach();
    startup_->close();
  }

  // Lets go of the runtime's objects: the session removes its handlers and closes the
  // controller.
  void detach() {
    recovery_.attach(window_, nullptr);
    startup_->detach();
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
        self->restart_browser(lparam);
        return 0;
      case kRestartFailedMessage:
        self->report_lost_web_view("the web view could not be started again " +
                                   self->remaking_why_ + ": " + self->failure_.message);
        return 0;
      case kRemakeFailedMessage:
        self->retry_remaking();
        return 0;
      case WM_TIMER:
        if (wparam == StartupLoad::kWatchdogTimer) {
          self->startup_->watchdog_fired();
          return 0;
        }
        if (wparam == kRemakeTimer) {
          self->remake();
          return 0;
        }
        if (wparam == kCloseAnswerTimer) {
          self->close_question_.answer_timed_out();
          return 0;
        }
        if (wparam != NoticeStrip::kNoticeTimer) break;
        self->recovery_.notice().hide(window);
        return 0;
      case kPageFailedMessage:
        self->restore_page(static_cast<ProcessFailure>(wparam), lparam);
        return 0;
      case WM_CLOSE:
        // A window that cannot be closed at all drops the request itself.
        if (!self->closable_) break;
        if (self->close_requested() == CloseDecision::kWait) return 0;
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

  PageRestorer recovery_{narrow(start_uri_), [this] { fit_to_window(); }, [this] { renew(); }};
  // The answers to the requests for the application origin, across sessions.
  AppOriginServer app_origin_{kAppOrigin, assets_};
  bool subclassed_ = false;
  std::size_t scripts_being_added_ = 0;
  bool visible_ = false;
  std::wstring folder_;
  // Counts the web views made, to tell which one a posted report is about.
  std::size_t session_number_ = 0;
  // Whether the web view was made once and its first page asked for: failures after that are
  // the web view being made again, not the program failing to start.
  bool made_ = false;
  // While the web view is made again: after what (for the log), how many more attempts may
  // follow a failed one, the pauses before them, and whether the attempt under way failed.
  std::string remaking_why_;
  int retries_left_ = 0;
  RetryBackoff remake_pauses_{std::chrono::seconds(1), std::chrono::seconds(4)};
  bool attempt_failed_ = false;
  bool browser_restarted_ = false;
  // Whether the user was told that the web view is gone for good.
  bool lost_ = false;
  bool closed_ = false;
  // Whether a close request is waiting for the page, or the window is closing.
  CloseQuestion close_question_{*this};
  bool failed_ = false;
  bool runtime_missing_ = false;
  Error failure_;
  // The first load; shared with the completions of the scripts it runs, which hold it weakly.
  std::shared_ptr<StartupLoad> startup_;
};

// The seam's face of the host above.
class EmbeddedWebView final : public WebView {
 public:
  explicit EmbeddedWebView(std::shared_ptr<WebView2Host> host) : host_(std::move(host)) {}
  Result<void> eval(std::string script) override { return host_->eval(std::move(script)); }
  void when_first_document_ready(std::function<void()> ready) override {
    host_->when_first_document_ready(std::move(ready));
  }
  void startup_hook_done() override { host_->startup_hook_done(); }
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
