#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// Checks spelling in the text fields of every page of `context`, in the desktop's languages
// (those that have a dictionary installed), with suggestions in the context menu.
void check_spelling(WebKitWebContext* context);

// Spell checking for `context`, set up once the first page has loaded. Loading the
// dictionaries takes the main thread for a noticeable time (a tenth of a second and more), which
// at start-up would hold back the portal's first page; nobody types into a page before it is
// there.
class DeferredSpelling {
 public:
  // Sets spelling up at the latest `kLatestSeconds` from now. `context` must outlive this object.
  explicit DeferredSpelling(WebKitWebContext* context);
  ~DeferredSpelling();
  DeferredSpelling(const DeferredSpelling&) = delete;
  DeferredSpelling& operator=(const DeferredSpelling&) = delete;

  // The first page has loaded (or failed to): spelling is set up when the main thread is next
  // idle. Later calls do nothing.
  void page_loaded();

  // A start whose first page takes longer than this still gets spelling then.
  static constexpr guint kLatestSeconds = 10;

 private:
  static gboolean on_latest(gpointer self);
  static gboolean on_idle(gpointer self);
  void set_up();

  WebKitWebContext* context_;
  bool done_ = false;
  guint latest_ = 0;
  guint idle_ = 0;
};

}  // namespace host::gtk
