#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Closes the web view's pop-up calendar of a date field once the user picked a day in it, as a
// browser's does, so that the next click lands on the page and not in a calendar still open.
// Turning to another month keeps it open.
class DatePickerClosing {
 public:
  explicit DatePickerClosing(WebKitWebView* view);
  ~DatePickerClosing();
  DatePickerClosing(const DatePickerClosing&) = delete;
  DatePickerClosing& operator=(const DatePickerClosing&) = delete;

 private:
  static gboolean on_month_changed(GSignalInvocationHint* hint, guint count, const GValue* values,
                                   gpointer self);
  static gboolean on_day_selected(GSignalInvocationHint* hint, guint count, const GValue* values,
                                  gpointer self);

  WebKitWebView* view_;
  // The calendar class stays loaded while its signals are watched.
  gpointer calendar_class_;
  guint month_signal_;
  guint day_signal_;
  gulong month_hook_;
  gulong day_hook_;
  // The time of the input event that turned a calendar to another month, which then also
  // reports a day as selected.
  guint32 month_turned_at_ = 0;
  bool month_turned_ = false;
};

}  // namespace host::gtk
