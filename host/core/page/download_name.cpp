#include "host/download_name.h"

#include <optional>

#include "host/utf8.h"
#include "unicode.h"

namespace host {
namespace {

constexpr std::string_view kFallbackName = "download";
// An extension longer than this, or one with a space in it, is part of the name rather than a
// file type ("Minutes 10.30 meeting"), and is not kept apart when numbering or shortening.
constexpr std::size_t kMaxExtensionBytes = 16;

bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

// A leading dot hides a file, and some file systems drop trailing dots and spaces, so both ends
// of a name lose them.
bool is_trimmed(char32_t c) { return c == U'.' || c == U' ' || c == U'\u3000'; }

// The position of the dot that starts `name`'s extension, if it has one worth keeping.
std::optional<std::size_t> extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot);
  if (extension.size() > kMaxExtensionBytes || extension.find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  // "data.tar.gz" numbers as "data (1).tar.gz", as archive tools expect.
  std::string_view stem = name.substr(0, dot);
  constexpr std::string_view kTar = ".tar";
  if (stem.size() > kTar.size() && stem.ends_with(kTar)) return dot - kTar.size();
  return dot;
}

// The longest prefix of well-formed UTF-8 `text` that fits in `bytes` without cutting a
// character in two.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string encode(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) utf8::append(out, c);
  return out;
}

}  // namespace

std::string sanitize_download_name(std::string_view suggested) {
  std::u32string name = *utf8::decode(utf8::sanitize(suggested));
  for (char32_t& c : name) {
    // Controls can hide or garble a name in a file manager or a terminal.
    if (is_separator(c) || unicode::is_control(c) || unicode::is_direction_control(c)) c = U'_';
  }
  std::size_t first = 0;
  while (first < name.size() && is_trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_trimmed(name[last - 1])) --last;
  std::string result = encode(name.substr(first, last - first));
  if (result.empty()) return std::string(kFallbackName);
  if (result.size() <= kMaxDownloadNameBytes) return result;

  std::string_view whole = result;
  std::string_view extension;
  std::string_view stem = whole;
  if (auto dot = extension_start(whole)) {
    extension = whole.substr(*dot);
    stem = whole.substr(0, *dot);
  }
  std::string shortened(utf8_prefix(stem, kMaxDownloadNameBytes - extension.size()));
  while (!shortened.empty() && (shortened.back() == ' ' || shortened.back() == '.')) {
    shortened.pop_back();
  }
  if (shortened.empty()) shortened = kFallbackName;
  return shortened + std::string(extension);
}

std::string numbered_download_name(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  std::size_t split = extension_start(name).value_or(name.size());
  return std::string(name.substr(0, split)) + " (" + std::to_string(number) + ")" +
         std::string(name.substr(split));
}

Result<std::string> place_under_free_name(
    std::string_view name,
    const std::function<Result<PlaceOutcome>(const std::string&)>& try_place) {
  for (unsigned number = 0; number < kMaxDownloadNameTries; ++number) {
    std::string candidate = numbered_download_name(name, number);
    auto outcome = try_place(candidate);
    if (!outcome) return outcome.error();
    if (*outcome == PlaceOutcome::kPlaced) return candidate;
  }
  return Error{"every name like \"" + std::string(name) + "\" is taken"};
}

}  // namespace host
