#include "find_bar.h"

#include <algorithm>
#include <string>

#include "host/log.h"

namespace host::gtk {
namespace {

// The web view counts matches up to this many; a page with more shows "1 of more than 1000".
constexpr guint kMaxMatches = 1000;

// A new search begins after the page's selection, or at the top when there is none. Clearing
// the selection first, in a script world of the bar's own that the page cannot see, makes the
// first match shown the first of the page, as the count says.
constexpr char kClearSelection[] = "getSelection().removeAllRanges();";
constexpr char kFindWorld[] = "korvane-find";

constexpr auto kFindOptions = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) |
                              static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);

GtkWidget* make_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  // A click leaves the typing in the search field.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(view),
      finder_(webkit_web_view_get_find_controller(view)),
      bar_(GObjectPtr<GtkWidget>::retain(gtk_search_bar_new())),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      field_(gtk_search_entry_new()),
      status_(gtk_label_new("")) {
  gtk_entry_set_placeholder_text(GTK_ENTRY(field_), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(field_), 32);
  gtk_label_set_width_chars(GTK_LABEL(status_), 14);
  gtk_label_set_xalign(GTK_LABEL(status_), 0);
  GtkWidget* previous = make_button("go-up-symbolic", "Previous match (Shift+Enter)");
  GtkWidget* next = make_button("go-down-symbolic", "Next match (Enter)");

  GtkWidget* search = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(search), GTK_STYLE_CLASS_LINKED);
  gtk_box_pack_start(GTK_BOX(search), field_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(search), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(search), next, FALSE, FALSE, 0);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_pack_start(GTK_BOX(row), search, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), status_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_.get()), row);
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_.get()), TRUE);
  gtk_widget_show_all(row);
  // Closed, the bar stays hidden even when the window shows all its widgets.
  gtk_widget_set_no_show_all(bar_.get(), TRUE);

  connections_.push_back(connect(field_, "search-changed", &on_search_changed, this));
  connections_.push_back(connect(previous, "clicked", &on_previous_clicked, this));
  connections_.push_back(connect(next, "clicked", &on_next_clicked, this));
  connections_.push_back(connect(finder_, "found-text", &on_found, this));
  connections_.push_back(connect(finder_, "failed-to-find-text", &on_not_found, this));
  // The bar's own close button ends the search mode.
  connections_.push_back(connect(bar_.get(), "notify::search-mode-enabled", &on_search_mode, this));
}

FindBar::~FindBar() { g_cancellable_cancel(cancellable_.get()); }

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_.get()); }

void FindBar::open() {
  gtk_widget_show(bar_.get());
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_.get()), TRUE);
  // Focusing an entry selects its text, so typing replaces the last search.
  gtk_widget_grab_focus(field_);
  search_afresh();
}

void FindBar::close() {
  if (!is_open()) return;
  gtk_widget_hide(bar_.get());
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_.get()), FALSE);
  for (Asked& asked : asked_) asked = Asked::kDiscarded;
  webkit_find_controller_search_finish(finder_);
  matches_.clear();
  show_status();
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::find_next() {
  if (!is_open()) return open();
  // With no match to move among (none was found, or the search is still under way), the
  // search starts again.
  if (matches_.count() == 0) return search_afresh();
  asked_.push_back(Asked::kNext);
  webkit_find_controller_search_next(finder_);
}

void FindBar::find_previous() {
  if (!is_open()) return open();
  if (matches_.count() == 0) return search_afresh();
  asked_.push_back(Asked::kPrevious);
  webkit_find_controller_search_previous(finder_);
}

void FindBar::search_afresh() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(field_));
  if (*text == '\0') {
    for (Asked& asked : asked_) asked = Asked::kDiscarded;
    webkit_find_controller_search_finish(finder_);
    matches_.clear();
    show_status();
    return;
  }
  webkit_web_view_evaluate_javascript(view_, kClearSelection, -1, kFindWorld, nullptr,
                                      cancellable_.get(), &on_selection_cleared, this);
}

void FindBar::on_selection_cleared(GObject* view, GAsyncResult* result, gpointer self) {
  GErrorPtr error;
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out());
  // Cancelled: the bar is gone. Any other failure (a page without scripts) only means the
  // search begins where the page's selection is.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  static_cast<FindBar*>(self)->start_search();
}

void FindBar::start_search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(field_));
  // The bar was closed or the text cleared meanwhile.
  if (!is_open() || *text == '\0') return;
  asked_.push_back(Asked::kFirst);
  webkit_find_controller_search(finder_, text, kFindOptions, kMaxMatches);
}

void FindBar::answered(guint count) {
  const Asked asked = asked_.empty() ? Asked::kDiscarded : asked_.front();
  if (!asked_.empty()) asked_.pop_front();
  if (asked == Asked::kDiscarded) return;
  if (count == 0) {
    matches_.not_found();
  } else if (asked == Asked::kFirst) {
    // A new search counts the matches, no further than it was asked to.
    matches_.found_first(std::min(count, kMaxMatches),
                         count > kMaxMatches ? MatchCount::kMoreThan : MatchCount::kExact);
  } else if (asked == Asked::kNext) {
    // Moving on does not count again: the count of the search stands.
    matches_.next();
  } else {
    matches_.previous();
  }
  show_status();
}

void FindBar::show_status() {
  const std::string status = matches_.status();
  gtk_label_set_text(GTK_LABEL(status_), status.c_str());
  host::log(LogLevel::kDebug, "find bar: " + (status.empty() ? std::string("empty") : status));
  GtkStyleContext* style = gtk_widget_get_style_context(field_);
  if (matches_.nothing_found()) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

void FindBar::on_search_changed(GtkSearchEntry*, gpointer self) {
  static_cast<FindBar*>(self)->search_afresh();
}

void FindBar::on_found(WebKitFindController*, guint count, gpointer self) {
  static_cast<FindBar*>(self)->answered(count);
}

void FindBar::on_not_found(WebKitFindController*, gpointer self) {
  static_cast<FindBar*>(self)->answered(0);
}

void FindBar::on_search_mode(GObject* bar, GParamSpec*, gpointer self) {
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) static_cast<FindBar*>(self)->close();
}

void FindBar::on_previous_clicked(GtkButton*, gpointer self) {
  static_cast<FindBar*>(self)->find_previous();
}

void FindBar::on_next_clicked(GtkButton*, gpointer self) {
  static_cast<FindBar*>(self)->find_next();
}

}  // namespace host::gtk
