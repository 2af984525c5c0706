#include "browser_keys.h"

#include <string>
#include <string_view>

namespace host::gtk {
namespace {

// The watcher of arrow keys runs in this script world, which the page's scripts cannot see, and
// reports on this channel, which exists only in that world.
constexpr char kWatcherWorld[] = "korvane-keys";
constexpr char kWatcherChannel[] = "korvaneArrowKeys";

// Listens before any of the page's handlers (capturing on the window, from the start of the
// document) and looks once all of them have run whether one cancelled the key. Keys made up by
// scripts do not count.
constexpr char kWatcherScript[] = R"js(
addEventListener('keydown', (event) => {
  if (!event.isTrusted || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
  setTimeout(() => {
    if (event.defaultPrevented) return;
    webkit.messageHandlers.korvaneArrowKeys.postMessage({
      key: event.key, shift: event.shiftKey, ctrl: event.ctrlKey, alt: event.altKey,
      meta: event.metaKey});
  });
}, true);
)js";

bool flag(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  return jsc_value_to_boolean(value);
}

BrowserKey key_of(guint keyval) {
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_F3:
      return BrowserKey::kF3;
    case GDK_KEY_F5:
      return BrowserKey::kF5;
    case GDK_KEY_Escape:
      return BrowserKey::kEscape;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return BrowserKey::kEnter;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return BrowserKey::kLeft;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return BrowserKey::kRight;
    case GDK_KEY_f:
      return BrowserKey::kF;
    case GDK_KEY_g:
      return BrowserKey::kG;
    case GDK_KEY_p:
      return BrowserKey::kP;
    case GDK_KEY_r:
      return BrowserKey::kR;
    case GDK_KEY_Back:
      return BrowserKey::kBack;
    case GDK_KEY_Forward:
      return BrowserKey::kForward;
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
      return BrowserKey::kRefresh;
    case GDK_KEY_Stop:
      return BrowserKey::kStop;
    default:
      return BrowserKey::kOther;
  }
}

// The key, and for the letters of a layout that has none of the Latin ones (Cyrillic, Greek...)
// the letter the same key has in the first layout, as Ctrl+F is found on such keyboards.
BrowserKey key_of(const GdkEventKey& event) {
  const BrowserKey key = key_of(event.keyval);
  if (key != BrowserKey::kOther || gdk_keyval_to_unicode(event.keyval) < 0x80) return key;
  guint first_layout_keyval = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
  if (!gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                           static_cast<GdkModifierType>(event.state), 0,
                                           &first_layout_keyval, nullptr, nullptr, nullptr)) {
    return key;
  }
  switch (const BrowserKey latin = key_of(first_layout_keyval)) {
    case BrowserKey::kF:
    case BrowserKey::kG:
    case BrowserKey::kP:
    case BrowserKey::kR:
      return latin;
    default:
      return key;
  }
}

KeyModifiers modifiers_of(const GdkEventKey& event) {
  auto state = static_cast<GdkModifierType>(event.state);
  // Super and Hyper are only known by the virtual modifiers the key map adds.
  gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(gdk_window_get_display(event.window)),
                                   &state);
  KeyModifiers modifiers = KeyModifiers::kNone;
  if (state & GDK_SHIFT_MASK) modifiers = modifiers | KeyModifiers::kShift;
  if (state & GDK_CONTROL_MASK) modifiers = modifiers | KeyModifiers::kControl;
  if (state & GDK_MOD1_MASK) modifiers = modifiers | KeyModifiers::kAlt;
  if (state & (GDK_SUPER_MASK | GDK_HYPER_MASK)) modifiers = modifiers | KeyModifiers::kSuper;
  return modifiers;
}

}  // namespace

BrowserKeys::BrowserKeys(GtkWindow* window, WebKitWebView* view, FindBar& find_bar)
    : window_(window),
      view_(view),
      find_bar_(find_bar),
      content_(GObjectPtr<WebKitUserContentManager>::retain(
          webkit_web_view_get_user_content_manager(view))),
      watcher_(webkit_user_script_new_for_world(
                   kWatcherScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWatcherWorld, nullptr, nullptr),
               &webkit_user_script_unref) {
  // The web view sees a key first and hands it back to the window when the page left it
  // unhandled; the window's own handling then comes after the focused widget's, so connecting
  // after it acts only on keys the page did not take.
  connections_.push_back(connect_after(window, "key-press-event", &on_window_key, this));
  // The search field would take Enter, Esc and Ctrl+G itself; its keys are decided first.
  connections_.push_back(connect(find_bar.field(), "key-press-event", &on_find_field_key, this));
  connections_.push_back(connect(view, "button-press-event", &on_button, this));
  connections_.push_back(
      connect(content_.get(), (std::string("script-message-received::") + kWatcherChannel).c_str(),
              &on_page_arrow_key, this));
  webkit_user_content_manager_register_script_message_handler_in_world(
      content_.get(), kWatcherChannel, kWatcherWorld);
  webkit_user_content_manager_add_script(content_.get(), watcher_.get());
  // A horizontal swipe on a touchpad goes back and forward, where the toolkit reports it. The
  // engine then keeps a picture of every page left, the size of the view, for the swipe to
  // show (up to hundreds of megabytes through a day); so the swipe is only turned on once the
  // machine has a touchpad. Wayland makes the touchpad known with its first scroll.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  if (seat && has_touchpad(seat)) {
    enable_swipe();
  } else if (seat) {
    connections_.push_back(connect(seat, "device-added", &on_device_added, this));
  }
}

bool BrowserKeys::has_touchpad(GdkSeat* seat) {
  GList* devices = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_ALL_POINTING);
  bool found = false;
  for (GList* item = devices; item; item = item->next) {
    if (gdk_device_get_source(GDK_DEVICE(item->data)) == GDK_SOURCE_TOUCHPAD) found = true;
  }
  g_list_free(devices);
  return found;
}

void BrowserKeys::on_device_added(GdkSeat*, GdkDevice* device, gpointer self) {
  if (gdk_device_get_source(device) == GDK_SOURCE_TOUCHPAD) {
    static_cast<BrowserKeys*>(self)->enable_swipe();
  }
}

void BrowserKeys::enable_swipe() {
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view_),
                                                              TRUE);
}

BrowserKeys::~BrowserKeys() {
  connections_.clear();
  webkit_user_content_manager_remove_script(content_.get(), watcher_.get());
  webkit_user_content_manager_unregister_script_message_handler_in_world(
      content_.get(), kWatcherChannel, kWatcherWorld);
}

gboolean BrowserKeys::on_window_key(GtkWidget* window, GdkEventKey* event, gpointer self) {
  auto* keys = static_cast<BrowserKeys*>(self);
  const BrowserKey key = key_of(*event);
  // The page's arrow keys are reported by the watcher, whether or not the view hands them back.
  if ((key == BrowserKey::kLeft || key == BrowserKey::kRight) &&
      gtk_window_get_focus(GTK_WINDOW(window)) == GTK_WIDGET(keys->view_)) {
    return FALSE;
  }
  return keys->perform(browser_key_action(key, modifiers_of(*event), KeyFocus::kPage));
}

void BrowserKeys::on_page_arrow_key(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) {
  JSCValue* report = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(report)) return;
  g_autoptr(JSCValue) name = jsc_value_object_get_property(report, "key");
  g_autofree char* key_name = jsc_value_to_string(name);
  const std::string_view key_text = key_name ? key_name : "";
  const BrowserKey key = key_text == "ArrowLeft"    ? BrowserKey::kLeft
                         : key_text == "ArrowRight" ? BrowserKey::kRight
                                                    : BrowserKey::kOther;
  KeyModifiers modifiers = KeyModifiers::kNone;
  if (flag(report, "shift")) modifiers = modifiers | KeyModifiers::kShift;
  if (flag(report, "ctrl")) modifiers = modifiers | KeyModifiers::kControl;
  if (flag(report, "alt")) modifiers = modifiers | KeyModifiers::kAlt;
  if (flag(report, "meta")) modifiers = modifiers | KeyModifiers::kSuper;
  const BrowserAction action = browser_key_action(key, modifiers, KeyFocus::kPage);
  // Only going back and forward: the watcher reports nothing else.
  if (action == BrowserAction::kGoBack || action == BrowserAction::kGoForward) {
    static_cast<BrowserKeys*>(self)->perform(action);
  }
}

gboolean BrowserKeys::on_find_field_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<BrowserKeys*>(self)->perform(
      browser_key_action(key_of(*event), modifiers_of(*event), KeyFocus::kFindField));
}

gboolean BrowserKeys::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  return static_cast<BrowserKeys*>(self)->perform(browser_button_action(event->button));
}

bool BrowserKeys::perform(BrowserAction action) {
  switch (action) {
    case BrowserAction::kNone:
      return false;
    case BrowserAction::kReload:
      webkit_web_view_reload(view_);
      return true;
    case BrowserAction::kReloadBypassingCache:
      webkit_web_view_reload_bypass_cache(view_);
      return true;
    case BrowserAction::kStopLoading:
      // With nothing loading, Esc goes on to whatever else uses it.
      if (!webkit_web_view_is_loading(view_)) return false;
      webkit_web_view_stop_loading(view_);
      return true;
    case BrowserAction::kGoBack:
      if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
      return true;
    case BrowserAction::kGoForward:
      if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
      return true;
    case BrowserAction::kOpenFind:
      find_bar_.open();
      return true;
    case BrowserAction::kFindNext:
      find_bar_.find_next();
      return true;
    case BrowserAction::kFindPrevious:
      find_bar_.find_previous();
      return true;
    case BrowserAction::kCloseFind:
      find_bar_.close();
      return true;
    case BrowserAction::kPrint:
      print();
      return true;
  }
  return false;
}

void BrowserKeys::print() {
  if (printing_ == Printing::kBusy) return;
  printing_ = Printing::kBusy;
  print_finished_.disconnect();
  print_operation_ = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
  print_finished_ = connect(print_operation_.get(), "finished", &on_print_finished, this);
  // The dialog is modal: it runs until the user answers, and the window cannot be closed in the
  // meantime. Printing goes on afterwards and ends with "finished".
  if (webkit_print_operation_run_dialog(print_operation_.get(), window_) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    printing_ = Printing::kIdle;
  }
}

void BrowserKeys::on_print_finished(WebKitPrintOperation*, gpointer self) {
  static_cast<BrowserKeys*>(self)->printing_ = Printing::kIdle;
}

}  // namespace host::gtk
