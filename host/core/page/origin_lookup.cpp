/*
 * Answers requests to the application origin from the asset provider and settles the media type of
 * each answer. The request path is decoded and tried under up to four keys, and the first asset
 * found is served. Its type comes from the leading bytes, else from the extension of the path,
 * else from whether the content reads as text; a key ending in .html skips this and is served as
 * HTML. Paths are quoted before they enter a log line or an error.
 */
#include "host/origin_lookup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

#include "hex.h"
#include "host/asset_key.h"
#include "host/log_text.h"
#include "host/utf8.h"
#include "unicode.h"

namespace host {
namespace {

// Percent-decodes `text`; a "%" that does not start two hex digits stays as written. Byte
// sequences that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%41" i is 0 and 2 < 3, so it decodes, while "%4"
    // stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      auto high = hex_digit_value(text[i + 1]);
      auto low = hex_digit_value(text[i + 2]);
      if (high && low) {
        // For "%41" this is 4 * 16 + 1 = 65, the letter A. The result is not scanned again, so
        // "%2541" becomes "%41" and no more.
        bytes += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Checked only once all bytes are joined, since one character may span several escapes, as
  // "%C3%A9" does.
  return utf8::sanitize(bytes);
}

// `text` in double quotes, with quotes, backslashes, control characters, line and paragraph
// separators and text-direction controls escaped, so a request path can neither forge or break a
// log line nor make it read otherwise than it is written.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  // Sanitizing first means that ill-formed input is still logged, with U+FFFD in place of the bad
  // bytes, where decoding it directly would give nothing.
  for (char32_t c : utf8::decode(utf8::sanitize(text)).value_or(std::u32string())) {
    if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // Exactly fits four characters such as \x1F and the closing NUL; this branch sees no value
      // above 0x7F.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      out += escape;
    } else if (unicode::is_control(c) || unicode::is_direction_control(c) || c == 0x2028 ||
               c == 0x2029) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(c));
      out += escape;
    } else {
      utf8::append(out, c);
    }
  }
  out += '"';
  return out;
}

// Compares as unsigned bytes, because char may be signed and a prefix byte such as 0x89 would then
// be negative and never match.
bool starts_with_bytes(std::span<const std::uint8_t> content, std::string_view prefix) {
  return content.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), content.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Whether the content, past leading white space and a byte-order mark, opens an HTML document.
bool looks_like_html(std::span<const std::uint8_t> content) {
  std::size_t i = 0;
  if (starts_with_bytes(content, "\xEF\xBB\xBF")) i = 3;
  while (i < content.size() && std::isspace(content[i])) ++i;
  static constexpr std::array<std::string_view, 4> kOpenings = {"<!doctype html", "<html", "<head",
                                                                "<body"};
  for (std::string_view opening : kOpenings) {
    // i never exceeds the size, so the subtraction cannot wrap; with too few bytes left this
    // opening cannot match.
    if (content.size() - i < opening.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < opening.size() && match; ++k) {
      match = std::tolower(content[i + k]) == static_cast<unsigned char>(opening[k]);
    }
    if (!match) continue;
    // The name must end here, so that "<header" is not taken for "<head".
    const std::size_t after = i + opening.size();
    if (after == content.size() || content[after] == '>' || std::isspace(content[after])) {
      return true;
    }
  }
  return false;
}

std::optional<std::string_view> type_from_signature(std::span<const std::uint8_t> content) {
  if (looks_like_html(content)) return "text/html";
  if (starts_with_bytes(content, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts_with_bytes(content, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(content, "GIF87a") || starts_with_bytes(content, "GIF89a")) {
    return "image/gif";
  }
  // RIFF is a container for several formats. Bytes 4 to 7 hold a length and bytes 8 to 11 name the
  // format, so 12 bytes must be there before they are compared.
  if (starts_with_bytes(content, "RIFF") && content.size() >= 12 &&
      std::equal(content.begin() + 8, content.begin() + 12, "WEBP")) {
    return "image/webp";
  }
  if (starts_with_bytes(content, "%PDF-")) return "application/pdf";
  if (starts_with_bytes(content, "wOFF")) return "font/woff";
  if (starts_with_bytes(content, "wOF2")) return "font/woff2";
  // The length is given because the signature starts with NUL; without it the view would be empty
  // and would match any content.
  if (starts_with_bytes(content, std::string_view("\0asm", 4))) return "application/wasm";
  return std::nullopt;
}

std::optional<std::string_view> type_from_extension(std::string_view path) {
  // Only the last path segment counts, so the dot in "v1.2/readme" does not start an extension.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"xml", "application/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
  }};
  for (const auto& [known, type] : kTypes) {
    if (known == extension) return type;
  }
  return std::nullopt;
}

// Readable text: well-formed UTF-8 without NUL or other control characters besides white space.
bool is_text(std::span<const std::uint8_t> content) {
  for (std::uint8_t byte : content) {
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') return false;
  }
  return utf8::is_valid(
      std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

}  // namespace

// Content wins over the name: PNG bytes requested as "logo.jpg" are served as image/png. SVG, CSS
// and scripts have no signature here and depend on their extension.
std::string media_type_for(std::span<const std::uint8_t> content, std::string_view path) {
  if (auto type = type_from_signature(content)) return std::string(*type);
  if (auto type = type_from_extension(path)) return std::string(*type);
  return is_text(content) ? "text/plain" : "application/octet-stream";
}

Result<OriginResponse> answer_app_origin_request(const AssetProvider& assets,
                                                 std::string_view request_path,
                                                 const LogSink& log) {
  std::string_view raw = request_path;
  // One trailing slash is dropped, so "/docs/" and "/docs" find the same asset, and "/" becomes
  // empty and leads to index.html.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // For "/docs" these are "docs", "docs.html", "docs/index.html" and "index.html". The last one
  // answers paths that have no asset of their own with the start page, so a mistyped image path
  // also gets that page rather than an error.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "index.html"};
  std::string tried;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // A path with ".." misses: no key holds it.
    std::string key = asset_key(candidates[i]);
    if (auto bytes = assets.get(key)) {
      // The key and the bytes are moved out here, so from now on only the response may be read.
      OriginResponse response{std::move(key), std::move(*bytes), {}};
      // Looks at the key that was found, not at the request: "/docs" answered by "docs.html" is a
      // page too.
      if (response.key.ends_with(".html")) {
        // Pages are served as text: whatever is not UTF-8 in them becomes U+FFFD.
        const std::string text = utf8::sanitize(std::string_view(
            reinterpret_cast<const char*>(response.body.data()), response.body.size()));
        response.body.assign(text.begin(), text.end());
        response.media_type = "text/html";
      } else {
        response.media_type = media_type_for(response.body, path);
      }
      return response;
    }
    tried += (tried.empty() ? "" : ", ") + quoted(key);
    // The last candidate has no successor to name, and the sink may be empty.
    if (i + 1 < candidates.size() && log) {
      log(LogLevel::kDebug, "application origin: no asset for path " +
                                clipped_for_log(quoted(candidates[i])) + "; trying " +
                                clipped_for_log(quoted(candidates[i + 1])));
    }
  }
  // Reached only when the index.html fallback is missing as well.
  if (log) {
    log(LogLevel::kError, "application origin: asset not found for path " +
                              clipped_for_log(quoted(path)) + " (tried " + clipped_for_log(tried) +
                              ")");
  }
  return Error{"asset not found: " + quoted(path)};
}

}  // namespace host
