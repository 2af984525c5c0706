#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <vector>

#include "gobject_ptr.h"
#include "host/browser_keys.h"

namespace host::gtk {

// The bar over a window's page that finds text in it: a search field that finds as the user
// types (ignoring case, wrapping round at the end), the match count ("3 of 12") or "Not found",
// buttons for the previous and next match and one that closes the bar. The web view's find
// controller does the searching. Closed, the bar is hidden and takes no room.
class FindBar {
 public:
  // A closed bar that searches in `view`, which must outlive it.
  explicit FindBar(WebKitWebView* view);
  // Drops the answer of a request to the page that is still under way.
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar, to place over the web view.
  GtkWidget* widget() const { return bar_.get(); }
  // The search field, which has the typing while the bar is open and focused.
  GtkWidget* field() const { return field_; }

  // Shows the bar and gives its field the typing, with the last text selected and searched
  // again.
  void open();
  // Hides the bar, takes the highlight off the matches and gives the page the typing back.
  void close();
  // Shows the next match, opening the bar first when it is closed.
  void find_next();
  // Shows the previous match, opening the bar first when it is closed.
  void find_previous();

 private:
  // What the web view's next answer is to: which search it was asked for. Answers come in the
  // order the searches were started.
  enum class Asked { kFirst, kNext, kPrevious, kDiscarded };

  static void on_search_changed(GtkSearchEntry* field, gpointer self);
  static void on_selection_cleared(GObject* view, GAsyncResult* result, gpointer self);
  static void on_found(WebKitFindController* finder, guint count, gpointer self);
  static void on_not_found(WebKitFindController* finder, gpointer self);
  static void on_search_mode(GObject* bar, GParamSpec*, gpointer self);
  static void on_previous_clicked(GtkButton* button, gpointer self);
  static void on_next_clicked(GtkButton* button, gpointer self);

  bool is_open() const;
  // Searches for the field's text from the top of the page.
  void search_afresh();
  void start_search();
  void answered(guint count);
  void show_status();

  WebKitWebView* view_;
  WebKitFindController* finder_;  // Owned by the view.
  GObjectPtr<GtkWidget> bar_;
  GObjectPtr<GCancellable> cancellable_;
  GtkWidget* field_;   // Owned by the bar.
  GtkWidget* status_;  // Owned by the bar.
  FindMatches matches_;
  std::deque<Asked> asked_;
  std::vector<SignalConnection> connections_;
};

}  // namespace host::gtk
