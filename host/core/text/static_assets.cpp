/*
 * Looks up assets in a table of Brotli-compressed entries and gathers the content security policy
 * hashes that go with a page. get() decompresses the entry anew on each call, while entries()
 * hands out the stored bytes still compressed.
 */
#include "host/static_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace host {
namespace {

// Ties the decoder to its scope, so each early return in decode_brotli frees it.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

std::vector<CspHash> to_hashes(std::span<const StaticCspHash> hashes) {
  std::vector<CspHash> out;
  out.reserve(hashes.size());
  for (const StaticCspHash& hash : hashes) out.push_back({hash.kind, std::string(hash.value)});
  return out;
}

}  // namespace

// An empty vector is a valid result, for a stream with no content; failure is nullopt.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    // With no output buffer of ours, the decoder keeps the output in its own window and hands it
    // over through BrotliDecoderTakeOutput, so nothing is copied twice.
    std::size_t available_out = 0;
    // The call moves next_in and available_in forward, so the next round resumes where this one
    // stopped.
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t taken = 0;
    // The size passed in is a limit, with 0 meaning no limit, so it is set back to 0 before each
    // call. The chunk belongs to the decoder and is copied out before the decoder is called again.
    while (const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &taken)) {
      if (taken == 0) break;
      out.insert(out.end(), chunk, chunk + taken);
      taken = 0;
    }
    // The result is looked at only after the output is drained; otherwise the last chunk of a
    // finished stream would be lost.
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one complete stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // Cut short: all input was given.
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

void StaticAssets::on_setup(AppHandle&) {}

// An unknown key and an entry that fails to decode both give nullopt.
std::optional<std::vector<std::uint8_t>> StaticAssets::get(std::string_view key) const {
  for (const StaticAsset& entry : table_.entries) {
    if (entry.key == key) return decode_brotli(entry.stored);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> StaticAssets::entries()
    const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_.entries.size());
  for (const StaticAsset& entry : table_.entries) out.emplace_back(entry.key, entry.stored);
  return out;
}

// The global hashes are returned even for a key that has no page entry; a page's own hashes follow
// them.
std::vector<CspHash> StaticAssets::policy_hashes(std::string_view key) const {
  std::vector<CspHash> out = to_hashes(table_.global_hashes);
  for (const StaticPageHashes& page : table_.page_hashes) {
    if (page.key != key) continue;
    std::vector<CspHash> own = to_hashes(page.hashes);
    out.insert(out.end(), own.begin(), own.end());
    break;
  }
  return out;
}

}  // namespace host
