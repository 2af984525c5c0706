#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "gobject_ptr.h"
#include "host/close_question.h"

namespace host::gtk {

// The page's script dialogs (alert, confirm, prompt, and the question before leaving a page that
// has unsaved changes) as dialogs of the window: each names the site that shows it the way a
// browser does ("portal.example.com says"), stays above the window, and keeps the page from
// input while it is open. A close request to the window still reaches it meanwhile, so a page
// can never keep the window open with a dialog.
class ScriptDialogs {
 public:
  ScriptDialogs(GtkWindow* window, WebKitWebView* view);
  // An open dialog is answered as if cancelled.
  ~ScriptDialogs();
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  // Calls `handler` when the question about leaving the page is shown and when it is answered.
  void on_leave_question(std::function<void(LeaveQuestion)> handler) {
    leave_handler_ = std::move(handler);
  }

 private:
  // A script dialog that the engine waits for until it is closed.
  class Pending {
   public:
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { reset(); }
    WebKitScriptDialog* get() const { return dialog_; }
    // Holds `dialog`, whose answer the engine waits for.
    void hold(WebKitScriptDialog* dialog) {
      reset();
      dialog_ = webkit_script_dialog_ref(dialog);
    }
    // Lets the engine go on with the answer given so far.
    void reset() {
      if (auto* dialog = std::exchange(dialog_, nullptr)) {
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      }
    }

   private:
    WebKitScriptDialog* dialog_ = nullptr;
  };

  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void on_response(GtkDialog* dialog, int response, gpointer self);
  static gboolean on_window_key(GtkWidget* window, GdkEvent* event, gpointer self);
  void show(WebKitScriptDialog* dialog);
  void answer(int response);
  enum class Page { kShown, kGone };
  // Closes the open dialog; a page still shown gets its input back.
  void close_dialog(Page page);

  GtkWindow* window_;
  WebKitWebView* view_;
  // The dialogs' own window group: a dialog's hold on input then covers only the page, not
  // the window's close requests.
  GObjectPtr<GtkWindowGroup> group_;
  Pending pending_;
  GtkWidget* dialog_ = nullptr;  // The open dialog, if any; cleared when it is destroyed.
  GtkWidget* entry_ = nullptr;   // The text field of a prompt.
  SignalConnection response_;
  SignalConnection script_dialog_;
  SignalConnection key_press_;
  SignalConnection key_release_;
  std::function<void(LeaveQuestion)> leave_handler_;
};

// How a dialog of the page at `uri` names its site: the host, with the port when it is not the
// scheme's usual one ("portal.example.com", "127.0.0.1:8080"); empty for a page without one.
std::string dialog_site(const char* uri);

}  // namespace host::gtk
