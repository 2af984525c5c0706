#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace host::gtk {

// The rows a download shows in the notice area: its progress while it runs, then its outcome.

// A download's progress row: the info bar and the progress bar inside it.
struct ProgressRow {
  GtkWidget* bar = nullptr;
  GtkWidget* progress = nullptr;
};

// The progress row of the download of `name`; its Cancel button calls `cancel`.
ProgressRow make_progress_row(const std::string& name, std::function<void()> cancel);

// Shows in `progress` that `download` has received what it has so far, of how much.
void update_progress_row(GtkWidget* progress, WebKitDownload* download);

// The row that says the file was saved as `path` in `folder` (the placed name is `name`), with
// buttons that open the file and the folder.
GtkWidget* make_saved_row(const std::string& name, const std::string& path,
                          const std::string& folder);

// The row that says the download of `name` (empty when it had none yet) failed for `reason`.
GtkWidget* make_failed_row(const std::string& name, const std::string& reason);

}  // namespace host::gtk
