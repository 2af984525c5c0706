// Messages from pages: any bytes are either a request that carries the key, or dropped as
// malformed or keyless; never a crash. An accepted request written out again in the form the
// bridge script uses is accepted again with the same content, and its answer is ASCII JSON.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "host/bridge.h"

namespace {

const host::RequestKey& fuzz_key() {
  // The dictionary holds this key's text, so the fuzzer reaches past the key check.
  static const host::RequestKey key = [] {
    std::array<std::byte, host::RequestKey::kBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(0x10 + i);
    return host::RequestKey(bytes);
  }();
  return key;
}

void check(std::string_view message) {
  const auto parsed = host::parse_bridge_request(message, fuzz_key());
  const auto* request = std::get_if<host::BridgeRequest>(&parsed);
  if (!request) return;

  const std::string again = "{\"key\":\"" + fuzz_key().text() +
                            "\",\"cmd\":" + nlohmann::json(request->command).dump() +
                            ",\"args\":" + request->args.dump() +
                            ",\"url\":" + nlohmann::json(request->document_url).dump() + "}";
  const auto reparsed = host::parse_bridge_request(again, fuzz_key());
  const auto* same = std::get_if<host::BridgeRequest>(&reparsed);
  if (!same || same->command != request->command || same->args != request->args ||
      same->document_url != request->document_url) {
    std::abort();
  }
  for (unsigned char c : host::encode_answer(request->args)) {
    if (c < 0x20 || c > 0x7e) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The bytes as a whole message, and as the arguments and the command of a message that is
  // otherwise what the bridge script sends, so that most inputs get past the key.
  check(input);
  const std::string head = "{\"key\":\"" + fuzz_key().text() + "\",\"url\":\"https://p.example/\"";
  check(head + ",\"cmd\":\"x\",\"args\":" + std::string(input) + "}");
  check(head + ",\"args\":{},\"cmd\":\"" + std::string(input) + "\"}");
  return 0;
}
