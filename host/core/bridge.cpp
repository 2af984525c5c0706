#include "host/bridge.h"

#include <optional>
#include <set>

#include "hex.h"
#include "host/js_string.h"
#include "host/random.h"

namespace host {
namespace {

// Deeper messages are not something the bridge script ever sends for a sensible argument, and
// refusing them keeps every later walk over the value shallow.
constexpr int kMaxDepth = 64;

// The UTF-16 unit of a "\uXXXX" escape starting at `at`, or nothing.
std::optional<unsigned> escape_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const auto digit = hex_digit_value(text[i]);
    if (!digit) return std::nullopt;
    unit = unit * 16 + *digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Scripts' strings may hold lone surrogates, which their JSON text writes as escapes that no
// Unicode text can carry. Each such escape becomes U+FFFD, as the web does when it encodes such
// a string. Fails when the text nests deeper than kMaxDepth. Everything else is left for the
// JSON parser to judge.
std::optional<std::string> prepare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      if (c == '[' || c == '{') {
        if (++depth > kMaxDepth) return std::nullopt;
      }
      if (c == ']' || c == '}') --depth;
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    const auto unit = escape_unit(text, i);
    if (!unit) {
      // Any other escape is two characters; a broken one is the parser's to refuse.
      out += c;
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const auto next = escape_unit(text, i + 6);
      if (next && is_low_surrogate(*next)) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
      out += "\\ufffd";
    } else if (is_low_surrogate(*unit)) {
      out += "\\ufffd";
    } else {
      out.append(text.substr(i, 6));
    }
    i += 5;
  }
  return out;
}

}  // namespace

RequestKey::RequestKey(const std::array<std::byte, kBytes>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::byte b : bytes) {
    const auto value = std::to_integer<unsigned>(b);
    text_ += kDigits[value >> 4];
    text_ += kDigits[value & 0xF];
  }
}

Result<RequestKey> draw_request_key() {
  std::array<std::byte, RequestKey::kBytes> bytes{};
  if (auto filled = fill_random(bytes); !filled) {
    return Error{"could not draw the request key: " + filled.error().message};
  }
  return RequestKey(bytes);
}

bool RequestKey::matches(std::string_view candidate) const {
  if (candidate.size() != text_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    difference |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
  }
  return difference == 0;
}

std::variant<BridgeRequest, DropReason> parse_bridge_request(std::string_view message,
                                                             const RequestKey& key) {
  const auto prepared = prepare(message);
  if (!prepared) return DropReason::kMalformed;

  // The bridge script writes each member once; a repeated one means the message was made by
  // something else, and which of its values counted would be a guess.
  std::set<std::string> members;
  bool repeated = false;
  const nlohmann::json::parser_callback_t note_members =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
          if (!members.insert(parsed.get<std::string>()).second) repeated = true;
        }
        return true;
      };
  nlohmann::json envelope =
      nlohmann::json::parse(*prepared, note_members, /*allow_exceptions=*/false);
  if (envelope.is_discarded() || !envelope.is_object() || repeated || envelope.size() != 4) {
    return DropReason::kMalformed;
  }
  auto member = [&](const char* name) -> nlohmann::json* {
    auto found = envelope.find(name);
    return found == envelope.end() ? nullptr : &*found;
  };
  nlohmann::json* sent_key = member("key");
  nlohmann::json* command = member("cmd");
  nlohmann::json* args = member("args");
  nlohmann::json* url = member("url");
  if (!sent_key || !command || !args || !url || !sent_key->is_string() || !command->is_string() ||
      !url->is_string()) {
    return DropReason::kMalformed;
  }
  if (!key.matches(sent_key->get_ref<const std::string&>())) return DropReason::kWrongKey;
  return BridgeRequest{std::move(command->get_ref<std::string&>()), std::move(*args),
                       std::move(url->get_ref<std::string&>())};
}

std::string_view describe(DropReason reason) {
  switch (reason) {
    case DropReason::kMalformed:
      return "command bridge: dropped a malformed request from a page";
    case DropReason::kWrongKey:
      return "command bridge: dropped a request from a page that does not carry the current "
             "request key";
  }
  return "command bridge: dropped a request from a page";
}

std::string bridge_script(const RequestKey& key, std::string_view channel) {
  // The message starts with the key; the rest is the page's own data, written by JSON.stringify
  // as complete values, so no part of it can change the key or add members beside it.
  const std::string head = "{\"key\":\"" + key.text() + "\"";
  std::string script;
  script += "(function () {\n";
  script += "  \"use strict\";\n";
  script += "  const head = " + quote_js_string(head) + ";\n";
  script += "  const channelName = " + quote_js_string(channel) + ";\n";
  script += "  const functionName = " + quote_js_string(kRequestFunction) + ";\n";
  script += R"JS(  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[channelName];
  if (!channel) return;
  // Everything the request function relies on is taken now, before the document's own scripts
  // run, so that nothing a page replaces later can see a message or change what is sent.
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const PromiseType = Promise;
  const defineProperty = Object.defineProperty;
  const url = stringify(String(window.location.href));
  const ignore = function () {};

  function request(command, args = {}, options = {}) {
    return new PromiseType(function (resolve, reject) {
      const argsText = stringify(args);
      if (argsText === undefined) {
        throw new TypeError("The arguments of a request must be JSON values.");
      }
      const message = head + ",\"cmd\":" + stringify(command) + ",\"args\":" + argsText +
          ",\"url\":" + url + "}";
      // Only an answer of the host settles the promise; a request the host drops stays pending.
      apply(then, post(message), [function (answer) {
        if (typeof answer !== "string") return;
        let settled;
        try {
          settled = parse(answer);
        } catch (e) {
          return;
        }
        if (settled === null || typeof settled !== "object") return;
        if (settled.ok === true) resolve(settled.value);
        else if (settled.ok === false) reject(settled.error);
      }, ignore]);
    });
  }

  defineProperty(window, functionName, {
    value: request, writable: false, enumerable: false, configurable: false
  });
})();
)JS";
  return script;
}

std::string encode_answer(const Result<nlohmann::json>& answer) {
  nlohmann::json envelope = answer.ok()
                                ? nlohmann::json{{"ok", true}, {"value", answer.value()}}
                                : nlohmann::json{{"ok", false}, {"error", answer.error().message}};
  return envelope.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace host
