// The GTK shell against the app handle's contract, with real GTK windows and WebKitGTK web views,
// and the window settings it honours. Needs a display with a window manager; the end-to-end
// suite runs it under Xvfb with openbox.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "contract/app_handle_contract.h"
#include "host/bridge.h"
#include "host/window_settings.h"
#include "lib/description.h"
#include "shell.h"

// Last: the X11 headers define macros with short names (None, Bool, Status) that other headers
// may use as names of their own.
// clang-format off
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

host::ApplicationDescription description_without_windows() {
  auto built = korvane::build_description();
  EXPECT_TRUE(built.ok());
  auto described = std::move(built).value();
  described.config.windows.clear();
  return described;
}

host::RequestKey fixed_key() { return host::RequestKey(std::array<std::byte, 16>{}); }

// Exposes the core's window creation, which the running program reaches through its start-up.
class TestShell final {
 public:
  TestShell()
      : shell_(std::vector<std::unique_ptr<host::Plugin>>(), description_without_windows(),
               host::SandboxMode::kUnsandboxed, fixed_key()) {}
  host::gtk::Shell& shell() { return shell_; }

 private:
  host::gtk::Shell shell_;
};

class GtkHarness final : public contract::AppHandleHarness {
 public:
  host::AppHandle& app() override { return shell_.shell(); }
  host::Result<void> open(const std::string& label) override {
    auto definition = korvane::build_description()->config.windows.at(0);
    definition.label = host::Label(label);
    // Each window is told apart by its title; nothing needs to load.
    definition.title = label;
    definition.start_address = host::AppPath{"/"};
    auto created = shell_.shell().create_window(definition);
    if (!created) return created.error();
    return host::Result<void>::success();
  }
  // Closes the window the way the window manager's close button does, and lets GTK deliver the
  // destruction. The window asks its page first, whose answer comes from the web process, so
  // the loop runs until the window is gone (or a few seconds have passed).
  void close(const std::string& label) override {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      if (label == gtk_window_get_title(window)) gtk_window_close(window);
    }
    g_list_free(toplevels);
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // A ticking source wakes the loop up to look at the clock while nothing else happens.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (has_window(label) && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

 private:
  static bool has_window(const std::string& label) {
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = toplevels; item; item = item->next) {
      if (g_strcmp0(label.c_str(), gtk_window_get_title(GTK_WINDOW(item->data))) == 0) found = true;
    }
    g_list_free(toplevels);
    return found;
  }

  TestShell shell_;
};

std::unique_ptr<contract::AppHandleHarness> make_gtk() { return std::make_unique<GtkHarness>(); }

// Runs the main loop until `done` holds or `seconds` have passed; whether it holds.
bool iterate_until(const std::function<bool()>& done, int seconds = 5) {
  const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  // A ticking source wakes the loop up to look at the clock while nothing else happens.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

GtkWindow* window_titled(const std::string& title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    // The windows GTK makes for itself (tooltips, menus) have no title.
    if (g_strcmp0(title.c_str(), gtk_window_get_title(GTK_WINDOW(item->data))) == 0) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item && !found; item = item->next) {
    found = web_view_in(GTK_WIDGET(item->data));
  }
  g_list_free(children);
  return found;
}

// The 32-bit items of a property of `window` as the X server holds it now; empty when unset.
std::vector<unsigned long> property_items(GdkWindow* window, const char* name, Atom type) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, name, False), 0, 64,
                         False, type, &actual_type, &format, &count, &remaining,
                         &data) == Success &&
      data && actual_type == type && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// What the window manager says of a window it manages, in _NET_WM_STATE and _NET_WM_DESKTOP.
// Read from the X server rather than from GDK's window state: GDK sets that state itself from
// what the program asked for until it hears from the window manager, and it reads "on every
// workspace" only from a state openbox does not use. The program writes both properties before
// the map as its requests; by the time the window manager maps the window it has rewritten them
// with what it did.
enum WmState : unsigned {
  kAbove = 1 << 0,
  kBelow = 1 << 1,
  kMaximized = 1 << 2,
  kFullscreen = 1 << 3,
  kOnEveryWorkspace = 1 << 4,
};

unsigned wm_state(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  const std::vector<unsigned long> states = property_items(window, "_NET_WM_STATE", XA_ATOM);
  const auto has = [&](const char* name) {
    return std::ranges::find(states, atom(name)) != states.end();
  };
  unsigned state = 0;
  if (has("_NET_WM_STATE_ABOVE")) state |= kAbove;
  if (has("_NET_WM_STATE_BELOW")) state |= kBelow;
  if (has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ")) {
    state |= kMaximized;
  }
  if (has("_NET_WM_STATE_FULLSCREEN")) state |= kFullscreen;
  // The desktop number that means all of them; Xlib widens the item with its sign.
  const std::vector<unsigned long> desktop = property_items(window, "_NET_WM_DESKTOP", XA_CARDINAL);
  if (desktop.size() == 1 && static_cast<std::uint32_t>(desktop[0]) == 0xFFFFFFFF) {
    state |= kOnEveryWorkspace;
  }
  return state;
}

// Whether the X server shows the window: it is mapped, and so is the frame the window manager
// put it in. Openbox maps a window only once it has framed and placed it.
bool viewable(GdkWindow* window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) &&
         attributes.map_state == IsViewable;
}

// Where the top-left corner of the window's frame is on the screen, in GDK's (logical) pixels:
// the X server's position of the window, less the frame the window manager published in
// _NET_FRAME_EXTENTS (left, right, top, bottom).
std::pair<int, int> frame_origin(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  int x = 0;
  int y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, GDK_WINDOW_XID(window), DefaultRootWindow(display), 0, 0, &x, &y,
                        &child);
  const std::vector<unsigned long> extents =
      property_items(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() == 4) {
    x -= static_cast<int>(extents[0]);
    y -= static_cast<int>(extents[2]);
  }
  const int scale = std::max(gdk_window_get_scale_factor(window), 1);
  return {x / scale, y / scale};
}

// What a window and its web view show of their settings: read back from GTK, from the X server
// (what the window manager says of the window, where it put it, and the size hints the window
// gave it) and from WebKitGTK.
struct Seen {
  bool visible = false;
  bool resizable = false;
  bool deletable = false;
  bool decorated = false;
  bool skip_taskbar = false;
  bool accept_focus = false;
  bool focus_on_map = false;
  unsigned state = 0;
  int x = 0;
  int y = 0;
  long max_width = 0;
  long max_height = 0;
  std::string user_agent;
  bool javascript = false;
  bool developer_extras = false;
  bool drop_target = false;
  bool zoom_kept = false;

  // The same in everything but the place, which the window manager picks for a window that
  // asks for none.
  bool same_but_place(const Seen& other) const {
    Seen placed = other;
    placed.x = x;
    placed.y = y;
    return *this == placed;
  }
  bool operator==(const Seen&) const = default;
};

// The settings the window manager carries out as it maps the window, or after.
constexpr std::string_view kByWindowManager[] = {"x",
                                                 "y",
                                                 "fullscreen",
                                                 "maximized",
                                                 "always_on_top",
                                                 "always_on_bottom",
                                                 "visible_on_all_workspaces"};

// Every window definition setting the core knows, each with a value other than the shell's
// default (and what it needs to take effect), and how the window shows it when the shell
// honours it (nothing for the settings it does not honour).
struct SettingCase {
  std::string_view setting;
  std::function<void(host::WindowDefinition&)> set;
  std::function<bool(const Seen& defaults, const Seen& seen)> changed;
};

// Makes windows from the application's window definition, one setting changed at a time, and
// reads back what each shows once the window manager has it.
class GtkSettingsTest : public ::testing::Test {
 protected:
  Seen see(host::WindowDefinition definition,
           const std::function<bool(const Seen&)>& shown = nullptr) {
    definition.label = host::Label("settings" + std::to_string(++made_));
    definition.title = definition.label.str();
    definition.start_address = host::AppPath{"/"};
    Seen seen;
    auto created = shell_.shell().create_window(definition);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
    if (!created.ok()) return seen;
    GtkWindow* window = window_titled(definition.title);
    EXPECT_NE(window, nullptr);
    if (!window) return seen;
    const auto read = [&] {
      GtkWidget* widget = GTK_WIDGET(window);
      seen.visible = gtk_widget_get_visible(widget);
      seen.resizable = gtk_window_get_resizable(window);
      seen.deletable = gtk_window_get_deletable(window);
      seen.decorated = gtk_window_get_decorated(window);
      seen.skip_taskbar = gtk_window_get_skip_taskbar_hint(window);
      seen.accept_focus = gtk_window_get_accept_focus(window);
      seen.focus_on_map = gtk_window_get_focus_on_map(window);
      if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
        seen.state = wm_state(gdk);
        std::tie(seen.x, seen.y) = frame_origin(gdk);
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &hints, &supplied) &&
            (hints.flags & PMaxSize)) {
          seen.max_width = hints.max_width;
          seen.max_height = hints.max_height;
        }
      }
    };
    // A shown window is looked at once the window manager has framed, placed and mapped it (and,
    // for a setting the window manager carries out, once it did). GDK's window state is no sign
    // of that: GDK counts a toplevel as mapped as soon as it asked for the map, while the window
    // manager may be anywhere between reparenting the window into a frame at 0,0 and moving
    // that frame into place.
    if (definition.visible) {
      EXPECT_TRUE(iterate_until([&] {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (!gdk || !viewable(gdk)) return false;
        read();
        return !shown || shown(seen);
      })) << definition.title;
    }
    read();
    if (WebKitWebView* view = web_view_in(GTK_WIDGET(window))) {
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      seen.user_agent = webkit_settings_get_user_agent(settings);
      seen.javascript = webkit_settings_get_enable_javascript(settings);
      seen.developer_extras = webkit_settings_get_enable_developer_extras(settings);
      // GTK keeps a widget's drop target under this key.
      seen.drop_target = g_object_get_data(G_OBJECT(view), "gtk-drag-dest") != nullptr;
      webkit_web_view_set_zoom_level(view, 2.0);
      seen.zoom_kept = webkit_web_view_get_zoom_level(view) == 2.0;
    } else {
      ADD_FAILURE() << "no web view in " << definition.title;
    }
    gtk_widget_destroy(GTK_WIDGET(window));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return seen;
  }

  TestShell shell_;
  int made_ = 0;
};

TEST_F(GtkSettingsTest, EveryHonouredSettingChangesTheWindowAndNoOtherDoes) {
  host::WindowDefinition base = korvane::build_description()->config.windows.at(0);
  base.centered = false;
  base.visible = true;
  const Seen defaults = see(base);
  ASSERT_TRUE(defaults.visible);
  ASSERT_NE(defaults.user_agent, "");

  const auto state = [](WmState bit) {
    return [bit](const Seen& a, const Seen& b) { return (a.state & bit) != (b.state & bit); };
  };
  // A window placed by the program is where it asked to be.
  const auto placed_at = [](int x, int y) {
    return [x, y](const Seen&, const Seen& b) { return b.x == x && b.y == y; };
  };
  const std::vector<SettingCase> cases = {
      {"x",
       [](auto& d) {
         d.x = 140.0;
         d.y = 0.0;
       },
       placed_at(140, 0)},
      {"y",
       [](auto& d) {
         d.x = 0.0;
         d.y = 140.0;
       },
       placed_at(0, 140)},
      {"max_width", [](auto& d) { d.max_width = 900.0; },
       [](auto& a, auto& b) { return a.max_width != b.max_width; }},
      {"max_height", [](auto& d) { d.max_height = 700.0; },
       [](auto& a, auto& b) { return a.max_height != b.max_height; }},
      {"keep_on_screen", [](auto& d) { d.keep_on_screen = true; }, nullptr},
      {"resizable", [](auto& d) { d.resizable = false; },
       [](auto& a, auto& b) { return a.resizable != b.resizable; }},
      {"maximizable", [](auto& d) { d.maximizable = false; }, nullptr},
      {"minimizable", [](auto& d) { d.minimizable = false; }, nullptr},
      {"closable", [](auto& d) { d.closable = false; },
       [](auto& a, auto& b) { return a.deletable != b.deletable; }},
      {"fullscreen", [](auto& d) { d.fullscreen = true; }, state(kFullscreen)},
      {"maximized", [](auto& d) { d.maximized = true; }, state(kMaximized)},
      {"visible", [](auto& d) { d.visible = false; },
       [](auto& a, auto& b) { return a.visible != b.visible; }},
      {"focused", [](auto& d) { d.focused = false; },
       [](auto& a, auto& b) { return a.focus_on_map != b.focus_on_map; }},
      {"focusable", [](auto& d) { d.focusable = false; },
       [](auto& a, auto& b) { return a.accept_focus != b.accept_focus; }},
      {"always_on_top", [](auto& d) { d.always_on_top = true; }, state(kAbove)},
      {"always_on_bottom", [](auto& d) { d.always_on_bottom = true; }, state(kBelow)},
      {"visible_on_all_workspaces", [](auto& d) { d.visible_on_all_workspaces = true; },
       state(kOnEveryWorkspace)},
      {"skip_taskbar", [](auto& d) { d.skip_taskbar = true; },
       [](auto& a, auto& b) { return a.skip_taskbar != b.skip_taskbar; }},
      {"content_protected", [](auto& d) { d.content_protected = true; }, nullptr},
      {"parent", [](auto& d) { d.parent = host::Label("elsewhere"); }, nullptr},
      {"decorated", [](auto& d) { d.decorated = false; },
       [](auto& a, auto& b) { return a.decorated != b.decorated; }},
      {"transparent", [](auto& d) { d.transparent = true; }, nullptr},
      {"shadow", [](auto& d) { d.shadow = false; }, nullptr},
      {"theme", [](auto& d) { d.theme = host::Theme::kDark; }, nullptr},
      {"background_color",
       [](auto& d) {
         d.background_color = host::Rgba{1, 2, 3, 255};
       },
       nullptr},
      {"window_effects", [](auto& d) { d.window_effects = host::WindowEffects{{"blur"}}; },
       nullptr},
      {"title_bar_style", [](auto& d) { d.title_bar_style = host::TitleBarStyle::kOverlay; },
       nullptr},
      {"hidden_title", [](auto& d) { d.hidden_title = true; }, nullptr},
      {"window_button_position",
       [](auto& d) {
         d.window_button_position = host::Point{10, 10};
       },
       nullptr},
      {"tabbing_identifier", [](auto& d) { d.tabbing_identifier = "tabs"; }, nullptr},
      {"accept_first_mouse", [](auto& d) { d.accept_first_mouse = true; }, nullptr},
      {"window_class_name", [](auto& d) { d.window_class_name = "OtherClass"; }, nullptr},
      {"scroll_bar_style", [](auto& d) { d.scroll_bar_style = host::ScrollBarStyle::kOverlay; },
       nullptr},
      {"user_agent", [](auto& d) { d.user_agent = "SettingsTest/1.0"; },
       [](auto& a, auto& b) { return a.user_agent != b.user_agent; }},
      {"scripts_disabled", [](auto& d) { d.scripts_disabled = true; },
       [](auto& a, auto& b) { return a.javascript != b.javascript; }},
      {"incognito", [](auto& d) { d.incognito = true; }, nullptr},
      {"data_directory", [](auto& d) { d.data_directory = "elsewhere"; }, nullptr},
      {"data_store_identifier",
       [](auto& d) { d.data_store_identifier = std::array<std::uint8_t, 16>{1}; }, nullptr},
      {"proxy_url",
       [](auto& d) { d.proxy_url = host::parse_absolute_url("http://127.0.0.1:9/").value(); },
       nullptr},
      {"additional_browser_args", [](auto& d) { d.additional_browser_args = "--x"; }, nullptr},
      {"browser_extensions", [](auto& d) { d.browser_extensions = true; }, nullptr},
      {"zoom_hotkeys", [](auto& d) { d.zoom_hotkeys = true; },
       [](auto& a, auto& b) { return a.zoom_kept != b.zoom_kept; }},
      {"drag_drop_handled_by_host", [](auto& d) { d.drag_drop_handled_by_host = false; },
       [](auto& a, auto& b) { return a.drop_target != b.drop_target; }},
      {"secure_app_origin", [](auto& d) { d.secure_app_origin = true; }, nullptr},
      {"devtools", [](auto& d) { d.devtools = true; },
       [](auto& a, auto& b) { return a.developer_extras != b.developer_extras; }},
      {"background_throttling",
       [](auto& d) { d.background_throttling = host::BackgroundThrottling::kDisabled; }, nullptr},
      {"link_previews", [](auto& d) { d.link_previews = false; }, nullptr},
      {"keyboard_accessory_bar_disabled", [](auto& d) { d.keyboard_accessory_bar_disabled = true; },
       nullptr},
  };

  // The table covers every setting the core knows, and says it is honoured exactly for the
  // settings the shell lists.
  std::vector<std::string_view> honoured;
  for (const SettingCase& c : cases) {
    host::WindowDefinition definition = base;
    c.set(definition);
    const auto named = host::non_default_settings(definition);
    EXPECT_NE(std::find(named.begin(), named.end(), c.setting), named.end()) << c.setting;
    if (c.changed) honoured.push_back(c.setting);
  }
  const auto listed = host::gtk::Shell::honoured_settings();
  std::vector<std::string_view> expected(listed.begin(), listed.end());
  std::ranges::sort(expected);
  std::ranges::sort(honoured);
  EXPECT_EQ(honoured, expected);

  for (const SettingCase& c : cases) {
    host::WindowDefinition definition = base;
    c.set(definition);
    if (c.changed) {
      // The window shows the setting (waiting for the window manager where it carries it out).
      const bool by_window_manager =
          std::ranges::find(kByWindowManager, c.setting) != std::end(kByWindowManager);
      const Seen seen = see(
          definition, by_window_manager ? std::function<bool(const Seen&)>([&](const Seen& now) {
            return c.changed(defaults, now);
          })
                                        : nullptr);
      EXPECT_TRUE(c.changed(defaults, seen)) << c.setting;
    } else {
      // A setting the shell does not list changes nothing it could have applied.
      EXPECT_TRUE(see(definition).same_but_place(defaults)) << c.setting;
    }
  }
}

}  // namespace

namespace contract {
INSTANTIATE_TEST_SUITE_P(Gtk, AppHandleContract, testing::Values(&make_gtk));
}  // namespace contract

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
