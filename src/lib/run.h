#pragma once

namespace korvane {

// Composes the application on the window shell, builds its description on a thread of its own
// and runs it until the application exits. Returns when the shell's run came back with success;
// any start-up failure is a fatal stop (a report on the standard error stream, exit status 101).
void run();

}  // namespace korvane
