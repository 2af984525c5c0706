#include "close_guard.h"

#include <utility>

#include "close_requests.h"
#include "host/log.h"

namespace host::gtk {
namespace {

// How long a page may take to say whether it can be left, before the window closes without it.
// A question the page puts to the user stops the wait: then the user decides.
constexpr guint kAnswerSeconds = 5;

}  // namespace

CloseGuard::CloseGuard(GtkWindow* window, WebKitWebView* view, ScriptDialogs& dialogs)
    : window_(window),
      view_(view),
      delete_(connect(window, "delete-event", &CloseGuard::on_delete, this)),
      close_(connect(view, "close", &CloseGuard::on_view_close, this)) {
  dialogs.on_leave_question([this](LeaveQuestion question) { on_leave_question(question); });
}

CloseGuard::~CloseGuard() {
  delete_.disconnect();
  close_.disconnect();
  stop_waiting();
  if (close_source_) g_source_remove(close_source_);
}

gboolean CloseGuard::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  // A close request that came while the window's own dialogs held it closes at once: the page
  // may be the one opening dialog after dialog, and it is not asked.
  if (take_close_over_dialogs(guard->window_)) {
    host::log(LogLevel::kInfo, "closing the window over its dialogs without asking the page");
    guard->state_ = State::kClosing;
    guard->stop_waiting();
    return FALSE;
  }
  switch (guard->state_) {
    case State::kOpen:
      // The page is asked first; its "close" ends the window once it agrees.
      guard->state_ = State::kAsking;
      guard->wait_for_answer();
      webkit_web_view_try_close(guard->view_);
      return TRUE;
    case State::kAsking:
      host::log(LogLevel::kInfo, "asked again to close the window; closing it");
      guard->state_ = State::kClosing;
      guard->stop_waiting();
      return FALSE;
    case State::kClosing:
      return FALSE;
  }
  return FALSE;
}

void CloseGuard::on_view_close(WebKitWebView*, gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  // Only a close the user asked for ends the window: a page's own window.close() does not.
  if (guard->state_ != State::kAsking) return;
  guard->close_soon();
}

void CloseGuard::on_leave_question(LeaveQuestion question) {
  if (state_ != State::kAsking) return;
  switch (question) {
    case LeaveQuestion::kShown:
      stop_waiting();
      break;
    case LeaveQuestion::kStay:
      state_ = State::kOpen;
      break;
    case LeaveQuestion::kLeave:
      // The page unloads now; one that stops there still does not keep the window.
      wait_for_answer();
      break;
  }
}

void CloseGuard::wait_for_answer() {
  stop_waiting();
  answer_timer_ = g_timeout_add_seconds(kAnswerSeconds, &CloseGuard::on_no_answer, this);
}

void CloseGuard::stop_waiting() {
  if (answer_timer_) g_source_remove(std::exchange(answer_timer_, 0));
}

gboolean CloseGuard::on_no_answer(gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  guard->answer_timer_ = 0;
  host::log(LogLevel::kInfo, "the page did not answer whether it may be closed; closing it");
  guard->close_soon();
  return G_SOURCE_REMOVE;
}

void CloseGuard::close_soon() {
  state_ = State::kClosing;
  stop_waiting();
  if (!close_source_) close_source_ = g_idle_add(&CloseGuard::on_close_now, this);
}

gboolean CloseGuard::on_close_now(gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  guard->close_source_ = 0;
  // Destroying the window ends the guard with it: nothing of it is touched afterwards.
  gtk_widget_destroy(GTK_WIDGET(guard->window_));
  return G_SOURCE_REMOVE;
}

}  // namespace host::gtk
