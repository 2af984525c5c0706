#pragma once

#include <array>
#include <cstddef>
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

// Parses one message from a page. A message is a JSON object with exactly the members "key",
// "cmd" (text), "args" (any value) and "url" (text), nested at most a fixed depth; a lone UTF-16
// surrogate escape in it stands for U+FFFD. Anything else is malformed; a well-formed message
// whose key is not `key` is dropped for that reason.
std::variant<BridgeRequest, DropReason> parse_bridge_request(std::string_view message,
                                                             const RequestKey& key);

// The one diagnostic line for a dropped message. It never contains a key or any other part of
// the message.
std::string_view describe(DropReason reason);

// The bridge script for every document: defines the request function, which sends its
// messages through the message channel `channel` (window.webkit.messageHandlers[channel]) with
// `key`. Every text it embeds is quoted by quote_js_string.
std::string bridge_script(const RequestKey& key, std::string_view channel);

// The answer the bridge script turns into the settling of the page's promise: the value it
// resolves with, or the error text it rejects with. ASCII-only JSON text.
std::string encode_answer(const Result<nlohmann::json>& answer);

}  // namespace host
