#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

// The build step that turns the page directory into the program's asset table.
namespace asset_pack {

// A build setting written into the pages: every "@name@" in an HTML page becomes `value`.
struct Define {
  std::string name;
  std::string value;
};

// One file of the page directory and the key it is served under.
struct PageFile {
  std::string key;
  std::filesystem::path path;
};

// One entry of the asset table: the key and the file's content as one Brotli stream.
struct PackedEntry {
  std::string key;
  std::vector<std::uint8_t> stored;
  std::size_t original_size = 0;
};

// The key of a file at `relative` inside the page directory: a leading "/", "/" between the
// components, no trailing "/".
std::string key_for(const std::filesystem::path& relative);

// Every regular file under `page_dir`, at any depth, with its key, in the byte order of the keys.
[[nodiscard]] host::Result<std::vector<PageFile>> list_page_files(
    const std::filesystem::path& page_dir);

// Parses "NAME=VALUE". The value must be safe anywhere in a page: no quotes, backslashes, angle
// brackets, ampersands or control characters.
[[nodiscard]] host::Result<Define> parse_define(std::string_view text);

// `page` with every "@name@" of `defines` replaced by its value; other text stays byte for byte.
std::string fill_placeholders(std::string_view page, const std::vector<Define>& defines);

// Makes `page_dir` hold exactly the files of `source_dir`: HTML pages with their placeholders
// filled, every other file byte for byte. Files whose content is already right are left
// untouched, so their time stamps only move when they change; files and folders that have no
// source are removed.
[[nodiscard]] host::Result<void> stage_pages(const std::filesystem::path& source_dir,
                                             const std::filesystem::path& page_dir,
                                             const std::vector<Define>& defines);

// `content` compressed as one complete Brotli stream (best quality, 22-bit window).
[[nodiscard]] host::Result<std::vector<std::uint8_t>> compress(
    std::span<const std::uint8_t> content);

// Reads and compresses every file of `page_dir`, in key order.
[[nodiscard]] host::Result<std::vector<PackedEntry>> pack_directory(
    const std::filesystem::path& page_dir);

// C++ source that defines the asset table `symbol` (a qualified name such as
// "korvane::kAssetTable", of type host::StaticAssetTable) as constant data holding `entries` in
// their order, with both content-security-policy hash members empty.
std::string emit_table_source(const std::vector<PackedEntry>& entries, std::string_view symbol);

// `text` as a C++ narrow string literal, quotes included, that holds exactly its bytes.
std::string cpp_string_literal(std::string_view text);

}  // namespace asset_pack
