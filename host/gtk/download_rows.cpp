/*
 * Builds the info bars that show a download's state and handles their buttons. A progress row is
 * made once and then refreshed from the engine's byte counts; a saved or failed row tells the
 * outcome. Paths become file addresses before the desktop's default program opens them, and a
 * failed launch is reported in the row whose button was pressed.
 */
#include "download_rows.h"

#include <sys/stat.h>

#include "gobject_ptr.h"
#include "notice_area.h"

namespace host::gtk {
namespace {

// Positive numbers, since GTK keeps the negative ones for its own responses such as Cancel and
// Close.
enum NoticeResponse { kOpenFile = 1, kOpenFolder = 2 };

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

std::string base_name(const std::string& path) {
  g_autofree char* base = g_path_get_basename(path.c_str());
  // The returned string copies the characters before `base` is freed at the end of the scope.
  return base;
}

std::string size_text(guint64 bytes) {
  g_autofree char* text = g_format_size(bytes);
  return text;
}

void open_uri(const std::string& uri, GtkWidget* notice) {
  GErrorPtr error;
  // The launch context ties the started program to this display, and the call hands over a
  // reference, hence adopt.
  auto launch = GObjectPtr<GdkAppLaunchContext>::adopt(
      gdk_display_get_app_launch_context(gdk_display_get_default()));
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()),
                                         error.out())) {
    set_notice_text(notice, std::string("Could not open it: ") + error.message());
  }
}

std::string file_uri(const std::string& path) {
  // Escapes characters that an address cannot hold, such as a space, which becomes %20. A path
  // that is not absolute cannot be converted and gives an empty string.
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri ? uri : "";
}

}  // namespace

ProgressRow make_progress_row(const std::string& name, std::function<void()> cancel) {
  ProgressRow row;
  row.bar = make_notice(GTK_MESSAGE_INFO, "Downloading " + quoted(name));
  // While the download runs, Cancel is the row's only button.
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(row.bar), FALSE);
  row.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(row.progress), TRUE);
  gtk_widget_set_hexpand(row.progress, TRUE);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(row.bar));
  // The content area lays its children out side by side by default; vertical puts the progress bar
  // under the text.
  gtk_orientable_set_orientation(GTK_ORIENTABLE(content), GTK_ORIENTATION_VERTICAL);
  gtk_container_add(GTK_CONTAINER(content), row.progress);
  gtk_info_bar_add_button(GTK_INFO_BAR(row.bar), "_Cancel", GTK_RESPONSE_CANCEL);
  on_response(GTK_INFO_BAR(row.bar), [cancel = std::move(cancel)](int response) {
    if (response == GTK_RESPONSE_CANCEL) cancel();
  });
  return row;
}

void update_progress_row(GtkWidget* progress, WebKitDownload* download) {
  guint64 received = webkit_download_get_received_data_length(download);
  WebKitURIResponse* response = webkit_download_get_response(download);
  // Zero stands for an unknown size: there is no response yet, or the server did not state a
  // length.
  guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  std::string text = size_text(received);
  if (total > 0) {
    // With 500 of 2000 bytes received the fraction is 0.25; without the casts the integer division
    // would give 0 until the end.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress),
                                  static_cast<double>(received) / static_cast<double>(total));
    text += " of " + size_text(total);
  } else {
    // With no total there is no fraction to show, so each update moves the block a step to show
    // that data still arrives.
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress));
  }
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress), text.c_str());
}

GtkWidget* make_saved_row(const std::string& name, const std::string& path,
                          const std::string& folder) {
  struct stat info {};
  // The size is read from the file on disk; if that fails, the row simply leaves it out.
  std::string size = ::stat(path.c_str(), &info) == 0 ? " (" + size_text(info.st_size) + ")" : "";
  GtkWidget* bar =
      make_notice(GTK_MESSAGE_INFO, quoted(name) + size + " was saved in " + base_name(folder));
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Open", kOpenFile);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Show in _Folder", kOpenFolder);
  // The paths are captured by value because the buttons are pressed long after this function has
  // returned.
  on_response(GTK_INFO_BAR(bar), [bar, path, folder](int response) {
    if (response == kOpenFile) open_uri(file_uri(path), bar);
    if (response == kOpenFolder) open_uri(file_uri(folder), bar);
  });
  return bar;
}

GtkWidget* make_failed_row(const std::string& name, const std::string& reason) {
  std::string subject = name.empty() ? std::string("The file") : quoted(name);
  return make_notice(GTK_MESSAGE_ERROR, subject + " could not be downloaded: " + reason);
}

}  // namespace host::gtk
