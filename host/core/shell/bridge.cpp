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

std::optional<DropReason> check_request_head(std::string_view head, const RequestKey& key) {
  constexpr std::string_view kOpening = "{\"key\":\"";
  if (!head.starts_with(kOpening)) return DropReason::kMalformed;
  head.remove_prefix(kOpening.size());
  const std::size_t key_length = 2 * RequestKey::kBytes;
  // Whatever stands where the key belongs is compared in full, so that the time taken does not
  // tell how much of it was right.
  const std::string_view candidate = head.substr(0, key_length);
  const bool closed = head.size() > key_length && head[key_length] == '"';
  if (!key.matches(candidate) || !closed) return DropReason::kWrongKey;
  return std::nullopt;
}

std::variant<BridgeRequest, OversizeRequest, DropReason> parse_bridge_request(
    std::string_view message, const RequestKey& key) {
  if (auto dropped = check_request_head(message.substr(0, kRequestHeadBytes), key)) {
    return *dropped;
  }
  if (message.size() > kMaxRequestBytes) return OversizeRequest{};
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
  nlohmann::json* command = member("cmd");
  nlohmann::json* args = member("args");
  nlohmann::json* url = member("url");
  if (!member("key") || !command || !args || !url || !command->is_string() || !url->is_string()) {
    return DropReason::kMalformed;
  }
  return BridgeRequest{std::move(command->get_ref<std::string&>()), std::move(*args),
                       std::move(url->get_ref<std::string&>())};
}

std::string oversize_refusal() {
  return "Request refused: it is larger than " + std::to_string(kMaxRequestBytes / 1024) + " KiB";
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

namespace {

// The events by which a document's request function and the bridge's world hand requests and
// answers to each other. Both worlds see the same document, but no script value of one world is
// reachable from the other; only the events' texts cross.
constexpr std::string_view kRequestEvent = "korvane-bridge-request";
constexpr std::string_view kAnswerEvent = "korvane-bridge-answer";

// The opening both halves of the bridge share: a strict function scope that knows the names of
// the two events they pass requests and answers by.
std::string script_opening() {
  std::string script = "(function () {\n  \"use strict\";\n";
  script += "  const requestEvent = " + quote_js_string(kRequestEvent) + ";\n";
  script += "  const answerEvent = " + quote_js_string(kAnswerEvent) + ";\n";
  return script;
}

}  // namespace

std::string bridge_script(const RequestKey& key, std::string_view transport) {
  // The message starts with the key, which the host checks before it reads anything else; the
  // rest is written by JSON.stringify as complete values, so no part of it can change the key or
  // add members beside it.
  const std::string head = "{\"key\":\"" + key.text() + "\"";
  std::string script = script_opening();
  script += "  const head = " + quote_js_string(head) + ";\n";
  script +=
      "  const tooLarge = " + quote_js_string(encode_answer(Error{oversize_refusal()})) + ";\n";
  // A text's length counts UTF-16 units, and each is at least one byte of the message.
  script += "  const maxLength = " + std::to_string(kMaxRequestBytes) + ";\n";
  script +=
      R"JS(  // Everything this script relies on is taken now, before the document's own scripts run: in a
  // backend without script worlds they share this world and may replace any of it later.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const location = window.location;
  const StringType = String;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const EventType = CustomEvent;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const isArray = Array.isArray;
  const target = window;
  // The message channel of this platform: a function that posts a message to the host and hands
  // the host's answer, an object, to `deliver` when one comes.
  const send = (function () {
)JS";
  script += transport;
  script += R"JS(
  })();
  if (typeof send !== "function") return;
  // A window that keeps its global object for its next document keeps this script's listener
  // as well; a second one would send every request twice.
  if (window.__korvaneBridgeReady) return;
  Object.defineProperty(window, "__korvaneBridgeReady", { value: true });

  // The document's address as this world sees it, at the moment of the request. A document
  // whose origin is not that of its address (a sandboxed frame, say) is named by no address.
  function documentAddress() {
    const href = StringType(location.href);
    return StringType(window.origin) === StringType(location.origin) ? href : "about:blank";
  }

  function answer(id, text) {
    apply(dispatch, target, [new EventType(answerEvent, { detail: id + "\n" + text })]);
  }

  function isNumber(text) {
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c < "0" || c > "9") return false;
    }
    return text.length > 0;
  }

  target.addEventListener(requestEvent, function (event) {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = apply(indexOf, detail, ["\n"]);
    if (cut < 1 || cut > 16) return;
    const id = apply(slice, detail, [0, cut]);
    if (!isNumber(id)) return;
    if (detail.length > maxLength) {
      answer(id, tooLarge);
      return;
    }
    let request;
    try {
      request = parse(apply(slice, detail, [cut + 1]));
    } catch (e) {
      return;
    }
    if (!isArray(request) || request.length !== 2 || typeof request[0] !== "string") return;
    const argsText = stringify(request[1]);
    if (argsText === undefined) return;
    const message = head + ",\"cmd\":" + stringify(request[0]) + ",\"args\":" + argsText +
        ",\"url\":" + stringify(documentAddress()) + "}";
    if (message.length > maxLength) {
      answer(id, tooLarge);
      return;
    }
    // Only an answer of the host is handed back; a request the host drops stays pending.
    send(message, function (settled) {
      if (settled === null || typeof settled !== "object") return;
      const text = stringify(settled);
      if (typeof text === "string") answer(id, text);
    });
  }, true);
})();
)JS";
  return script;
}

std::string request_function_script() {
  std::string script = script_opening();
  script += "  const functionName = " + quote_js_string(kRequestFunction) + ";\n";
  script += R"JS(  if (Object.getOwnPropertyDescriptor(window, functionName)) return;
  // Everything the request function relies on is taken now, before the document's own scripts
  // run, so that a page that replaces built-in functions later does not break its own requests.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const EventType = CustomEvent;
  const PromiseType = Promise;
  const defineProperty = Object.defineProperty;
  const target = window;
  // Requests waiting for their answers. A map, not an object keyed by the ids: an object keeps
  // room for every index it ever held, and the ids only grow.
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const pending = new Map();
  let next = 1;

  target.addEventListener(answerEvent, function (event) {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = apply(indexOf, detail, ["\n"]);
    const id = apply(slice, detail, [0, cut]);
    const settle = cut < 1 ? undefined : apply(mapGet, pending, [id]);
    if (!settle) return;
    apply(mapDelete, pending, [id]);
    let settled;
    try {
      settled = parse(apply(slice, detail, [cut + 1]));
    } catch (e) {
      return;
    }
    if (settled === null || typeof settled !== "object") return;
    if (settled.ok === true) settle.resolve(settled.value);
    else if (settled.ok === false) settle.reject(settled.error);
  }, true);

  function request(command, args = {}, options = {}) {
    return new PromiseType(function (resolve, reject) {
      const argsText = stringify(args);
      if (argsText === undefined) {
        throw new TypeError("The arguments of a request must be JSON values.");
      }
      const id = String(next++);
      apply(mapSet, pending, [id, { resolve, reject }]);
      const detail = id + "\n[" + stringify(String(command)) + "," + argsText + "]";
      apply(dispatch, target, [new EventType(requestEvent, { detail })]);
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
