#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "gobject_ptr.h"

namespace host::gtk {

// Who removes a notice: the user (or a newer notice, when too many pile up), or only the code
// that showed it, as with a download's progress.
enum class NoticeLife { kDismissable, kHeldByOwner };

// The strip under a window's web view where the shell tells the user about downloads, a page
// that was restarted and full screen. Empty, it takes no room, so the client area is the web
// view alone; past a few notices' height it scrolls; each notice is an info bar that slides in and
// goes when it is closed.
class NoticeArea {
 public:
  // An empty area.
  NoticeArea();
  NoticeArea(const NoticeArea&) = delete;
  NoticeArea& operator=(const NoticeArea&) = delete;

  // The widget to place under the web view.
  GtkWidget* widget() const { return scroller_.get(); }
  // Shows `bar` in the area, which owns it from then on. When more than a few notices are
  // shown, the oldest dismissable ones go.
  void add(GtkWidget* bar, NoticeLife life = NoticeLife::kDismissable);

 private:
  // The notices scroll once they are taller than a few of them, so that however many there
  // are, they never make the window grow or push the page out of it.
  GObjectPtr<GtkWidget> scroller_;
  GObjectPtr<GtkWidget> box_;
  SignalConnection emptied_;
};

// Calls `handler` with the response id whenever a button of `bar` is pressed. The handler lives
// as long as the bar.
void on_response(GtkInfoBar* bar, std::function<void(int)> handler);

// An info bar of `type` showing `text`, with a close button that removes it.
GtkWidget* make_notice(GtkMessageType type, const std::string& text);

// Sets the text of the label that `make_notice` put in `bar`.
void set_notice_text(GtkWidget* bar, const std::string& text);

// Removes `bar` after `seconds`, unless it is gone already.
void close_notice_later(GtkWidget* bar, unsigned seconds);

// Removes `bar` now.
void close_notice(GtkWidget* bar);

}  // namespace host::gtk
