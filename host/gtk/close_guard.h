#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "host/close_question.h"
#include "script_dialogs.h"

namespace host::gtk {

// Carries out, for one window, the question asked before it closes (see CloseQuestion): the page
// is asked through the view's "close", which it sends once it agrees to be left.
class CloseGuard : private CloseQuestionOrders {
 public:
  // Guards the closing of `window`, which shows `view` and its `dialogs`; all must outlive it.
  CloseGuard(GtkWindow* window, WebKitWebView* view, ScriptDialogs& dialogs);
  ~CloseGuard() override;
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_no_answer(gpointer self);
  static gboolean on_close_now(gpointer self);

  bool ask_page() override;
  void start_answer_timer(std::chrono::milliseconds time) override;
  void stop_answer_timer() override;
  void refuse_dialogs() override;
  // Closes the window from the main loop, outside the signal that decided it.
  void close_soon() override;

  GtkWindow* window_;
  WebKitWebView* view_;
  CloseQuestion question_{*this};
  guint answer_timer_ = 0;
  guint close_source_ = 0;
  SignalConnection delete_;
  SignalConnection close_;
};

}  // namespace host::gtk
