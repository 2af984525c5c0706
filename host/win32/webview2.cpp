// The web view of window `main` on Windows: Microsoft's WebView2 runtime, reached through the
// loader that ships beside the program.
//
// Creation is asynchronous: the environment, then the controller, then the page scripts, each
// finish through the event loop. Only then is the start address loaded, and scripts asked for
// until the first page has loaded wait in a queue, so that a script sent to the start address's
// own site cannot stop that first load and leave the window blank.
#include <windows.h>
// The window subclass, and the known folders.
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com.h"
#include "dpi.h"
#include "handle.h"
#include "host/log.h"
#include "host/log_throttle.h"
#include "host/reload_budget.h"
#include "host/web_policy.h"
#include "text.h"
#include "webview.h"
#include "webview2_app_origin.h"
#include "webview2_bridge.h"
#include "webview2_downloads.h"
#include "webview2_loader.h"
#include "webview_runtime.h"

namespace host::win32 {

KORVANE_COM_INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2ExecuteScriptCompletedHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2PermissionRequestedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2WebResourceRequestedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameCreatedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameChildFrameCreatedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameWebMessageReceivedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameDestroyedEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2DownloadStartingEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler);
KORVANE_COM_INTERFACE_ID(ICoreWebView2FrameNavigationStartingEventHandler);

namespace {

// Posted to the window when creation failed inside a runtime callback; the failure is reported
// from the window's own message handling, where the shell may end the program.
constexpr UINT kCreationFailedMessage = WM_APP + 0x57;
// Posted when the page's process ended or stopped responding; the page is restored from the
// window's own message handling, outside the runtime's call. WPARAM: a PageFailure.
constexpr UINT kPageFailedMessage = WM_APP + 0x58;
// Posted when the runtime's browser process ended, taking the web view with it.
constexpr UINT kBrowserExitedMessage = WM_APP + 0x59;
// Posted when the web view could not be made again after its browser process ended.
constexpr UINT kRestartFailedMessage = WM_APP + 0x5A;
// The timer that takes the notice about a reloaded page away again.
constexpr UINT_PTR kNoticeTimer = 0x4E4F54;
// How long the notice about a page that was loaded again stays, as on Linux.
constexpr UINT kReloadedNoticeMilliseconds = 10'000;
// The height of the notice strip under the web view, in logical pixels.
constexpr double kNoticeHeight = 28;
constexpr UINT_PTR kSubclassId = 0x57454256;  // Any value unique among the window's subclasses.

// Developer tools, unless the window definition decides: on in a debugging build, off in a
// release build, where their context-menu entry goes with them.
#ifdef NDEBUG
constexpr bool kDevToolsByDefault = false;
#else
constexpr bool kDevToolsByDefault = true;
#endif

// %LOCALAPPDATA%\<identifier>: the user's own, writable data folder, never the program's
// folder, which may be read-only.
Result<std::wstring> user_data_folder(std::string_view identifier) {
  PWSTR local = nullptr;
  const HRESULT found =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  CoTaskString owned;
  *owned.put() = local;
  if (FAILED(found) || !owned) {
    return Error{"cannot find the user's local application-data folder: " +
                 describe_hresult(found)};
  }
  std::wstring folder = owned.str() + L"\\" + widen(identifier);
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Error{"cannot create the web view's data folder " + narrow(folder) + ": " +
                 describe_error(::GetLastError())};
  }
  return folder;
}

// Whether the runtime's own question may decide a permission of `kind`. These are the kinds the
// Linux build asks the user about, and the runtime's question names the site as that one does;
// every other kind, and any kind this program does not know, is denied without a question. The
// runtime asks for several downloads when a page starts more than one on its own in quick
// succession: the question Linux puts before a page's second download without a click.
bool runtime_may_ask(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return true;
    default:
      return false;
  }
}

// At most three automatic reloads of a failed page a minute, as on Linux; then the page says so
// and waits for the user.
constexpr std::size_t kMaxReloads = 3;
constexpr auto kReloadWindow = std::chrono::minutes(1);

// Why the page is to be restored.
enum class PageFailure : WPARAM { kExited = 1, kUnresponsive = 2 };

std::string_view cause_of(PageFailure failure) {
  return failure == PageFailure::kUnresponsive ? "stopped responding" : "stopped unexpectedly";
}

// `text` with the characters that mean something in HTML written as references.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The short notice shown under the page after it was loaded again automatically.
std::wstring reloaded_notice(PageFailure failure) {
  return widen("The page " + std::string(cause_of(failure)) + " and was loaded again.");
}

// What the user is told when the web view cannot be brought back after its browser process
// ended: the window stays, empty, until they close it.
constexpr wchar_t kWebViewLost[] =
    L"The web view stopped and could not be started again. Close KorVane and start it again.";

// The program's own page shown instead of a page that failed too often: what happened, and a
// Try Again link that loads the page afresh. It needs no script, so it works with scripts off.
std::string failed_page_notice(PageFailure failure, std::string_view uri) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>KorVane</title></head>"
         "<body style=\"font-family: sans-serif; margin: 2em\"><p role=\"alert\">The page " +
         std::string(cause_of(failure)) +
         " several times in a row and was not loaded again.</p><p><a href=\"" + html_escape(uri) +
         "\">Try Again</a></p></body></html>";
}

// Whether `uri` is a page worth restoring: the empty document and the program's own notice are
// not.
bool is_page(std::string_view uri) {
  return !uri.empty() && uri != "about:blank" && !uri.starts_with("data:");
}

// The settings the window definition decides; every other setting keeps the runtime's default
// (browser keys such as reload, find and print stay on; the status bar is the runtime's).
struct ViewSettings {
  bool zoom_control = false;
  bool dev_tools = false;
  bool scripts_disabled = false;
  std::optional<std::string> user_agent;
  bool host_takes_file_drops = true;
};

ViewSettings settings_of(const WindowDefinition& definition) {
  return ViewSettings{definition.zoom_hotkeys, definition.devtools.value_or(kDevToolsByDefault),
                      definition.scripts_disabled, definition.user_agent,
                      definition.drag_drop_handled_by_host};
}

// A child frame the program hears, and the handlers it added to it.
struct WatchedFrame {
  ComPtr<ICoreWebView2Frame> frame;
  ComPtr<ICoreWebView2Frame2> frame2;
  ComPtr<ICoreWebView2Frame7> frame7;
  EventRegistrationToken destroyed_token{};
  EventRegistrationToken message_token{};
  EventRegistrationToken child_token{};
  EventRegistrationToken navigation_token{};
  bool destroyed_added = false;
  bool message_added = false;
  bool child_added = false;
  bool navigation_added = false;

  // Removes every handler the program added to the frame.
  void unwatch() {
    if (destroyed_added) frame->remove_Destroyed(destroyed_token);
    if (message_added) frame2->remove_WebMessageReceived(message_token);
    if (child_added) frame7->remove_FrameCreated(child_token);
    if (navigation_added) frame2->remove_NavigationStarting(navigation_token);
    destroyed_added = message_added = child_added = navigation_added = false;
  }
};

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
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        weak_from_this(), &WebView2Host::on_environment_created);
    if (const HRESULT started = loader_.create_environment(folder, handler.Get());
        FAILED(started)) {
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
    if (!controller_ || !window_) return;
    // A minimised window shows nothing, and its web view stops drawing.
    const bool visible = !::IsIconic(window_);
    if (visible) {
      RECT bounds{};
      ::GetClientRect(window_, &bounds);
      if (notice_) {
        // The notice takes a strip at the bottom; the page keeps the rest, so nothing of it is
        // hidden under the notice.
        const int height = std::min<int>(to_physical(kNoticeHeight, dpi_.for_window(window_)),
                                         bounds.bottom - bounds.top);
        bounds.bottom -= height;
        ::MoveWindow(notice_.get(), 0, bounds.bottom, bounds.right - bounds.left, height, TRUE);
      }
      controller_->put_Bounds(bounds);
    }
    if (visible != visible_) {
      visible_ = visible;
      controller_->put_IsVisible(visible ? TRUE : FALSE);
    }
  }

 private:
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
    controller_ = controller;
    if (const HRESULT got = controller_->get_CoreWebView2(&webview_); FAILED(got) || !webview_) {
      return fail(Error{"cannot reach the web view: " + describe_hresult(got)});
    }
    if (auto applied = apply_settings(); !applied) return fail(applied.error());
    if (auto watched = watch_events(); !watched) return fail(watched.error());
    visible_ = true;  // A new controller is visible.
    fit_to_window();
    if (::GetFocus() == window_) move_focus_into_page();

    // The page scripts must be in place before the first document is created.
    for (const std::string& script : page_scripts_) {
      auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          weak_from_this(), &WebView2Host::on_page_script_added);
      if (const HRESULT added =
              webview_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), handler.Get());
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

  HRESULT on_navigation_completed(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
    if (closed_) return S_OK;
    // The address is taken while the page's process is alive; after it ended the web view may
    // no longer report the page it showed.
    CoTaskString source;
    if (webview_ && SUCCEEDED(webview_->get_Source(source.put()))) {
      const std::string uri = narrow(source.str());
      if (is_page(uri)) {
        last_uri_ = uri;
        // The user left the failure notice for the page: automatic reloads start afresh.
        if (notice_shown_) {
          notice_shown_ = false;
          budget_.reset();
        }
      }
    }
    unresponsive_reports_ = 0;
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

  HRESULT on_web_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
    std::weak_ptr<WebView2Host> self = weak_from_this();
    deliver(args, [self](const std::string& json) {
      if (auto host = self.lock()) host->post_to_page(json);
    });
    return S_OK;
  }

  // A child frame, at any depth, came into being: its requests are heard and answered to it
  // alone, and the frames it holds are watched in turn where the runtime reports them.
  HRESULT on_frame_created(ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
    return watch_frame(args);
  }
  HRESULT on_child_frame_created(ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* args) {
    return watch_frame(args);
  }

  HRESULT watch_frame(ICoreWebView2FrameCreatedEventArgs* args) {
    ComPtr<ICoreWebView2Frame> frame;
    if (!args || closed_ || FAILED(args->get_Frame(&frame)) || !frame) return S_OK;
    auto watched = std::make_unique<WatchedFrame>();
    watched->frame = frame;
    auto destroyed = make_handler<ICoreWebView2FrameDestroyedEventHandler>(
        weak_from_this(), &WebView2Host::on_frame_destroyed);
    if (FAILED(frame->add_Destroyed(destroyed.Get(), &watched->destroyed_token))) return S_OK;
    watched->destroyed_added = true;
    // Runtimes before 1.0.1108 cannot exchange messages with a child frame, and report a
    // frame's navigations only through the web view's own event.
    if (SUCCEEDED(frame->QueryInterface(
            IID_ICoreWebView2Frame2, reinterpret_cast<void**>(watched->frame2.GetAddressOf())))) {
      if (on_message_) {
        auto received = make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
            weak_from_this(), &WebView2Host::on_frame_message);
        watched->message_added = SUCCEEDED(
            watched->frame2->add_WebMessageReceived(received.Get(), &watched->message_token));
      }
      // The web view's event for frames may not cover frames inside frames; each frame's own
      // does.
      auto starting = make_handler<ICoreWebView2FrameNavigationStartingEventHandler>(
          weak_from_this(), &WebView2Host::on_frame_navigation_starting);
      watched->navigation_added = SUCCEEDED(
          watched->frame2->add_NavigationStarting(starting.Get(), &watched->navigation_token));
    }
    // Runtimes before 1.0.3240 report only the top-level document's own frames.
    if (SUCCEEDED(frame->QueryInterface(
            IID_ICoreWebView2Frame7, reinterpret_cast<void**>(watched->frame7.GetAddressOf())))) {
      auto child = make_handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
          weak_from_this(), &WebView2Host::on_child_frame_created);
      watched->child_added =
          SUCCEEDED(watched->frame7->add_FrameCreated(child.Get(), &watched->child_token));
    }
    frames_.push_back(std::move(watched));
    return S_OK;
  }

  HRESULT on_frame_message(ICoreWebView2Frame* sender,
                           ICoreWebView2WebMessageReceivedEventArgs* args) {
    ComPtr<ICoreWebView2Frame2> frame;
    for (const auto& watched : frames_) {
      if (watched->frame.Get() == sender) frame = watched->frame2;
    }
    if (!frame) return S_OK;
    std::weak_ptr<WebView2Host> self = weak_from_this();
    deliver(args, [self, frame](const std::string& json) {
      auto host = self.lock();
      if (!host || host->closed_) return;
      // A frame that went away in the meantime hears nothing.
      BOOL gone = FALSE;
      if (SUCCEEDED(frame->IsDestroyed(&gone)) && gone) return;
      frame->PostWebMessageAsJson(widen(json).c_str());
    });
    return S_OK;
  }

  HRESULT on_frame_destroyed(ICoreWebView2Frame* sender, IUnknown*) {
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
      if ((*it)->frame.Get() == sender) {
        (*it)->unwatch();
        frames_.erase(it);
        break;
      }
    }
    return S_OK;
  }

  // Hands a request over the bridge to the core with the sender's address as the runtime
  // reports it; `post` takes the answer's envelope back to exactly the document that asked.
  // The key is looked at before anything else: a message without it costs the copy of its first
  // few characters, whatever its size, and one longer than any request is never read past them.
  void deliver(ICoreWebView2WebMessageReceivedEventArgs* args,
               std::function<void(const std::string&)> post) {
    if (!args || !on_message_) return;
    // The sender's address as the runtime reports it, never as the page claims it.
    CoTaskString source;
    if (FAILED(args->get_Source(source.put()))) return;
    CoTaskString posted;
    std::wstring_view message;
    std::optional<BridgeEnvelope> envelope;
    // Anything but a text is no request of the bridge script.
    if (SUCCEEDED(args->TryGetWebMessageAsString(posted.put())) && posted) {
      message = posted.view();
      envelope = read_bridge_envelope(message);
    }
    if (!envelope) {
      // The core drops it, with a warning line that shows nothing of it.
      on_message_(BridgeMessage{std::string_view(), std::nullopt, {}, true});
      return;
    }
    const std::wstring_view request = message.substr(envelope->request_start);
    const std::string head = narrow(request.substr(0, kRequestHeadBytes));
    // Each UTF-16 unit is at least one byte of UTF-8, so a longer text is too large to read.
    const bool oversize = request.size() > kMaxRequestBytes;
    const bool keyless = !request.starts_with(L"{\"key\":\"") || request.size() < kRequestHeadBytes;
    const std::string text = oversize || keyless ? head : narrow(request);
    auto reply = [post = std::move(post), id = envelope->id](std::string answer) {
      post(answer_envelope(id, answer));
    };
    on_message_(BridgeMessage{text, narrow(source.str()), std::move(reply), oversize || keyless});
  }

  HRESULT on_script_executed(HRESULT, LPCWSTR) { return S_OK; }

  // A navigation to something on this computer (a file:// address), of the top-level document
  // or of a frame, redirects included, is refused before the runtime gets to it: web content has
  // no business there, and the runtime would end the page's process for it.
  HRESULT on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    return refuse_local_navigation(args);
  }
  HRESULT on_frame_navigation_starting(ICoreWebView2Frame*,
                                       ICoreWebView2NavigationStartingEventArgs* args) {
    return refuse_local_navigation(args);
  }
  static HRESULT refuse_local_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    if (!args || FAILED(args->get_Uri(uri.put()))) return S_OK;
    if (!is_local_address(narrow(uri.view()))) return S_OK;
    // Only a debug line: a page can ask for this as often as it likes.
    log(LogLevel::kDebug, "refused a page's navigation to a local file");
    args->put_Cancel(TRUE);
    return S_OK;
  }

  // The runtime's own download handling stays (its bar and its folder); only a file path that
  // a hostile suggested name would take out of the folder, or that is no plain file name, is
  // replaced by the safe name in the folder.
  HRESULT on_download_starting(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    if (!args) return S_OK;
    CoTaskString proposed;
    if (FAILED(args->get_ResultFilePath(proposed.put()))) return S_OK;
    PWSTR folder = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder);
    CoTaskString downloads;
    *downloads.put() = folder;
    if (auto contained = contained_download_path(
            proposed.str(), SUCCEEDED(found) ? downloads.str() : std::wstring())) {
      if (contained->empty() || FAILED(args->put_ResultFilePath(contained->c_str()))) {
        log(LogLevel::kWarning,
            "download: the suggested name was not a plain file name; the download was cancelled");
        args->put_Cancel(TRUE);
      } else {
        log(LogLevel::kWarning,
            "download: the suggested name was not a plain file name; saving as " +
                narrow(*contained));
      }
    }
    return S_OK;
  }

  // A page whose process ended is restored; one whose process stopped responding is restored
  // when the runtime reports it a second time (it reports it again about every 15 seconds).
  HRESULT on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
    if (!args || closed_ || !window_) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        ::PostMessageW(window_, kPageFailedMessage, static_cast<WPARAM>(PageFailure::kExited), 0);
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        if (++unresponsive_reports_ >= 2) {
          unresponsive_reports_ = 0;
          ::PostMessageW(window_, kPageFailedMessage,
                         static_cast<WPARAM>(PageFailure::kUnresponsive), 0);
        }
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        ::PostMessageW(window_, kBrowserExitedMessage, 0, 0);
        break;
      default:
        // Failures of the GPU and utility processes recover by themselves.
        break;
    }
    return S_OK;
  }

  // The browser process ended and every runtime object with it: the environment and the
  // controller are made once more, on the page that was shown; a second ending is reported.
  void restart_browser() {
    if (closed_ || failed_) return;
    std::string uri = last_uri_.empty() ? narrow(start_uri_) : last_uri_;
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
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        weak_from_this(), &WebView2Host::on_environment_created);
    if (const HRESULT started = loader_.create_environment(folder_, handler.Get());
        FAILED(started)) {
      fail(Error{"cannot start the WebView2 Runtime: " + describe_hresult(started)});
    }
  }

  // Loads the failed page again, within the reload budget; past it, shows the program's notice
  // with its Try Again link instead.
  void restore_page(PageFailure failure) {
    if (!webview_ || closed_) return;
    std::string uri;
    CoTaskString source;
    if (SUCCEEDED(webview_->get_Source(source.put()))) uri = narrow(source.str());
    if (!is_page(uri)) uri = !last_uri_.empty() ? last_uri_ : narrow(start_uri_);
    const std::string cause(cause_of(failure));
    if (budget_.try_reload(ReloadBudget::Clock::now())) {
      log(LogLevel::kWarning, "the page " + cause + "; loading it again: " + uri);
      // Loading the address afresh rather than reloading: a page that was the answer to a form
      // is not sent again.
      webview_->Navigate(widen(uri).c_str());
      show_notice(reloaded_notice(failure));
      return;
    }
    log(LogLevel::kWarning,
        "the page " + cause + " again; it is not loaded again automatically: " + uri);
    notice_shown_ = true;
    hide_notice();
    webview_->NavigateToString(widen(failed_page_notice(failure, uri)).c_str());
  }

  // Shows `text` in a strip under the page for a few seconds; a newer notice replaces it.
  void show_notice(const std::wstring& text) {
    if (!window_) return;
    if (!notice_) {
      notice_.reset(::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 0,
                                      0, 0, 0, window_, nullptr, ::GetModuleHandleW(nullptr),
                                      nullptr));
      if (!notice_) return;
      ::SendMessageW(notice_.get(), WM_SETFONT,
                     reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
    ::SetWindowTextW(notice_.get(), text.c_str());
    ::SetTimer(window_, kNoticeTimer, kReloadedNoticeMilliseconds, nullptr);
    fit_to_window();
  }

  // Takes the notice away, and gives its strip back to the page.
  void hide_notice() {
    if (!notice_) return;
    if (window_) ::KillTimer(window_, kNoticeTimer);
    notice_.reset();
    fit_to_window();
  }

  // The web view is gone for good (its browser process ended twice, or it could not be made
  // again): the user is told, once, and the window stays until they close it.
  void report_lost_web_view(const std::string& why) {
    if (lost_) return;
    lost_ = true;
    log(LogLevel::kError, why);
    hide_notice();
    detach();
    ::MessageBoxW(window_, kWebViewLost, title_.c_str(), MB_OK | MB_ICONERROR);
  }

  // Every permission request is answered by the program: the kinds the runtime may ask about
  // keep its question, the rest are denied; no answer outlives the run.
  HRESULT on_permission(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    if (!args) return S_OK;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (FAILED(args->get_PermissionKind(&kind)) || !runtime_may_ask(kind)) {
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    }
    // Older runtimes offer no such switch; there the runtime's question decides what it keeps.
    ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                       reinterpret_cast<void**>(args3.GetAddressOf())))) {
      args3->put_SavesInProfile(FALSE);
    }
    return S_OK;
  }

  // Nothing ever opens outside the window: a request for a new window is marked handled, with
  // no window given, which refuses it.
  HRESULT on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (args) args->put_Handled(TRUE);
    return S_OK;
  }

  // Every request for the application origin, from any frame, is the program's to answer, so
  // none of them reaches the network. Runtimes before 1.0.2365 have no filter for every frame;
  // there the plain filter covers the top-level document and the frames of its own origin.
  Result<void> serve_app_origin() {
    const std::wstring filter(kAppOriginFilter);
    ComPtr<ICoreWebView2_22> webview22;
    HRESULT added = E_NOINTERFACE;
    if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_22,
                                           reinterpret_cast<void**>(webview22.GetAddressOf())))) {
      added = webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    } else {
      added = webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    if (FAILED(added)) {
      return Error{"cannot serve the application origin: " + describe_hresult(added)};
    }
    auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        weak_from_this(), &WebView2Host::on_resource_requested);
    if (const HRESULT watched = webview_->add_WebResourceRequested(handler.Get(), &resource_token_);
        FAILED(watched)) {
      return Error{"cannot serve the application origin: " + describe_hresult(watched)};
    }
    resource_added_ = true;
    return Result<void>::success();
  }

  // Who asked, as far as the request tells: its Origin and Referer headers, and whether the
  // runtime loads it as a document (a navigation of a window or frame).
  static AppOriginRequester requester_of(ICoreWebView2WebResourceRequest* request,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    AppOriginRequester requester;
    requester.navigation = context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    if (FAILED(request->get_Headers(&headers)) || !headers) return requester;
    auto header = [&headers](const wchar_t* name) -> std::optional<std::string> {
      BOOL present = FALSE;
      CoTaskString value;
      if (FAILED(headers->Contains(name, &present)) || !present ||
          FAILED(headers->GetHeader(name, value.put())) || !value) {
        return std::nullopt;
      }
      return narrow(value.str());
    };
    requester.origin = header(L"Origin");
    requester.referer = header(L"Referer");
    return requester;
  }

  // Answers a request for the application origin from the asset table; the stream holds every
  // byte before the handler returns, since the runtime reads it on a thread of its own.
  HRESULT on_resource_requested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!args || !environment_ || closed_) return S_OK;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(uri.put()))) {
      return S_OK;
    }
    const std::string address = narrow(uri.str());
    // The filter is wider than the origin only if the runtime matched loosely; leave the rest.
    if (!is_app_origin_uri(address)) return S_OK;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
    args->get_ResourceContext(&context);
    const AppOriginReply reply =
        answer_app_origin(assets_, address, requester_of(request.Get(), context),
                          [](LogLevel level, std::string_view message) { log(level, message); });
    if (reply.status == 403) {
      // A few lines, then a count now and then: a page may probe as often as it likes.
      for (const std::string& line :
           refused_reads_.note("application origin: refused a read from another origin",
                               LogThrottle::Clock::now())) {
        log(LogLevel::kWarning, line);
      }
    }
    ComPtr<IStream> stream;
    stream.Attach(::SHCreateMemStream(reply.body.data(), static_cast<UINT>(reply.body.size())));
    std::wstring headers = L"Cache-Control: no-store";
    if (!reply.media_type.empty()) headers += L"\r\nContent-Type: " + widen(reply.media_type);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!stream ||
        FAILED(environment_->CreateWebResourceResponse(
            stream.Get(), reply.status, widen(reply.reason).c_str(), headers.c_str(), &response))) {
      // Still nothing for the network: an empty refusal.
      if (FAILED(environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error",
                                                         L"", &response))) {
        return S_OK;
      }
    }
    args->put_Response(response.Get());
    return S_OK;
  }

  Result<void> apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (const HRESULT got = webview_->get_Settings(&settings); FAILED(got) || !settings) {
      return Error{"cannot reach the web view's settings: " + describe_hresult(got)};
    }
    HRESULT applied = settings->put_IsZoomControlEnabled(settings_.zoom_control ? TRUE : FALSE);
    if (SUCCEEDED(applied)) {
      applied = settings->put_AreDevToolsEnabled(settings_.dev_tools ? TRUE : FALSE);
    }
    if (SUCCEEDED(applied) && settings_.scripts_disabled) {
      applied = settings->put_IsScriptEnabled(FALSE);
    }
    if (SUCCEEDED(applied) && settings_.user_agent) {
      ComPtr<ICoreWebView2Settings2> settings2;
      applied = settings->QueryInterface(IID_ICoreWebView2Settings2,
                                         reinterpret_cast<void**>(settings2.GetAddressOf()));
      if (SUCCEEDED(applied))
        applied = settings2->put_UserAgent(widen(*settings_.user_agent).c_str());
    }
    if (FAILED(applied)) {
      return Error{"cannot set up the web view's settings: " + describe_hresult(applied)};
    }
    if (settings_.host_takes_file_drops) {
      // Files dropped on the window do not reach the page. Runtimes older than 1.0.1185 offer no
      // switch, and there the page keeps its drops.
      ComPtr<ICoreWebView2Controller4> controller4;
      if (SUCCEEDED(
              controller_->QueryInterface(IID_ICoreWebView2Controller4,
                                          reinterpret_cast<void**>(controller4.GetAddressOf())))) {
        controller4->put_AllowExternalDrop(FALSE);
      }
    }
    return Result<void>::success();
  }

  Result<void> watch_events() {
    auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        weak_from_this(), &WebView2Host::on_navigation_completed);
    if (const HRESULT added =
            webview_->add_NavigationCompleted(completed.Get(), &navigation_completed_token_);
        FAILED(added)) {
      return Error{"cannot watch the web view's navigations: " + describe_hresult(added)};
    }
    navigation_completed_added_ = true;
    auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        weak_from_this(), &WebView2Host::on_new_window);
    if (const HRESULT added =
            webview_->add_NewWindowRequested(new_window.Get(), &new_window_token_);
        FAILED(added)) {
      return Error{"cannot watch the pages' requests for new windows: " + describe_hresult(added)};
    }
    new_window_added_ = true;
    auto permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
        weak_from_this(), &WebView2Host::on_permission);
    if (const HRESULT added =
            webview_->add_PermissionRequested(permission.Get(), &permission_token_);
        FAILED(added)) {
      return Error{"cannot answer the pages' permission requests: " + describe_hresult(added)};
    }
    permission_added_ = true;
    auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        weak_from_this(), &WebView2Host::on_process_failed);
    if (const HRESULT added = webview_->add_ProcessFailed(failed.Get(), &process_failed_token_);
        FAILED(added)) {
      return Error{"cannot watch the web view's processes: " + describe_hresult(added)};
    }
    process_failed_added_ = true;
    // Every navigation, of the top-level document and of any frame in it, is looked at before it
    // starts.
    auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        weak_from_this(), &WebView2Host::on_navigation_starting);
    if (const HRESULT added =
            webview_->add_NavigationStarting(starting.Get(), &navigation_starting_token_);
        FAILED(added)) {
      return Error{"cannot watch the web view's navigations: " + describe_hresult(added)};
    }
    navigation_starting_added_ = true;
    if (const HRESULT added = webview_->add_FrameNavigationStarting(
            starting.Get(), &frame_navigation_starting_token_);
        FAILED(added)) {
      return Error{"cannot watch the frames' navigations: " + describe_hresult(added)};
    }
    frame_navigation_starting_added_ = true;
    // Runtimes before 1.0.902 report no frames; there only the top-level document is heard.
    if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_4,
                                           reinterpret_cast<void**>(webview4_.GetAddressOf())))) {
      auto created = make_handler<ICoreWebView2FrameCreatedEventHandler>(
          weak_from_this(), &WebView2Host::on_frame_created);
      if (const HRESULT added = webview4_->add_FrameCreated(created.Get(), &frame_created_token_);
          FAILED(added)) {
        return Error{"cannot watch the page's frames: " + describe_hresult(added)};
      }
      frame_created_added_ = true;
      auto download = make_handler<ICoreWebView2DownloadStartingEventHandler>(
          weak_from_this(), &WebView2Host::on_download_starting);
      if (const HRESULT added = webview4_->add_DownloadStarting(download.Get(), &download_token_);
          FAILED(added)) {
        return Error{"cannot watch the page's downloads: " + describe_hresult(added)};
      }
      download_added_ = true;
    }
    if (auto served = serve_app_origin(); !served) return served.error();
    if (on_message_) {
      auto received = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          weak_from_this(), &WebView2Host::on_web_message);
      if (const HRESULT added = webview_->add_WebMessageReceived(received.Get(), &message_token_);
          FAILED(added)) {
        return Error{"cannot hear the pages' messages: " + describe_hresult(added)};
      }
      message_added_ = true;
    }
    return Result<void>::success();
  }

  HRESULT navigate_to_start() {
    const std::wstring uri = restore_uri_.empty() ? start_uri_ : widen(restore_uri_);
    if (const HRESULT started = webview_->Navigate(uri.c_str()); FAILED(started)) {
      return fail(Error{"cannot load the start address: " + describe_hresult(started)});
    }
    return S_OK;
  }

  Result<void> execute(const std::string& script) {
    auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        weak_from_this(), &WebView2Host::on_script_executed);
    if (const HRESULT asked = webview_->ExecuteScript(widen(script).c_str(), handler.Get());
        FAILED(asked)) {
      return Error{"the web view refused the script: " + describe_hresult(asked)};
    }
    return Result<void>::success();
  }

  void post_to_page(const std::string& json) {
    if (!webview_ || closed_) return;
    webview_->PostWebMessageAsJson(widen(json).c_str());
  }

  void move_focus_into_page() {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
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

  // Ends the web view before its window goes: the handlers first, then the controller.
  void close() {
    if (closed_) return;
    closed_ = true;
    pending_scripts_.clear();
    hide_notice();
    detach();
  }

  // Lets go of the runtime's objects: the handlers first, then the controller.
  void detach() {
    if (webview_) {
      if (navigation_completed_added_) {
        webview_->remove_NavigationCompleted(navigation_completed_token_);
      }
      if (message_added_) webview_->remove_WebMessageReceived(message_token_);
      if (new_window_added_) webview_->remove_NewWindowRequested(new_window_token_);
      if (permission_added_) webview_->remove_PermissionRequested(permission_token_);
      if (resource_added_) webview_->remove_WebResourceRequested(resource_token_);
      if (process_failed_added_) webview_->remove_ProcessFailed(process_failed_token_);
      if (navigation_starting_added_) {
        webview_->remove_NavigationStarting(navigation_starting_token_);
      }
      if (frame_navigation_starting_added_) {
        webview_->remove_FrameNavigationStarting(frame_navigation_starting_token_);
      }
      if (frame_created_added_) webview4_->remove_FrameCreated(frame_created_token_);
      if (download_added_) webview4_->remove_DownloadStarting(download_token_);
    }
    for (auto& frame : frames_) frame->unwatch();
    frames_.clear();
    webview4_.Reset();
    navigation_completed_added_ = message_added_ = new_window_added_ = permission_added_ = false;
    resource_added_ = process_failed_added_ = frame_created_added_ = false;
    download_added_ = navigation_starting_added_ = frame_navigation_starting_added_ = false;
    if (controller_) controller_->Close();
    webview_.Reset();
    controller_.Reset();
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
        if (wparam != kNoticeTimer) break;
        self->hide_notice();
        return 0;
      case kPageFailedMessage:
        self->restore_page(static_cast<PageFailure>(wparam));
        return 0;
      case WM_CLOSE:
        // The window is about to be destroyed (unless it cannot be closed at all).
        if (self->closable_) self->close();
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
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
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

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  EventRegistrationToken navigation_completed_token_{};
  EventRegistrationToken message_token_{};
  bool navigation_completed_added_ = false;
  bool message_added_ = false;
  EventRegistrationToken new_window_token_{};
  bool new_window_added_ = false;
  EventRegistrationToken permission_token_{};
  bool permission_added_ = false;
  EventRegistrationToken resource_token_{};
  bool resource_added_ = false;
  EventRegistrationToken process_failed_token_{};
  bool process_failed_added_ = false;
  EventRegistrationToken navigation_starting_token_{};
  bool navigation_starting_added_ = false;
  EventRegistrationToken frame_navigation_starting_token_{};
  bool frame_navigation_starting_added_ = false;

  ComPtr<ICoreWebView2_4> webview4_;
  EventRegistrationToken frame_created_token_{};
  bool frame_created_added_ = false;
  std::vector<std::unique_ptr<WatchedFrame>> frames_;
  EventRegistrationToken download_token_{};
  bool download_added_ = false;

  ReloadBudget budget_{kMaxReloads, kReloadWindow};
  LogThrottle refused_reads_{"application origin"};
  std::string last_uri_;
  int unresponsive_reports_ = 0;
  bool notice_shown_ = false;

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
  // The notice about a page that was loaded again, while it shows.
  WindowHandle notice_;
  const Dpi dpi_;
  bool closed_ = false;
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
