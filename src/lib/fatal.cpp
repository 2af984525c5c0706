/*
 * Puts one report line on standard error, assembled first so a single fwrite carries it whole.
 */
#include "lib/fatal.h"

#include <cstdio>
#include <string>

namespace korvane {

void report(std::string_view message, const host::Error* error) {
  std::string line(message);
  if (error) line += ": " + error->message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace korvane
