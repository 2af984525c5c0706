#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.h"
#include "host/description.h"
#include "host/label.h"

// One copy of the program per user. Two copies would write the same web data folders (cookies,
// local storage, cache) at once, so a second start hands over to the copy that runs and ends.
// Each platform finds the running copy its own way (the session bus on Linux, a named mutex on
// Windows); what the two copies then do is the same everywhere and lives here.
namespace host {

// What a start found: it is the only copy and goes on, or another copy already runs.
enum class InstanceRole { kOnly, kAnotherRuns };

// The exit status of a start that found the program running: an ordinary end, since the
// user's program is there.
inline constexpr int kAnotherRunsStatus = 0;

// The window that a second start brings to the front: the first one the description creates
// at start-up, or none.
std::optional<Label> window_for_another_start(const Configuration& config);

// The running copy's side: brings the window of `window_for_another_start` to the front and
// gives it the focus. Does nothing when that window is gone.
void present_after_another_start(AppHandle& app, const Configuration& config);

// The line a second start writes when it cannot reach the running copy to hand over (no
// session bus, or another session) and finds the lock in `lock_path` held.
std::string already_running_message(std::string_view product, std::string_view lock_path);

// The line a second start writes when the running copy holds the lock in `lock_path` but does
// not answer (it is stopped or hangs): the user has to end that copy.
std::string not_answering_message(std::string_view product, std::string_view lock_path);

// The error of a start that finds something other than a regular file at `lock_path` (a
// symbolic link, a folder, a device): the lock cannot be taken safely there, so the program does
// not start. `kind` says what was found ("a symbolic link").
std::string lock_in_the_way_message(std::string_view lock_path, std::string_view kind);

}  // namespace host
