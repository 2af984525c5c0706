#include "shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "app_origin.h"
#include "bridge.h"
#include "page_policy.h"
#include "placement.h"
#include "startup_load.h"
#include "web_context.h"
#include "window_services.h"

namespace host::gtk {
namespace {

// Pages never get a second window: a new-window request is marked handled and nothing opens (the
// policy dispatcher refuses the request's decision as well).
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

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

// A GTK toplevel. Its handlers go before the window itself.
class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(Shell& shell, WindowId id, GtkWidget* widget)
      : shell(shell), id(id), toplevel(widget) {}

  Result<void> present() override {
    GtkWidget* widget = toplevel.get();
    if (!widget) return Error{"the window is gone"};
    // Window managers that prevent focus stealing let a window come forward only with a recent
    // time stamp; the X server's current time is the most recent there is.
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(toplevel.window(), time);
    return Result<void>::success();
  }

  Shell& shell;
  WindowId id;
  Toplevel toplevel;
  std::vector<SignalConnection> connections;
};

// A WebKitGTK web view inside its window, with the window's services around it. Teardown order:
// handlers, then the bridge and the services, then (with the window) the widgets.
class GtkNativeWebView final : public NativeWebView {
 public:
  explicit GtkNativeWebView(WebKitWebView* view) : view(view) {}

  Result<void> eval(std::string script) override {
    // The start-up hook's scripts run in the first document, and tell it whether to load the
    // start address afterwards.
    if (startup && startup->collecting()) {
      startup->evaluate_script(script);
      return Result<void>::success();
    }
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return Result<void>::success();
  }
  void when_first_document_ready(std::function<void()> ready) override {
    if (!startup) {
      ready();
      return;
    }
    startup->when_ready(std::move(ready));
  }
  void startup_hook_done() override {
    if (startup) startup->finish();
  }

  WebKitWebView* view;  // Owned by its window's widget tree.
  // The first document, then the start address.
  std::unique_ptr<StartupLoad> startup;
  std::unique_ptr<WindowServices> services;
  // Asks the startup load and the services; goes before them.
  std::unique_ptr<PolicyDispatcher> policy;
  std::unique_ptr<BridgeChannel> bridge;
  std::vector<SignalConnection> connections;
};

// The settings this backend applies, all of them in this file (create_window_impl and
// create_webview_impl), which is the one place to change when a setting is added; any other that
// a description sets is reported as ignored.
constexpr std::string_view kHonouredSettings[] = {
    "x",
    "y",
    "max_width",
    "max_height",
    "resizable",
    "closable",
    "fullscreen",
    "maximized",
    "visible",
    "focused",
    "focusable",
    "always_on_top",
    "always_on_bottom",
    "visible_on_all_workspaces",
    "skip_taskbar",
    "decorated",
    "user_agent",
    "scripts_disabled",
    "zoom_hotkeys",
    "drag_drop_handled_by_host",
    "devtools",
};

}  // namespace

Shell::Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
             SandboxMode sandbox, RequestKey key)
    : ShellCore(std::move(plugins), std::move(description), std::move(key), kAppOrigin.serialize()),
      context_(make_web_context(this->description().config, sandbox)),
      downloads_(context_.get()),
      spelling_(context_.get()) {
  serve_app_origin(context_.get(), this->description().assets.get());
}

Shell::~Shell() {
  // The windows' services use the downloads and the context, which go after this body.
  destroy_all_windows();
}

std::string Shell::bridge_script_impl(const RequestKey&) const {
  // The page's side of the bridge holds no key; the side that does runs in a script world of
  // its own, added with the message channel to each web view.
  return request_function_script();
}

std::span<const std::string_view> Shell::honoured_settings() { return kHonouredSettings; }

std::span<const std::string_view> Shell::honoured_settings_impl() const {
  return honoured_settings();
}

Result<std::unique_ptr<NativeWindow>> Shell::create_window_impl(
    WindowId id, const WindowDefinition& definition) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Error{"failed to create window `" + definition.label.str() + "`"};
  auto native = std::make_unique<GtkNativeWindow>(*this, id, widget);
  GtkWindow* window = native->toplevel.window();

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
    native->connections.push_back(place_centred(window, definition));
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
  native->connections.push_back(
      connect(widget, "realize", &name_desktop_entry,
              const_cast<char*>(description().config.identifier.c_str())));
  if (description().default_window_icon) {
    auto icon = make_pixbuf(*description().default_window_icon);
    gtk_window_set_icon(window, icon.get());
  }
  native->connections.push_back(connect(widget, "destroy", &Shell::on_destroy, native.get()));
  return std::unique_ptr<NativeWindow>(std::move(native));
}

Result<std::unique_ptr<NativeWebView>> Shell::create_webview_impl(NativeWindow& window,
                                                                  const WebViewPlan& plan) {
  auto& toplevel = static_cast<GtkNativeWindow&>(window).toplevel;
  const WindowDefinition& definition = plan.definition;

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
  add_bridge_script(content.get(), bridge_script(request_key(), BridgeChannel::transport()));
  add_page_scripts(content.get(), plan.page_scripts);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings",
                                   settings.get(), "user-content-manager", content.get(), nullptr));
  auto native = std::make_unique<GtkNativeWebView>(view);
  // An empty document first, for the start-up hook's scripts; the start address after the hook.
  // Its load starts the web process, which then starts up while the rest of the window is made:
  // everything below is in place before the process reports anything, since the engine's
  // signals only come from the main loop.
  native->startup = std::make_unique<StartupLoad>(view, plan.start_uri);
  native->startup->when_page_loaded([this] { spelling_.page_loaded(); });
  native->services = std::make_unique<WindowServices>(
      toplevel.window(), view, downloads_, plan.start_uri,
      description().config.product_name.value_or(description().config.identifier));
  gtk_container_add(GTK_CONTAINER(toplevel.get()), native->services->content());
  hold_minimum_client_size(native->services->content(), definition);

  HOST_TRY(bridge, BridgeChannel::attach(content.get(), plan.on_message));
  native->bridge = std::move(bridge);
  native->connections.push_back(cache_writes_.follow(view));
  native->connections.push_back(connect(view, "create", &refuse_new_window, nullptr));
  native->policy = std::make_unique<PolicyDispatcher>(
      view, PolicyParts{native->startup.get(), &native->services->crash_recovery(), &downloads_});
  if (!definition.zoom_hotkeys) {
    native->connections.push_back(connect(view, "notify::zoom-level", &keep_zoom_at_one, nullptr));
  }
  if (definition.drag_drop_handled_by_host) {
    // Dropped files belong to the host, not to the page: the web view stops being a drop
    // target, so a drop neither reaches the page's handlers nor navigates the view.
    gtk_drag_dest_unset(GTK_WIDGET(view));
  }

  if (definition.visible) {
    gtk_widget_show_all(toplevel.get());
    if (definition.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
  }
  return std::unique_ptr<NativeWebView>(std::move(native));
}

void Shell::finish() {
  // The windows go first: the program looks ended while the engine writes.
  destroy_all_windows();
  cache_writes_.wait_for_writes();
}

void Shell::on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<GtkNativeWindow*>(data);
  // GTK is destroying the window itself: its owner must not destroy it again. The registry then
  // drops the window's entry, and with it `window`.
  window->toplevel.forget_destroyed();
  window->shell.window_destroyed(window->id);
}

void Shell::run_loop_impl(std::function<void()> on_ready) {
  // The idle source owns the callable; GLib frees it through the destroy notify whether the
  // source ran or was removed with the loop.
  using Callable = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Callable*>(data))();
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Callable>(std::move(on_ready)).release(),
      [](gpointer data) { std::unique_ptr<Callable>(static_cast<Callable*>(data)); });
  gtk_main();
}

void Shell::quit_loop_impl() {
  // Outside the loop (a window closed before it ran, or after it ended) there is nothing to end.
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace host::gtk
