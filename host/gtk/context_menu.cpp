#include "context_menu.h"

#include <memory>
#include <string>
#include <vector>

#include "host/web_policy.h"

namespace host::gtk {
namespace {

bool opens_new_window(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

// Whether `action` would save a file on this computer to the download folder: pages must not
// get a file of the user's copied there through the menu.
bool saves_local_file(WebKitContextMenuAction action, WebKitHitTestResult* hit) {
  const char* uri = nullptr;
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      uri = webkit_hit_test_result_get_link_uri(hit);
      break;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      uri = webkit_hit_test_result_get_image_uri(hit);
      break;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      uri = webkit_hit_test_result_get_media_uri(hit);
      break;
    default:
      return false;
  }
  return uri && is_local_address(uri);
}

// The address that `action` downloads, for the actions that download one.
const char* downloaded_address(WebKitContextMenuAction action, WebKitHitTestResult* hit) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return webkit_hit_test_result_get_link_uri(hit);
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return webkit_hit_test_result_get_image_uri(hit);
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return webkit_hit_test_result_get_media_uri(hit);
    default:
      return nullptr;
  }
}

// A download entry of the menu that the user chose: what it downloads is the user's own.
struct ChosenDownload {
  Downloads* downloads;
  WebKitWebView* view;
  std::string uri;
};

void on_download_chosen(GSimpleAction*, GVariant*, gpointer data) {
  auto* chosen = static_cast<ChosenDownload*>(data);
  chosen->downloads->user_asked(chosen->view, chosen->uri);
}

// Marks the download that `entry` starts, once chosen, as the user's own, so it is saved as any
// download the user starts, never held as one the page started by itself.
void claim_download(WebKitContextMenuItem* entry, WebKitWebView* view, WebKitHitTestResult* hit,
                    Downloads& downloads) {
  const char* uri = downloaded_address(webkit_context_menu_item_get_stock_action(entry), hit);
  GAction* action = webkit_context_menu_item_get_gaction(entry);
  if (!uri || !action) return;
  // The handler goes with the entry's action, which goes with the menu.
  g_signal_connect_data(
      action, "activate", G_CALLBACK(on_download_chosen),
      std::make_unique<ChosenDownload>(ChosenDownload{&downloads, view, uri}).release(),
      [](gpointer data, GClosure*) {
        std::unique_ptr<ChosenDownload>(static_cast<ChosenDownload*>(data));
      },
      GConnectFlags(0));
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  const bool developer_tools =
      webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
  std::vector<WebKitContextMenuItem*> unwanted;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
    if (opens_new_window(action) || (hit && saves_local_file(action, hit)) ||
        (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT && !developer_tools)) {
      unwanted.push_back(entry);
    }
  }
  for (WebKitContextMenuItem* entry : unwanted) webkit_context_menu_remove(menu, entry);
  if (hit) {
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
      claim_download(static_cast<WebKitContextMenuItem*>(item->data), view, hit,
                     *static_cast<Downloads*>(data));
    }
  }
  // A separator left at either end, or two in a row, would look broken.
  GList* items = webkit_context_menu_get_items(menu);
  std::vector<WebKitContextMenuItem*> stray;
  bool previous_separator = true;
  for (GList* item = items; item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    bool separator = webkit_context_menu_item_is_separator(entry);
    if (separator && (previous_separator || !item->next)) stray.push_back(entry);
    previous_separator = separator;
  }
  for (WebKitContextMenuItem* entry : stray) webkit_context_menu_remove(menu, entry);
  // Showing an empty menu would be pointless.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

SignalConnection trim_context_menu(WebKitWebView* view, Downloads& downloads) {
  return connect(view, "context-menu", &on_context_menu, &downloads);
}

}  // namespace host::gtk
