// Reads texts from standard input and writes, for each, the start-up navigation script that
// sends a web view to it. Both streams frame each item as its length in bytes, a line feed and
// the bytes, so any text, line ends and NULs included, passes through unchanged.
#include <cstdio>
#include <iostream>
#include <string>

#include "lib/startup_hook.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::size_t length = 0;
  while (std::cin >> length) {
    if (std::cin.get() != '\n') {
      std::cerr << "expected a line feed after the length\n";
      return 2;
    }
    std::string text(length, '\0');
    if (!std::cin.read(text.data(), static_cast<std::streamsize>(length))) {
      std::cerr << "the input ended inside an item\n";
      return 2;
    }
    const std::string script = korvane::startup_navigation_script(text);
    std::cout << script.size() << '\n' << script;
  }
  return std::cin.eof() ? 0 : 2;
}
