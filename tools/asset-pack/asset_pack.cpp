#include "asset_pack.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "host/asset_key.h"

namespace asset_pack {
namespace fs = std::filesystem;

namespace {

// The widest window the table's streams use; the pages are small, so a larger one gains nothing.
constexpr int kWindowBits = 22;

host::Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return host::Error{"cannot open " + path.string()};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return host::Error{"cannot read " + path.string()};
  return bytes;
}

// Writes `content` to `path` unless it already holds exactly that.
host::Result<void> write_if_changed(const fs::path& path, std::span<const std::uint8_t> content) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    if (auto current = read_file(path);
        current && std::equal(current->begin(), current->end(), content.begin(), content.end())) {
      return host::Result<void>::success();
    }
  }
  fs::create_directories(path.parent_path(), error);
  if (error) return host::Error{"cannot create " + path.parent_path().string()};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out.flush()) return host::Error{"cannot write " + path.string()};
  return host::Result<void>::success();
}

// Splits "a::b::name" into its namespace part and its last name.
std::pair<std::string_view, std::string_view> split_symbol(std::string_view symbol) {
  auto last = symbol.rfind("::");
  if (last == std::string_view::npos) return {{}, symbol};
  return {symbol.substr(0, last), symbol.substr(last + 2)};
}

}  // namespace

std::string key_for(const fs::path& relative) { return host::asset_key(relative.generic_string()); }

host::Result<std::vector<PageFile>> list_page_files(const fs::path& page_dir) {
  std::error_code error;
  if (!fs::is_directory(page_dir, error)) {
    return host::Error{"page directory " + page_dir.string() + " is not a directory"};
  }
  std::vector<PageFile> files;
  fs::recursive_directory_iterator it(page_dir, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    files.push_back({key_for(fs::relative(it->path(), page_dir)), it->path()});
  }
  if (error) return host::Error{"cannot list " + page_dir.string() + ": " + error.message()};
  std::sort(files.begin(), files.end(),
            [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  return files;
}

host::Result<Define> parse_define(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return host::Error{"a define must have the form NAME=VALUE: " + std::string(text)};
  }
  Define define{std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
  for (char c : define.value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
        std::string_view("'\"\\<>&").find(c) != std::string_view::npos) {
      return host::Error{"the value of " + define.name +
                         " holds a character a page cannot carry as written: " + define.value};
    }
  }
  return define;
}

std::string fill_placeholders(std::string_view page, const std::vector<Define>& defines) {
  std::string out(page);
  for (const Define& define : defines) {
    const std::string placeholder = "@" + define.name + "@";
    for (auto at = out.find(placeholder); at != std::string::npos;
         at = out.find(placeholder, at + define.value.size())) {
      out.replace(at, placeholder.size(), define.value);
    }
  }
  return out;
}

host::Result<void> stage_pages(const fs::path& source_dir, const fs::path& page_dir,
                               const std::vector<Define>& defines) {
  HOST_TRY(files, list_page_files(source_dir));
  std::set<fs::path> staged;
  for (const PageFile& file : files) {
    HOST_TRY(content, read_file(file.path));
    const fs::path destination = page_dir / fs::relative(file.path, source_dir);
    if (file.key.ends_with(".html")) {
      const std::string page = fill_placeholders(
          std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), defines);
      content.assign(page.begin(), page.end());
    }
    if (auto written = write_if_changed(destination, content); !written) return written.error();
    staged.insert(destination.lexically_normal());
  }

  // Whatever the page directory holds beyond the pages goes, deepest first.
  std::error_code error;
  std::vector<fs::path> present;
  for (fs::recursive_directory_iterator it(page_dir, error), end; !error && it != end;
       it.increment(error)) {
    present.push_back(it->path());
  }
  if (error) return host::Error{"cannot list " + page_dir.string() + ": " + error.message()};
  std::sort(present.rbegin(), present.rend());
  for (const fs::path& path : present) {
    const bool is_page = staged.contains(path.lexically_normal());
    if (is_page) continue;
    if (fs::is_directory(path, error) && !fs::is_empty(path, error)) continue;
    fs::remove(path, error);
    if (error) return host::Error{"cannot remove " + path.string() + ": " + error.message()};
  }
  return host::Result<void>::success();
}

host::Result<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> content) {
  std::vector<std::uint8_t> stored(BrotliEncoderMaxCompressedSize(content.size()));
  // A zero bound means the content is too large for one call; nothing in a page directory is.
  if (stored.empty()) return host::Error{"content too large to compress"};
  std::size_t stored_size = stored.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_GENERIC, content.size(),
                             content.data(), &stored_size, stored.data())) {
    return host::Error{"the Brotli encoder failed"};
  }
  stored.resize(stored_size);
  return stored;
}

host::Result<std::vector<PackedEntry>> pack_directory(const fs::path& page_dir) {
  HOST_TRY(files, list_page_files(page_dir));
  std::vector<PackedEntry> entries;
  for (const PageFile& file : files) {
    HOST_TRY(content, read_file(file.path));
    auto stored = compress(content);
    if (!stored) return host::Error{file.path.string() + ": " + stored.error().message};
    entries.push_back({file.key, std::move(stored).value(), content.size()});
  }
  return entries;
}

std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F || c == '?') {
      // Octal escapes take at most three digits, so a following digit cannot join them; '?' is
      // escaped so that no two of them start a trigraph in older dialects.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string emit_table_source(const std::vector<PackedEntry>& entries, std::string_view symbol) {
  const auto [space, name] = split_symbol(symbol);
  std::string out;
  out += "// Generated by asset-pack from the page directory. Do not edit.\n";
  out += "#include <cstdint>\n\n#include \"host/static_assets.h\"\n\n";
  if (!space.empty()) out += "namespace " + std::string(space) + " {\n";
  out += "namespace {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedEntry& entry = entries[i];
    out += "\n// " + cpp_string_literal(entry.key) + ": " + std::to_string(entry.original_size) +
           " bytes, stored as " + std::to_string(entry.stored.size()) + ".\n";
    out += "constexpr std::uint8_t kStored" + std::to_string(i) + "[] = {";
    for (std::size_t b = 0; b < entry.stored.size(); ++b) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x,", entry.stored[b]);
      out += b % 16 == 0 ? "\n    " : " ";
      out += hex;
    }
    out += "\n};\n";
  }
  if (!entries.empty()) {
    out += "\nconstexpr host::StaticAsset kEntries[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out +=
          "    {" + cpp_string_literal(entries[i].key) + ", kStored" + std::to_string(i) + "},\n";
    }
    out += "};\n";
  }
  out += "\n}  // namespace\n\n";
  // No content-security policy is configured, so no hash sources are computed: both hash
  // members stay empty.
  const std::string table = entries.empty() ? "{}" : "kEntries";
  out += "extern const host::StaticAssetTable " + std::string(name) + ";\n";
  out +=
      "constinit const host::StaticAssetTable " + std::string(name) + "{" + table + ", {}, {}};\n";
  if (!space.empty()) out += "\n}  // namespace " + std::string(space) + "\n";
  return out;
}

}  // namespace asset_pack
