#include "close_guard.h"

#include <chrono>
#include <utility>

#include "close_requests.h"

namespace host::gtk {

CloseGuard::CloseGuard(GtkWindow* window, WebKitWebView* view, ScriptDialogs& dialogs)
    : window_(window),
      view_(view),
      delete_(connect(window, "delete-event", &CloseGuard::on_delete, this)),
      close_(connect(view, "close", &CloseGuard::on_view_close, this)) {
  dialogs.on_leave_question([this](LeaveQuestion question) { question_.leave_question(question); });
}

CloseGuard::~CloseGuard() {
  delete_.disconnect();
  close_.disconnect();
  stop_answer_timer();
  if (close_source_) g_source_remove(close_source_);
}

gboolean CloseGuard::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  // A close request that came while the window's own dialogs held it (they were closed for it)
  // counts as one over open dialogs.
  auto dialogs = take_close_over_dialogs(guard->window_) ? DialogsOpen::kYes : DialogsOpen::kNo;
  // A page is always there to be asked: its "close" ends the window once it agrees.
  return guard->question_.close_requested(dialogs, PageToAsk::kYes) == CloseDecision::kWait;
}

void CloseGuard::on_view_close(WebKitWebView*, gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  // A page's own window.close() outside a question is ignored.
  static_cast<void>(guard->question_.page_agreed());
}

bool CloseGuard::ask_page() {
  webkit_web_view_try_close(view_);
  return true;
}

void CloseGuard::start_answer_timer(std::chrono::milliseconds time) {
  stop_answer_timer();
  // A timer in whole seconds lets the main loop wake up together with its other such timers.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  answer_timer_ =
      g_timeout_add_seconds(static_cast<guint>(seconds), &CloseGuard::on_no_answer, this);
}

void CloseGuard::stop_answer_timer() {
  if (answer_timer_) g_source_remove(std::exchange(answer_timer_, 0));
}

void CloseGuard::refuse_dialogs() {
  // Nothing to do: the toolkit closes the window's own dialogs for a close request that they
  // held, and the page's questions end with the window.
}

gboolean CloseGuard::on_no_answer(gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  guard->answer_timer_ = 0;
  guard->question_.answer_timed_out();
  return G_SOURCE_REMOVE;
}

void CloseGuard::close_soon() {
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
