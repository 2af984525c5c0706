#pragma once

namespace korvane {

// Composes the application on the window shell, builds its description on a thread of its own
// and runs it until the application exits. Returns the process's exit status: the shell's, or
// 101 after a fatal stop, whose report is on the standard error stream.
[[nodiscard]] int run();

}  // namespace korvane
