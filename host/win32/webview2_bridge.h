#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::win32 {

// What the bridge script posts to the host over the web view's message channel is one text: the
// number under which the document awaits the answer, in decimal, a line feed, then the request
// text the shell core checks. The number comes first so that the host finds the request's key
// right after it, without reading the rest of a message of any size.
struct BridgeEnvelope {
  std::uint64_t id = 0;
  // Where the request text starts in the message.
  std::size_t request_start = 0;
};

// Reads the number at the start of a posted message: a whole number from 0 to 2^53 - 1 in
// decimal digits, without leading zeros, then a line feed. Looks at no more than the first
// seventeen characters; anything else is nothing.
std::optional<BridgeEnvelope> read_bridge_envelope(std::wstring_view message);

// The message that carries `answer` (the core's ASCII-only JSON text of an object) back to the
// document that posted the request numbered `id`: `{"id":<id>,"answer":<answer>}`, ASCII-only
// JSON text in which the answer is that object, not a text to be parsed again.
std::string answer_envelope(std::uint64_t id, const std::string& answer);

}  // namespace host::win32
