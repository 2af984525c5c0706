// asset-pack: makes the build's page directory and packs it into the program's asset table.
//
//   asset-pack [--define NAME=VALUE]... [--symbol NAMESPACE::NAME] SOURCE_DIR PAGE_DIR OUTPUT.cpp
//
// PAGE_DIR is made to hold exactly the files of SOURCE_DIR, with "@NAME@" in HTML pages replaced
// by VALUE. Every file of PAGE_DIR then becomes one entry of the table, keyed by its "/"-rooted
// path and stored as one Brotli stream. Files are only rewritten when their content changes, so
// an unchanged page directory does not make the program rebuild.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "asset_pack.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "asset-pack: %s\n", message.c_str());
  return 1;
}

bool same_content(const std::filesystem::path& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return current == content;
}

}  // namespace

int main(int argc, char** argv) {
  std::string symbol = "kAssetTable";
  std::vector<asset_pack::Define> defines;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--define" && i + 1 < argc) {
      auto define = asset_pack::parse_define(argv[++i]);
      if (!define) return fail(define.error().message);
      defines.push_back(std::move(define).value());
    } else if (arg == "--symbol" && i + 1 < argc) {
      symbol = argv[++i];
    } else if (arg.starts_with("--")) {
      return fail("unknown option " + std::string(arg));
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) {
    return fail(
        "usage: asset-pack [--define NAME=VALUE]... [--symbol NAMESPACE::NAME] SOURCE_DIR "
        "PAGE_DIR OUTPUT.cpp");
  }
  const std::filesystem::path source_dir(positional[0]);
  const std::filesystem::path page_dir(positional[1]);
  const std::filesystem::path output(positional[2]);

  if (auto staged = asset_pack::stage_pages(source_dir, page_dir, defines); !staged) {
    return fail(staged.error().message);
  }
  auto entries = asset_pack::pack_directory(page_dir);
  if (!entries) return fail(entries.error().message);
  const std::string source = asset_pack::emit_table_source(*entries, symbol);
  if (same_content(output, source)) return 0;

  // Written beside the output and renamed over it, so a failed run leaves no half-written table.
  std::filesystem::path partial = output;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) return fail("cannot write " + partial.string());
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  if (error) return fail("cannot write " + output.string() + ": " + error.message());
  return 0;
}
