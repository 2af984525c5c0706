#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "script_dialogs.h"

namespace host::gtk {

// Asks the page before its window closes, as a reload does: a page with unsaved changes gets to
// ask the user whether to leave, and the window only closes once the page agrees or the user
// chose to leave. A page can never keep the window open: a second close request closes it
// whatever the page is doing, and so does a page that gives no answer in time. Ending the
// program otherwise (a stop signal, a logout) does not come through here and ends at once.
class CloseGuard {
 public:
  // Guards the closing of `window`, which shows `view` and its `dialogs`; all must outlive it.
  CloseGuard(GtkWindow* window, WebKitWebView* view, ScriptDialogs& dialogs);
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

 private:
  enum class State { kOpen, kAsking, kClosing };

  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_no_answer(gpointer self);
  static gboolean on_close_now(gpointer self);
  void on_leave_question(LeaveQuestion question);
  void wait_for_answer();
  void stop_waiting();
  // Closes the window from the main loop, outside the signal that decided it.
  void close_soon();

  GtkWindow* window_;
  WebKitWebView* view_;
  State state_ = State::kOpen;
  guint answer_timer_ = 0;
  guint close_source_ = 0;
  SignalConnection delete_;
  SignalConnection close_;
};

}  // namespace host::gtk
