#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::win32 {

// What the bridge script posts to the host over the web view's message channel: the request
// text the shell core checks, and the number under which the document awaits the answer.
struct BridgeEnvelope {
  std::uint64_t id = 0;
  std::string request;
};

// Reads a posted message, as the runtime gives it in JSON form: an object with exactly the
// members "id" (a whole number from 0 to 2^53 - 1) and "request" (text). Anything else is
// nothing.
std::optional<BridgeEnvelope> parse_bridge_envelope(std::string_view json);

// The message that carries `answer` (encoded by the core) back to the document that posted the
// request numbered `id`: ASCII-only JSON text.
std::string answer_envelope(std::uint64_t id, const std::string& answer);

}  // namespace host::win32
