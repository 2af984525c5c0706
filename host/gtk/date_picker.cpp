#include "date_picker.h"

namespace host::gtk {
namespace {

// The pop-up of `calendar` when it belongs to `view`, else nothing.
GtkPopover* popover_of(GtkWidget* calendar, WebKitWebView* view) {
  GtkWidget* popover = gtk_widget_get_ancestor(calendar, GTK_TYPE_POPOVER);
  if (!popover || gtk_popover_get_relative_to(GTK_POPOVER(popover)) != GTK_WIDGET(view)) {
    return nullptr;
  }
  return GTK_POPOVER(popover);
}

// The user's click or key press being handled on `calendar`, if that is what runs now: the
// engine also selects days itself when it fills the calendar in.
GdkEvent* user_input_on(GtkWidget* calendar) {
  GdkEvent* event = gtk_get_current_event();
  if (!event) return nullptr;
  const GdkEventType type = gdk_event_get_event_type(event);
  const bool input = type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE ||
                     type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE;
  if (!input || gtk_get_event_widget(event) != calendar) {
    gdk_event_free(event);
    return nullptr;
  }
  return event;
}

GtkWidget* calendar_of(guint count, const GValue* values) {
  if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return nullptr;
  gpointer instance = g_value_get_object(&values[0]);
  return GTK_IS_CALENDAR(instance) ? GTK_WIDGET(instance) : nullptr;
}

}  // namespace

DatePickerClosing::DatePickerClosing(WebKitWebView* view)
    : view_(view),
      calendar_class_(g_type_class_ref(GTK_TYPE_CALENDAR)),
      month_signal_(g_signal_lookup("month-changed", GTK_TYPE_CALENDAR)),
      day_signal_(g_signal_lookup("day-selected", GTK_TYPE_CALENDAR)),
      month_hook_(g_signal_add_emission_hook(month_signal_, 0, &DatePickerClosing::on_month_changed,
                                             this, nullptr)),
      day_hook_(g_signal_add_emission_hook(day_signal_, 0, &DatePickerClosing::on_day_selected,
                                           this, nullptr)) {}

DatePickerClosing::~DatePickerClosing() {
  g_signal_remove_emission_hook(day_signal_, day_hook_);
  g_signal_remove_emission_hook(month_signal_, month_hook_);
  g_type_class_unref(calendar_class_);
}

gboolean DatePickerClosing::on_month_changed(GSignalInvocationHint*, guint count,
                                             const GValue* values, gpointer self) {
  auto* closing = static_cast<DatePickerClosing*>(self);
  GtkWidget* calendar = calendar_of(count, values);
  if (!calendar || !popover_of(calendar, closing->view_)) return TRUE;
  if (GdkEvent* event = user_input_on(calendar)) {
    closing->month_turned_ = true;
    closing->month_turned_at_ = gdk_event_get_time(event);
    gdk_event_free(event);
  }
  return TRUE;
}

gboolean DatePickerClosing::on_day_selected(GSignalInvocationHint*, guint count,
                                            const GValue* values, gpointer self) {
  auto* closing = static_cast<DatePickerClosing*>(self);
  GtkWidget* calendar = calendar_of(count, values);
  GtkPopover* popover = calendar ? popover_of(calendar, closing->view_) : nullptr;
  if (!popover || !gtk_widget_get_visible(GTK_WIDGET(popover))) return TRUE;
  GdkEvent* event = user_input_on(calendar);
  if (!event) return TRUE;
  const guint32 time = gdk_event_get_time(event);
  gdk_event_free(event);
  // The month's arrows select the same day of the next month: that is no pick.
  if (closing->month_turned_ && closing->month_turned_at_ == time) return TRUE;
  closing->month_turned_ = false;
  // The engine takes the day from the same signal, after this hook: the pop-up goes once it has.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        gtk_popover_popdown(GTK_POPOVER(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(popover), g_object_unref);
  return TRUE;
}

}  // namespace host::gtk
