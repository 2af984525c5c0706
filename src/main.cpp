// The process entry. Command-line arguments are ignored: the program is configured when it is
// built, and by one environment variable.
#include "lib/run.h"

#ifdef _WIN32
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return korvane::run(); }
#else
int main() { return korvane::run(); }
#endif
