#include "notice_area.h"

namespace host::gtk {
namespace {

constexpr const char* kLabelKey = "korvane-notice-label";
constexpr const char* kHeldKey = "korvane-notice-held";
// More notices than this would eat into the page.
constexpr guint kMaxNotices = 3;
// About three notices high; held notices (download progress) beyond that scroll.
constexpr int kMaxHeight = 180;

void free_handler(gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); }

void call_handler(GtkInfoBar*, int response, gpointer data) {
  (*static_cast<std::function<void(int)>*>(data))(response);
}

gboolean close_after_timeout(gpointer data) {
  // The weak reference in `data` is cleared when the bar went away first.
  auto* weak = static_cast<GWeakRef*>(data);
  if (auto bar = GObjectPtr<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(weak)))) {
    close_notice(GTK_WIDGET(bar.get()));
  }
  return G_SOURCE_REMOVE;
}

void free_weak_ref(gpointer data) {
  auto* weak = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(weak);
  delete weak;
}

void hide_when_empty(GtkContainer* box, GtkWidget*, gpointer scroller) {
  g_autoptr(GList) children = gtk_container_get_children(box);
  if (!children) gtk_widget_hide(GTK_WIDGET(scroller));
}

}  // namespace

NoticeArea::NoticeArea()
    : scroller_(GObjectPtr<GtkWidget>::retain(gtk_scrolled_window_new(nullptr, nullptr))),
      box_(GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))) {
  auto* scroller = GTK_SCROLLED_WINDOW(scroller_.get());
  gtk_scrolled_window_set_policy(scroller, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(scroller, TRUE);
  gtk_scrolled_window_set_max_content_height(scroller, kMaxHeight);
  gtk_container_add(GTK_CONTAINER(scroller), box_.get());
  // Empty, the area takes no room at all: a scrolled window would keep a minimum height, so it
  // shows only while it holds notices.
  gtk_widget_set_no_show_all(scroller_.get(), TRUE);
  gtk_widget_show(box_.get());
  emptied_ = connect(box_.get(), "remove", &hide_when_empty, scroller_.get());
}

void NoticeArea::add(GtkWidget* bar, NoticeLife life) {
  if (life == NoticeLife::kHeldByOwner) g_object_set_data(G_OBJECT(bar), kHeldKey, bar);
  g_autoptr(GList) shown = gtk_container_get_children(GTK_CONTAINER(box_.get()));
  guint count = g_list_length(shown);
  // The children come oldest first.
  for (GList* item = shown; item && count >= kMaxNotices; item = item->next) {
    if (!g_object_get_data(G_OBJECT(item->data), kHeldKey)) {
      gtk_widget_destroy(GTK_WIDGET(item->data));
      --count;
    }
  }
  gtk_box_pack_start(GTK_BOX(box_.get()), bar, FALSE, FALSE, 0);
  gtk_widget_show(scroller_.get());
  gtk_widget_show_all(bar);
  gtk_info_bar_set_revealed(GTK_INFO_BAR(bar), TRUE);
}

void on_response(GtkInfoBar* bar, std::function<void(int)> handler) {
  g_signal_connect_data(bar, "response", G_CALLBACK(call_handler),
                        new std::function<void(int)>(std::move(handler)), free_handler,
                        GConnectFlags(0));
}

GtkWidget* make_notice(GtkMessageType type, const std::string& text) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  // Start hidden so that adding the bar slides it in.
  gtk_info_bar_set_revealed(GTK_INFO_BAR(bar), FALSE);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_object_set_data(G_OBJECT(bar), kLabelKey, label);
  on_response(GTK_INFO_BAR(bar), [bar](int response) {
    if (response == GTK_RESPONSE_CLOSE) close_notice(bar);
  });
  return bar;
}

void set_notice_text(GtkWidget* bar, const std::string& text) {
  if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(bar), kLabelKey))) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  }
}

void close_notice_later(GtkWidget* bar, unsigned seconds) {
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, bar);
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, &close_after_timeout, weak,
                             &free_weak_ref);
}

void close_notice(GtkWidget* bar) {
  // A bar that has left its area (the user closed it) is gone already.
  if (gtk_widget_get_parent(bar)) gtk_widget_destroy(bar);
}

}  // namespace host::gtk
