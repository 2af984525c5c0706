#include "placement.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>

namespace host::gtk {
namespace {

// What the map handler needs; owned by the signal connection.
struct Wanted {
  PixelSize size;
  PixelSize minimum;
  bool placed = false;
};

// The primary monitor's work area in GDK's (logical) pixels, or an empty one when the display
// names no monitor.
ScreenRect primary_work_area(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

// The frame the window manager has put around `window`, in GDK's (logical) pixels. The window
// manager publishes it as _NET_FRAME_EXTENTS (left, right, top, bottom, in device pixels) once it
// has framed the window; GDK's own frame geometry lags behind at that point.
FrameExtents frame_extents(GdkWindow* window) {
  g_autofree guchar* data = nullptr;
  gint length = 0;
  GdkAtom type;
  gint format;
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 4 * sizeof(long), FALSE,
                        &type, &format, &length, &data) ||
      !data || length < static_cast<gint>(4 * sizeof(long))) {
    return {};
  }
  const long* extents = reinterpret_cast<const long*>(data);
  const long scale = std::max(gdk_window_get_scale_factor(window), 1);
  // Rounded up, so a frame of an odd number of device pixels is never counted short.
  auto logical = [scale](long device) { return static_cast<int>((device + scale - 1) / scale); };
  return {logical(extents[0]), logical(extents[1]), logical(extents[2]), logical(extents[3])};
}

gboolean place_when_framed(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* wanted = static_cast<Wanted*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (wanted->placed || !gdk_window) return FALSE;
  wanted->placed = true;
  const ScreenRect area = primary_work_area(gtk_widget_get_display(widget));
  if (area.width <= 0 || area.height <= 0) return FALSE;
  const Placement placement =
      fit_to_work_area(area, frame_extents(gdk_window), wanted->size, wanted->minimum);
  GtkWindow* window = GTK_WINDOW(widget);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  if (width != placement.client.width || height != placement.client.height) {
    gtk_window_resize(window, placement.client.width, placement.client.height);
  }
  // With the default (north-west) gravity, a move places the frame's top-left corner.
  gtk_window_move(window, placement.frame_x, placement.frame_y);
  return FALSE;
}

}  // namespace

SignalConnection place_centred(GtkWindow* window, const WindowDefinition& definition) {
  const PixelSize wanted{static_cast<int>(definition.width), static_cast<int>(definition.height)};
  const PixelSize minimum{static_cast<int>(definition.min_width.value_or(0)),
                          static_cast<int>(definition.min_height.value_or(0))};
  gtk_window_set_default_size(window, wanted.width, wanted.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) return {};
  // A first guess without the frame, so the window does not open larger than the screen; the
  // map handler corrects it by the frame.
  const Placement guess =
      fit_to_work_area(primary_work_area(display), FrameExtents{}, wanted, minimum);
  gtk_window_set_default_size(window, guess.client.width, guess.client.height);
  auto owned = std::make_unique<Wanted>(Wanted{wanted, minimum});
  const gulong id = g_signal_connect_data(
      window, "map-event", G_CALLBACK(&place_when_framed), owned.release(),
      [](gpointer data, GClosure*) { delete static_cast<Wanted*>(data); }, GConnectFlags{});
  return SignalConnection(window, id);
}

void hold_minimum_client_size(GtkWidget* content, const WindowDefinition& definition) {
  if (!definition.min_width && !definition.min_height) return;
  gtk_widget_set_size_request(content, static_cast<int>(definition.min_width.value_or(-1)),
                              static_cast<int>(definition.min_height.value_or(-1)));
}

}  // namespace host::gtk
