/*
 * Ends a failed start-up through std::exit, so atexit handlers and static destructors still run.
 */
#include "setup_failure.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void exit_after_failed_setup(const Error& error) {
  std::fprintf(stderr, "Failed to setup app: %s\n", error.message.c_str());
  std::fflush(stderr);
  std::exit(kSetupFailedStatus);
}

}  // namespace host
