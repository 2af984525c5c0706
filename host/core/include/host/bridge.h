#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/result.h"

// The command bridge between pages and the host: the request key, the script that gives every
// document its request function, and the messages that travel between them. Pure code; the
// platform backend carries the messages.
namespace host {

// The name under which pages reach the request function: window.__korvaneRequest(command,
// args = {}, options = {}) returns a promise that settles with the host's answer.
inline constexpr std::string_view kRequestFunction = "__korvaneRequest";

// The script world, apart from every page's own, in which the part of the bridge that holds the
// key runs and the message channel is reachable. Page scripts can neither see nor change it.
inline constexpr std::string_view kBridgeWorld = "korvane-bridge";

// The largest request the host reads, in bytes of its message. A larger one that carries the key
// is refused with `oversize_refusal`; one without the key is dropped before it is read.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{1} << 20;

// The secret a request must carry to be heard: drawn at random once per run and known only to
// the bridge scripts the host adds to its pages. Never logged.
class RequestKey {
 public:
  static constexpr std::size_t kBytes = 16;
  // The key made of `bytes`, which must come from a cryptographic random source.
  explicit RequestKey(const std::array<std::byte, kBytes>& bytes);
  // The key as lower-case hexadecimal text, as it travels in requests.
  const std::string& text() const { return text_; }
  // Whether `candidate` is this key; the time taken does not depend on where they differ.
  bool matches(std::string_view candidate) const;

 private:
  std::string text_;
};

// Draws this run's request key from the system's random source.
[[nodiscard]] Result<RequestKey> draw_request_key();

// A request that carried the current key: the command as the page named it, its arguments and
// the address of the document that sent it.
struct BridgeRequest {
  std::string command;
  nlohmann::json args;
  std::string document_url;
};

// Why a message was dropped without an answer.
enum class DropReason { kMalformed, kWrongKey };

// A message that carried the key but is larger than kMaxRequestBytes: it is answered with
// `oversize_refusal` and never parsed.
struct OversizeRequest {};

// How many bytes a message starts with that hold its key: `{"key":"`, the key's text and `"`.
inline constexpr std::size_t kRequestHeadBytes = 8 + 2 * RequestKey::kBytes + 1;

// Judges the start of a message (its first kRequestHeadBytes bytes, or all of a shorter one):
// nothing when it starts with `key` in the form the bridge script writes, otherwise why the
// message is dropped. Reads nothing past the head, so it costs the same for any message size.
std::optional<DropReason> check_request_head(std::string_view head, const RequestKey& key);

// Parses one message from a page. A message is a JSON object whose first member is "key" written
// exactly as `{"key":"<key>"`, followed by exactly the members "cmd" (text), "args" (any value)
// and "url" (text), nested at most a fixed depth; a lone UTF-16 surrogate escape in it stands for
// U+FFFD. The key is compared first, on the raw bytes; then the size; only then is the message
// parsed, so a keyless message costs nothing and a parse never reads more than kMaxRequestBytes.
std::variant<BridgeRequest, OversizeRequest, DropReason> parse_bridge_request(
    std::string_view message, const RequestKey& key);

// The error text an oversize request is refused with.
std::string oversize_refusal();

// The one diagnostic line for a dropped message. It never contains a key or any other part of
// the message.
std::string_view describe(DropReason reason);

// The part of the bridge that holds `key`: it takes the requests the page's request function
// hands over, reads the document's address from its own view of it, sends each request to the
// host and hands the answer back. Requests larger than kMaxRequestBytes are refused without being
// sent. Every text it embeds is quoted by quote_js_string. A backend that has script worlds runs it
// in kBridgeWorld, apart from the page; one that has not runs it in the page's world before the
// page's own scripts, after request_function_script.
//
// `transport` is the backend's few lines: the body of a function that returns the function
// `send(message, deliver)`, which posts the text `message` over the backend's message channel
// and calls `deliver` with the host's answer (the object that encode_answer writes) when one
// comes; or returns nothing when the document has no channel. The lines run before any of the
// document's own scripts and take every built-in they use at once; they may use the script's
// `apply` (Reflect.apply) and `StringType` (String), taken before them.
std::string bridge_script(const RequestKey& key, std::string_view transport);

// The page's side of the bridge, run in every document's own script world: defines the request
// function, which hands the command and its arguments to the bridge's world and settles its
// promise with the answer that comes back. It holds no secret.
std::string request_function_script();

// The answer the bridge script turns into the settling of the page's promise: the value it
// resolves with, or the error text it rejects with. ASCII-only JSON text of an object, which a
// backend hands to the bridge script's transport as that object (never as a text inside it).
std::string encode_answer(const Result<nlohmann::json>& answer);

}  // namespace host
