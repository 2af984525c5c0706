#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "find_bar.h"
#include "gobject_ptr.h"
#include "host/browser_keys.h"

namespace host::gtk {

// The keys and mouse buttons a browser window has: reload (bypassing the cache with Shift or
// Ctrl), stop, back and forward (the side buttons and the touchpad's swipe too), find in page
// and print. A key the page handles itself (its handler cancels it) stays the page's: the window
// only acts on what the web view hands back unhandled, and on the arrow keys, which the web view
// never hands back, when a watcher in the page (in a script world of its own) saw that the
// page's handlers left them alone.
class BrowserKeys {
 public:
  // Acts on the keys of `window` and its `find_bar` and the buttons on `view`; all three must
  // outlive the keys.
  BrowserKeys(GtkWindow* window, WebKitWebView* view, FindBar& find_bar);
  // Stops watching the view's pages.
  ~BrowserKeys();
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

 private:
  // Whether a print dialog is open or what it started is still printing.
  enum class Printing { kIdle, kBusy };

  static gboolean on_window_key(GtkWidget* window, GdkEventKey* event, gpointer self);
  static bool has_touchpad(GdkSeat* seat);
  static void on_device_added(GdkSeat* seat, GdkDevice* device, gpointer self);
  void enable_swipe();
  static gboolean on_find_field_key(GtkWidget* field, GdkEventKey* event, gpointer self);
  static gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer self);
  static void on_print_finished(WebKitPrintOperation* operation, gpointer self);
  static void on_page_arrow_key(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);

  // Does what `action` asks for; false when there was nothing to do, so the key goes on.
  bool perform(BrowserAction action);
  void print();

  GtkWindow* window_;
  WebKitWebView* view_;
  FindBar& find_bar_;
  Printing printing_ = Printing::kIdle;
  GObjectPtr<WebKitPrintOperation> print_operation_;  // The last one started.
  SignalConnection print_finished_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<WebKitUserScript, void (*)(WebKitUserScript*)> watcher_;
  std::vector<SignalConnection> connections_;
};

}  // namespace host::gtk
