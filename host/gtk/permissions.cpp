#include "permissions.h"

#include <optional>
#include <string_view>
#include <utility>

#include "host/log.h"

namespace host::gtk {
namespace {

constexpr const char* kDialogTitle = "Allow access?";
constexpr guint kFullscreenNoticeSeconds = 5;
// How long a question's Allow does nothing after the question shows on the screen, and after
// the last key or button pressed in it: longer than a double-click or a burst of typing takes.
constexpr guint kInertMilliseconds = 1000;

// An origin as the user reads it ("https://portal.example"); empty for one without a name.
std::string origin_text(WebKitSecurityOrigin* origin) {
  g_autofree char* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  if (!text || std::string_view(text) == "null") return {};
  return text;
}

// The origin of the page at `uri`.
std::string origin_of(const char* uri) {
  if (!uri) return {};
  g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(uri);
  return origin_text(origin);
}

// What `request` asks for, or nothing for a kind that is refused without asking.
std::optional<PermissionKind> kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::kLocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::kNotifications;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::kScreen;
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return PermissionKind::kCameraAndMicrophone;
    if (video) return PermissionKind::kCamera;
    if (audio) return PermissionKind::kMicrophone;
    return std::nullopt;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::kClipboardRead;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::kPointerLock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    return PermissionKind::kProtectedMedia;
  }
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    return PermissionKind::kCrossSiteData;
  }
  // Listing devices without a camera or microphone grant, installing media plug-ins and any
  // kind added later are refused.
  return std::nullopt;
}

// Whether an answer about `kind` may be kept for the site the question names. The engine does not
// say which frame asks to read the clipboard, and it lets a frame of any site ask, with or without
// the page's leave: the question can only name the page in the window, so an answer kept for it
// would be handed on to whatever frame of another site asks next. Each reading is asked about.
// The engine itself refuses the other kinds to frames of other sites that the page did not
// delegate them to, and notifications to every frame of another site.
bool keeps_answers(PermissionKind kind) { return kind != PermissionKind::kClipboardRead; }

void settle(WebKitPermissionRequest* request, PermissionAnswer answer) {
  if (answer == PermissionAnswer::kAllow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

}  // namespace

PermissionPrompts::PermissionPrompts(GtkWindow* window, WebKitWebView* view, NoticeArea& notices)
    : window_(window), view_(view), notices_(notices) {
  connections_.push_back(connect(view, "permission-request", &on_request, this));
  connections_.push_back(connect(view, "query-permission-state", &on_query, this));
  connections_.push_back(connect(view, "enter-fullscreen", &on_enter_fullscreen, this));
  connections_.push_back(connect(view, "leave-fullscreen", &on_leave_fullscreen, this));
  connections_.push_back(connect(view, "print", &on_print, this));
}

PermissionPrompts::~PermissionPrompts() {
  connections_.clear();
  // Whatever is still waiting for an answer is refused.
  for (auto& question : questions_) settle(question.request.get(), PermissionAnswer::kDeny);
  close_dialog();
}

void PermissionPrompts::close_dialog() {
  remember_ = nullptr;
  if (inert_timer_) g_source_remove(std::exchange(inert_timer_, 0));
  dialog_response_.disconnect();
  dialog_key_.disconnect();
  dialog_button_.disconnect();
  dialog_map_.disconnect();
  if (GtkWidget* dialog = std::exchange(dialog_, nullptr)) {
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog_));
    gtk_widget_destroy(dialog);
  }
}

gboolean PermissionPrompts::on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                       gpointer self) {
  auto* prompts = static_cast<PermissionPrompts*>(self);
  auto kind = kind_of(request);
  if (!kind) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  std::string origin;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
        WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
    origin = domain ? domain : "";
  } else {
    origin = origin_of(webkit_web_view_get_uri(view));
  }
  if (auto kept = prompts->memory_.recall(origin, *kind)) {
    settle(request, *kept);
    return TRUE;
  }
  if (prompts->dialog_) {
    // One question at a time: a page that asks again and again (or from many frames) while
    // one is open is refused, rather than lining up question after question.
    log(LogLevel::kInfo, "refused a permission request made while a question is open");
    webkit_permission_request_deny(request);
    return TRUE;
  }
  prompts->questions_.push_back(
      Question{GObjectPtr<WebKitPermissionRequest>::retain(request), origin, *kind});
  if (!prompts->dialog_) prompts->ask_next();
  return TRUE;
}

void PermissionPrompts::ask_next() {
  // Questions whose answer the user asked to keep while they waited are settled silently.
  while (!questions_.empty()) {
    Question& next = questions_.front();
    auto kept = memory_.recall(next.origin, next.kind);
    if (!kept) break;
    settle(next.request.get(), *kept);
    questions_.pop_front();
  }
  if (questions_.empty()) return;
  const Question& question = questions_.front();

  dialog_ = gtk_message_dialog_new(
      window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      permission_question(question.origin, question.kind).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), kDialogTitle);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog_),
      keeps_answers(question.kind)
          ? "Allow it only if you trust this site."
          : "The page or a frame of another site in it may be asking. Allow it only if you "
            "trust both; the answer is for this one request.");
  gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Deny", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Allow", GTK_RESPONSE_ACCEPT);
  // Enter refuses, like Escape and closing the question: only a deliberate choice allows.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT);
  if (keeps_answers(question.kind)) {
    remember_ = gtk_check_button_new_with_mnemonic("_Remember this answer until KorVane closes");
    gtk_container_add(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog_))), remember_);
  }
  // The question goes with its window, should that close first.
  g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  dialog_response_ = connect(dialog_, "response", &on_dialog_response, this);
  // Keys pressed for the page go on into the question; focus never reaches Allow, and Allow
  // does nothing until the question has been left alone for a moment.
  gtk_widget_set_can_focus(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT), FALSE);
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT, FALSE);
  dialog_key_ = connect(dialog_, "key-press-event", &on_dialog_input, this);
  dialog_button_ = connect(dialog_, "button-press-event", &on_dialog_input, this);
  // The moment counts from when the question is on the screen, however long showing it takes.
  dialog_map_ = connect(dialog_, "map-event", &on_dialog_input, this);
  hold_inert();
  gtk_widget_show_all(dialog_);
  gtk_widget_grab_focus(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT));
}

void PermissionPrompts::hold_inert() {
  if (inert_timer_) g_source_remove(inert_timer_);
  inert_timer_ = g_timeout_add(kInertMilliseconds, &on_inert_over, this);
}

gboolean PermissionPrompts::on_dialog_input(GtkWidget*, GdkEvent*, gpointer self) {
  auto* prompts = static_cast<PermissionPrompts*>(self);
  if (prompts->inert_timer_) prompts->hold_inert();
  return FALSE;
}

gboolean PermissionPrompts::on_inert_over(gpointer self) {
  auto* prompts = static_cast<PermissionPrompts*>(self);
  prompts->inert_timer_ = 0;
  if (prompts->dialog_) {
    gtk_dialog_set_response_sensitive(GTK_DIALOG(prompts->dialog_), GTK_RESPONSE_ACCEPT, TRUE);
    log(LogLevel::kDebug, "the permission question takes answers");
  }
  return G_SOURCE_REMOVE;
}

void PermissionPrompts::on_dialog_response(GtkDialog*, int response, gpointer self) {
  auto* prompts = static_cast<PermissionPrompts*>(self);
  const Keep keep =
      prompts->remember_ && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(prompts->remember_))
          ? Keep::kForRun
          : Keep::kOnce;
  prompts->answer(
      response == GTK_RESPONSE_ACCEPT ? PermissionAnswer::kAllow : PermissionAnswer::kDeny, keep);
}

void PermissionPrompts::answer(PermissionAnswer answer, Keep keep) {
  close_dialog();
  if (questions_.empty()) return;
  Question question = std::move(questions_.front());
  questions_.pop_front();
  if (keep == Keep::kForRun && keeps_answers(question.kind)) {
    memory_.remember(question.origin, question.kind, answer);
  }
  settle(question.request.get(), answer);
  ask_next();
}

gboolean PermissionPrompts::on_query(WebKitWebView* view, WebKitPermissionStateQuery* query,
                                     gpointer self) {
  auto* prompts = static_cast<PermissionPrompts*>(self);
  auto kind = permission_kind_for_query(webkit_permission_state_query_get_name(query));
  if (!kind) return FALSE;
  // Answers are kept by the origin of the page shown in the window, the one the question named,
  // whichever of its frames asks; a frame of another origin is told only what was kept for the
  // page around it.
  std::string origin = origin_of(webkit_web_view_get_uri(view));
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_PROMPT;
  if (auto kept = prompts->memory_.recall(origin, *kind)) {
    state = *kept == PermissionAnswer::kAllow ? WEBKIT_PERMISSION_STATE_GRANTED
                                              : WEBKIT_PERMISSION_STATE_DENIED;
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

gboolean PermissionPrompts::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
  if (!static_cast<PermissionPrompts*>(self)->dialog_) return FALSE;
  log(LogLevel::kInfo, "refused to print while a permission question is open");
  return TRUE;
}

gboolean PermissionPrompts::on_enter_fullscreen(WebKitWebView*, gpointer self) {
  auto* prompts = static_cast<PermissionPrompts*>(self);
  if (prompts->fullscreen_notice_) close_notice(prompts->fullscreen_notice_.get());
  GtkWidget* notice = make_notice(GTK_MESSAGE_INFO, "Full screen. Press Esc to leave it.");
  prompts->fullscreen_notice_ = GObjectPtr<GtkWidget>::retain(notice);
  prompts->notices_.add(notice);
  close_notice_later(notice, kFullscreenNoticeSeconds);
  return FALSE;
}

gboolean PermissionPrompts::on_leave_fullscreen(WebKitWebView*, gpointer self) {
  auto* prompts = static_cast<PermissionPrompts*>(self);
  if (prompts->fullscreen_notice_) close_notice(prompts->fullscreen_notice_.get());
  prompts->fullscreen_notice_.reset();
  return FALSE;
}

}  // namespace host::gtk
