#include "script_dialogs.h"

#include <utility>

namespace host::gtk {
namespace {

// Past this many characters a page's message is cut short, so that no message can make the
// dialog larger than the screen.
constexpr glong kMessageChars = 2000;

std::string shortened(const char* message) {
  if (!message) return {};
  if (!g_utf8_validate(message, -1, nullptr)) return {};
  if (g_utf8_strlen(message, -1) <= kMessageChars) return message;
  g_autofree char* start = g_utf8_substring(message, 0, kMessageChars);
  return std::string(start) + "\u2026";
}

}  // namespace

std::string dialog_site(const char* uri) {
  if (!uri) return {};
  g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(uri);
  const char* host = origin ? webkit_security_origin_get_host(origin) : nullptr;
  if (!host || !*host) return {};
  std::string site = host;
  // An IPv6 address is written in brackets, as in an address, so the port stays apart.
  if (site.find(':') != std::string::npos && site.front() != '[') site = "[" + site + "]";
  // The engine reports no port for the scheme's usual one.
  if (guint16 port = webkit_security_origin_get_port(origin)) site += ":" + std::to_string(port);
  return site;
}

ScriptDialogs::ScriptDialogs(GtkWindow* window, WebKitWebView* view)
    : window_(window),
      view_(view),
      group_(GObjectPtr<GtkWindowGroup>::adopt(gtk_window_group_new())),
      script_dialog_(connect(view, "script-dialog", &ScriptDialogs::on_script_dialog, this)),
      key_press_(connect(window, "key-press-event", &ScriptDialogs::on_window_key, this)),
      key_release_(connect(window, "key-release-event", &ScriptDialogs::on_window_key, this)) {}

ScriptDialogs::~ScriptDialogs() {
  script_dialog_.disconnect();
  key_press_.disconnect();
  key_release_.disconnect();
  // The page goes with the window: it needs its input back no more.
  close_dialog(Page::kGone);
  pending_.reset();
}

gboolean ScriptDialogs::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  // One dialog at a time: another that comes while one is open gets the answer of a cancel
  // (no, nothing, stay), so a page cannot pile dialogs up.
  if (dialogs->dialog_) return TRUE;
  dialogs->show(dialog);
  return TRUE;
}

void ScriptDialogs::show(WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const std::string site = dialog_site(webkit_web_view_get_uri(view_));
  const std::string title = site.empty() ? std::string("This page says") : site + " says";
  const bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;

  dialog_ = gtk_message_dialog_new(
      window_, GTK_DIALOG_DESTROY_WITH_PARENT, leave ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER,
      GTK_BUTTONS_NONE, "%s", leave ? "Leave this page?" : title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), title.c_str());
  // Pages set no text of their own on the question about leaving, as in a browser.
  const std::string message = leave ? std::string("Changes you made may not be saved.")
                                    : shortened(webkit_script_dialog_get_message(dialog));
  if (!message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", message.c_str());
  }
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      gtk_dialog_add_button(GTK_DIALOG(dialog_), "_OK", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Cancel", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog_), "_OK", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // Staying is the default: only a deliberate choice loses the user's work.
      gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Stay", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Leave", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CANCEL);
      break;
  }
  entry_ = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry_ = gtk_entry_new();
    const char* preset = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(entry_), preset ? preset : "");
    gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
    gtk_container_add(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog_))), entry_);
  }
  gtk_window_group_add_window(group_.get(), GTK_WINDOW(dialog_));
  gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
  pending_.hold(dialog);
  g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  response_ = connect(dialog_, "response", &ScriptDialogs::on_response, this);
  // The dialog holds input only within its own group; the page is kept from it here.
  gtk_widget_set_sensitive(GTK_WIDGET(view_), FALSE);
  gtk_widget_show_all(dialog_);
  if (entry_) gtk_widget_grab_focus(entry_);
  if (leave && leave_handler_) leave_handler_(LeaveQuestion::kShown);
}

void ScriptDialogs::on_response(GtkDialog*, int response, gpointer self) {
  static_cast<ScriptDialogs*>(self)->answer(response);
}

gboolean ScriptDialogs::on_window_key(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* dialogs = static_cast<ScriptDialogs*>(self);
  if (!dialogs->dialog_) return FALSE;
  // Keys typed into the window while a dialog is open are the dialog's, as with any modal
  // dialog; none reaches the page.
  gtk_widget_event(dialogs->dialog_, event);
  return TRUE;
}

void ScriptDialogs::answer(int response) {
  WebKitScriptDialog* dialog = pending_.get();
  if (!dialog) return;
  const bool accepted = response == GTK_RESPONSE_OK;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A cancelled prompt gives the page null, which the engine sends for no text at all.
      if (accepted && entry_) {
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry_)));
      }
      break;
  }
  close_dialog(Page::kShown);
  pending_.reset();
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM && leave_handler_) {
    leave_handler_(accepted ? LeaveQuestion::kLeave : LeaveQuestion::kStay);
  }
}

void ScriptDialogs::close_dialog(Page page) {
  response_.disconnect();
  entry_ = nullptr;
  if (GtkWidget* dialog = std::exchange(dialog_, nullptr)) {
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog_));
    gtk_widget_destroy(dialog);
  }
  if (page == Page::kShown) {
    gtk_widget_set_sensitive(GTK_WIDGET(view_), TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
}

}  // namespace host::gtk
