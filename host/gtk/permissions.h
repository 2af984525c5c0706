#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "host/permission.h"
#include "notice_area.h"

namespace host::gtk {

// Answers what the pages of one web view ask permission for. While a question is open, further
// requests of the page are refused, and so are its requests to print: a page cannot pile up
// dialogs. A question cannot be answered Allow by input meant for the page: its Allow does
// nothing for a moment after it shows, a moment that starts again with every key or button
// pressed in it (a held key repeats), and keyboard focus never lands on Allow, so no key sequence
// that began in the page reaches it; Alt+A or a click chooses it. Each request is put to the user
// in a modal question naming the origin of the page shown in the window (the top-level one,
// whatever frame asks) and what it asks for; it is refused unless the user allows it, and the
// answer is kept only when the user asks for that, for this run only (never one about reading the
// clipboard, which the engine lets a frame of any site ask for unnamed). Kinds the program does not
// ask about are refused. Full screen, which the engine only grants to a user's click or key, is
// allowed with a notice saying how to leave it.
class PermissionPrompts {
 public:
  // Answers the requests of `view`, asking in questions over `window` and telling of full screen
  // in `notices`; all three must outlive the prompts.
  PermissionPrompts(GtkWindow* window, WebKitWebView* view, NoticeArea& notices);
  // Refuses whatever is still waiting for an answer and closes an open question.
  ~PermissionPrompts();
  PermissionPrompts(const PermissionPrompts&) = delete;
  PermissionPrompts& operator=(const PermissionPrompts&) = delete;

 private:
  struct Question {
    GObjectPtr<WebKitPermissionRequest> request;
    std::string origin;
    PermissionKind kind;
  };

  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  static gboolean on_enter_fullscreen(WebKitWebView* view, gpointer self);
  static gboolean on_leave_fullscreen(WebKitWebView* view, gpointer self);
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  static gboolean on_dialog_input(GtkWidget* dialog, GdkEvent* event, gpointer self);
  static gboolean on_inert_over(gpointer self);
  static void on_dialog_response(GtkDialog* dialog, int response, gpointer self);

  void ask_next();
  // (Re)starts the time for which the open question's Allow does nothing.
  void hold_inert();
  void close_dialog();
  // Whether the user asked to keep an answer for the rest of the run.
  enum class Keep { kOnce, kForRun };
  void answer(PermissionAnswer answer, Keep keep);

  GtkWindow* window_;
  WebKitWebView* view_;
  NoticeArea& notices_;
  PermissionMemory memory_;
  std::deque<Question> questions_;
  GtkWidget* dialog_ = nullptr;    // The open question, if any; cleared when it is destroyed.
  GtkWidget* remember_ = nullptr;  // Its "remember" check button.
  GObjectPtr<GtkWidget> fullscreen_notice_;
  std::vector<SignalConnection> connections_;
  SignalConnection dialog_response_;  // To the open question, if any.
  SignalConnection dialog_key_;       // Input into the open question while it is inert.
  SignalConnection dialog_button_;
  SignalConnection dialog_map_;
  guint inert_timer_ = 0;  // Runs while the open question's Allow does nothing.
};

}  // namespace host::gtk
