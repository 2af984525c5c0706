#include "host/log_text.h"

namespace host {

std::string clipped_for_log(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // A UTF-8 character's continuation bytes (10xxxxxx) are not split from its first byte.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...[" + std::to_string(text.size() - cut) +
         " more bytes]";
}

}  // namespace host
