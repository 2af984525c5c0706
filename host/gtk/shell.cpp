#include "shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "app_origin.h"
#include "host/access.h"
#include "host/log.h"
#include "web_context.h"

namespace host::gtk {
namespace {

// Pages never get a second window: a new-window request is marked handled and nothing opens.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean refuse_new_window_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// With zoom shortcuts off, nothing may change the page's zoom: whatever zoomed it (a key, the
// wheel, a gesture) is undone at once.
void keep_zoom_at_one(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

GObjectPtr<GdkPixbuf> make_pixbuf(const RgbaImage& image) {
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

// Centres the window, its frame included, on the primary monitor's work area. The frame is only
// known once the window manager has framed the window, so this runs when the window is first
// mapped; GTK's own centring, applied before, only centres the client area.
gboolean centre_with_frame(GtkWidget* widget, GdkEvent*, gpointer) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || g_object_get_data(G_OBJECT(widget), "korvane-centred")) return FALSE;
  g_object_set_data(G_OBJECT(widget), "korvane-centred", GINT_TO_POINTER(1));
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return FALSE;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // The window manager publishes the frame's size as _NET_FRAME_EXTENTS (left, right, top,
  // bottom) once it has framed the window; GDK's own frame geometry lags behind at this point.
  long left = 0, right = 0, top = 0, bottom = 0;
  g_autofree guchar* data = nullptr;
  gint length = 0;
  GdkAtom type;
  gint format;
  if (gdk_property_get(gdk_window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, 4 * sizeof(long), FALSE,
                       &type, &format, &length, &data) &&
      data && length >= static_cast<gint>(4 * sizeof(long))) {
    const long* extents = reinterpret_cast<const long*>(data);
    left = extents[0], right = extents[1], top = extents[2], bottom = extents[3];
  }
  const int frame_width = gtk_widget_get_allocated_width(widget) + static_cast<int>(left + right);
  const int frame_height =
      gtk_widget_get_allocated_height(widget) + static_cast<int>(top + bottom);
  gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - frame_width) / 2,
                  area.y + (area.height - frame_height) / 2);
  return FALSE;
}

// Whether the machine offers a GPU render node. Without one (virtual machines, remote desktops,
// Xvfb) every frame is drawn in software, and composited rendering then only costs memory:
// about a third of the web process's footprint for no visible gain.
bool has_gpu_render_node() {
  g_autoptr(GDir) dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) return true;
  }
  return false;
}

// Taskbars that know the desktop entry a window belongs to group it under the entry's name and
// icon. Besides the window class, GNOME reads _GTK_APPLICATION_ID (which GTK sets only for
// windows of a registered application) and KDE _KDE_NET_WM_DESKTOP_FILE; both name the entry.
void name_desktop_entry(GtkWidget* widget, gpointer identifier) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  const auto* id = static_cast<const char*>(identifier);
  gdk_x11_window_set_utf8_property(gdk_window, "_GTK_APPLICATION_ID", id);
  gdk_x11_window_set_utf8_property(gdk_window, "_KDE_NET_WM_DESKTOP_FILE", id);
}

std::string start_uri(const StartAddress& address) {
  if (auto* remote = std::get_if<RemoteAddress>(&address)) return remote->url.serialize();
  if (auto* custom = std::get_if<CustomSchemeAddress>(&address)) return custom->url.serialize();
  return app_origin_uri(std::get<AppPath>(address).path);
}

}  // namespace

Shell::Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
             SandboxMode sandbox, RequestKey key)
    : plugins_(std::move(plugins)),
      description_(std::move(description)),
      key_(std::move(key)),
      context_(make_web_context(description_.config, sandbox)),
      downloads_(context_.get()) {
  serve_app_origin(context_.get(), description_.assets.get());
  page_scripts_.push_back(bridge_script(key_, BridgeChannel::kChannel));
  std::ranges::move(plugin_page_scripts(plugins_), std::back_inserter(page_scripts_));
}

Shell::~Shell() {
  // Handlers first, then the widgets, then the context they were created in.
  for (auto& [id, entry] : webviews_) entry.connections.clear();
  for (auto& [id, entry] : windows_) entry.connections.clear();
  webviews_.clear();
  windows_.clear();
}

Result<void> Shell::initialize_plugins() {
  return host::initialize_plugins(plugins_, description_.config.plugins);
}

Result<void> Shell::create_startup_windows() {
  for (const auto& definition : description_.config.windows) {
    if (!definition.create_at_startup) continue;
    if (auto created = create_window(definition); !created) return created.error();
  }
  return Result<void>::success();
}

WebKitWebView* Shell::create_webview(const WindowDefinition& definition) {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), !definition.scripts_disabled);
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (definition.user_agent) {
    webkit_settings_set_user_agent(settings.get(), definition.user_agent->c_str());
  }
  if (definition.devtools) {
    webkit_settings_set_enable_developer_extras(settings.get(), *definition.devtools);
  }
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_page_scripts(content.get(), page_scripts_);
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                      "settings", settings.get(), "user-content-manager",
                                      content.get(), nullptr));
}

Result<WindowId> Shell::create_window(const WindowDefinition& definition) {
  const WindowId window_id{next_id_++};
  const WebViewId webview_id{next_id_++};

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Error{"failed to create window `" + definition.label.str() + "`"};
  WindowEntry window_entry{definition.label, {webview_id}, {}, Toplevel(widget)};
  GtkWindow* window = window_entry.window.window();

  gtk_window_set_title(window, definition.title.c_str());
  // GTK sizes the content area of a window with a system frame, which is the client area.
  gtk_window_set_default_size(window, static_cast<int>(definition.width),
                              static_cast<int>(definition.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (definition.min_width || definition.min_height) {
    geometry.min_width = static_cast<int>(definition.min_width.value_or(0));
    geometry.min_height = static_cast<int>(definition.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (definition.max_width || definition.max_height) {
    geometry.max_width = static_cast<int>(definition.max_width.value_or(G_MAXINT16));
    geometry.max_height = static_cast<int>(definition.max_height.value_or(G_MAXINT16));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
  if (definition.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    window_entry.connections.push_back(connect(widget, "map-event", &centre_with_frame, nullptr));
  } else if (definition.x && definition.y) {
    gtk_window_move(window, static_cast<int>(*definition.x), static_cast<int>(*definition.y));
  }
  gtk_window_set_resizable(window, definition.resizable);
  gtk_window_set_deletable(window, definition.closable);
  gtk_window_set_decorated(window, definition.decorated);
  gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
  gtk_window_set_keep_above(window, definition.always_on_top);
  gtk_window_set_keep_below(window, definition.always_on_bottom);
  gtk_window_set_focus_on_map(window, definition.focused);
  gtk_window_set_accept_focus(window, definition.focusable);
  if (definition.visible_on_all_workspaces) gtk_window_stick(window);
  if (definition.maximized) gtk_window_maximize(window);
  if (definition.fullscreen) gtk_window_fullscreen(window);
  window_entry.connections.push_back(
      connect(widget, "realize", &name_desktop_entry,
              const_cast<char*>(description_.config.identifier.c_str())));
  if (description_.default_window_icon) {
    auto icon = make_pixbuf(*description_.default_window_icon);
    gtk_window_set_icon(window, icon.get());
  }

  WebKitWebView* view = create_webview(definition);
  window_entry.services = std::make_unique<WindowServices>(window, view, downloads_);
  gtk_container_add(GTK_CONTAINER(window), window_entry.services->content());

  WebViewEntry view_entry{definition.label, window_id, view, nullptr, {}};
  auto bridge = BridgeChannel::attach(
      webkit_web_view_get_user_content_manager(view), key_,
      [this, webview_id](BridgeRequest request, Responder responder) {
        on_bridge_request(webview_id, std::move(request), std::move(responder));
      });
  if (!bridge) return bridge.error();
  view_entry.bridge = std::move(bridge).value();
  view_entry.connections.push_back(connect(view, "create", &refuse_new_window, nullptr));
  view_entry.connections.push_back(
      connect(view, "decide-policy", &refuse_new_window_policy, nullptr));
  if (!definition.zoom_hotkeys) {
    view_entry.connections.push_back(
        connect(view, "notify::zoom-level", &keep_zoom_at_one, nullptr));
  }
  if (definition.drag_drop_handled_by_host) {
    // Dropped files belong to the host, not to the page: the web view stops being a drop
    // target, so a drop neither reaches the page's handlers nor navigates the view.
    gtk_drag_dest_unset(GTK_WIDGET(view));
  }

  window_entry.connections.push_back(connect(widget, "destroy", &Shell::on_destroy, this));
  g_object_set_data(G_OBJECT(widget), "korvane-window-id",
                    GUINT_TO_POINTER(static_cast<guint>(window_id.value)));

  webkit_web_view_load_uri(view, start_uri(definition.start_address).c_str());
  if (definition.visible) {
    gtk_widget_show_all(widget);
    if (definition.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  windows_.emplace(window_id, std::move(window_entry));
  webviews_.emplace(webview_id, std::move(view_entry));
  return window_id;
}

void Shell::on_bridge_request(WebViewId webview, BridgeRequest request, Responder responder) {
  auto found = webviews_.find(webview);
  if (found == webviews_.end()) return;  // The responder answers that the command ended.
  CommandRequest checked{std::move(request.command), std::move(request.args),
                         window_label(found->second.window), found->second.label,
                         classify_origin(request.document_url, app_origin())};
  // The application registers no command handler of its own: the default one takes no command.
  dispatch_command(std::move(checked), description_.acl, plugins_, nullptr, std::move(responder));
}

void Shell::on_destroy(GtkWidget* widget, gpointer self) {
  auto id = WindowId{GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "korvane-window-id"))};
  static_cast<Shell*>(self)->on_window_destroyed(id);
}

void Shell::on_window_destroyed(WindowId id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  for (WebViewId webview : found->second.webviews) webviews_.erase(webview);
  found->second.window.forget_destroyed();
  windows_.erase(found);
  // The application exits when its last window is gone.
  if (windows_.empty()) gtk_main_quit();
}

std::optional<WebViewId> Shell::find_webview(const Label& label) const {
  for (const auto& [id, entry] : webviews_) {
    if (entry.label == label) return id;
  }
  return std::nullopt;
}

std::optional<WindowId> Shell::window_of(WebViewId webview) const {
  auto found = webviews_.find(webview);
  if (found == webviews_.end()) return std::nullopt;
  return found->second.window;
}

Label Shell::window_label(WindowId window) const {
  auto found = windows_.find(window);
  return found == windows_.end() ? Label() : found->second.label;
}

std::vector<Label> Shell::webview_labels(WindowId window) const {
  std::vector<Label> labels;
  if (auto found = windows_.find(window); found != windows_.end()) {
    for (WebViewId id : found->second.webviews) labels.push_back(webviews_.at(id).label);
  }
  return labels;
}

Result<void> Shell::eval(WebViewId webview, std::string script) {
  auto found = webviews_.find(webview);
  if (found == webviews_.end()) return Error{"the web view is gone"};
  webkit_web_view_evaluate_javascript(found->second.view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return Result<void>::success();
}

}  // namespace host::gtk
