// The command bridge over WebView2's message channel. A document posts each request, numbered,
// as one text with window.chrome.webview.postMessage; the host answers with PostWebMessageAsJson,
// and the document settles the promise of the request with that number.
#include "webview2_bridge.h"

#include <nlohmann/json.hpp>

#include "host/bridge.h"
#include "host/js_string.h"
#include "webview.h"

namespace host::win32 {
namespace {

// The largest whole number a page's JavaScript counts exactly.
constexpr std::uint64_t kLargestExactNumber = (std::uint64_t{1} << 53) - 1;

}  // namespace

std::string webview_bridge_script(const RequestKey& key) {
  // The request starts with the key; the rest is the page's own data, written by JSON.stringify
  // as complete values, so no part of it can change the key or add members beside it.
  const std::string head = "{\"key\":\"" + key.text() + "\"";
  std::string script;
  script += "(function () {\n";
  script += "  \"use strict\";\n";
  script += "  const head = " + quote_js_string(head) + ";\n";
  script += "  const functionName = " + quote_js_string(kRequestFunction) + ";\n";
  script += R"JS(  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  // Everything the request function relies on is taken now, before the document's own scripts
  // run, so that nothing a page replaces later can see a message or change what is sent.
  const post = channel.postMessage.bind(channel);
  const listen = channel.addEventListener.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseType = Promise;
  const MapType = Map;
  const apply = Reflect.apply;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const defineProperty = Object.defineProperty;
  const url = stringify(String(window.location.href));
  const pending = new MapType();
  let next = 0;

  // Only an answer of the host settles a promise; a request the host drops stays pending.
  listen("message", function (event) {
    const data = event.data;
    if (data === null || typeof data !== "object") return;
    const id = data.id;
    const answer = data.answer;
    if (typeof id !== "number" || typeof answer !== "string") return;
    const waiting = apply(mapGet, pending, [id]);
    if (!waiting) return;
    apply(mapDelete, pending, [id]);
    let settled;
    try {
      settled = parse(answer);
    } catch (e) {
      return;
    }
    if (settled === null || typeof settled !== "object") return;
    if (settled.ok === true) waiting.resolve(settled.value);
    else if (settled.ok === false) waiting.reject(settled.error);
  });

  function request(command, args = {}, options = {}) {
    return new PromiseType(function (resolve, reject) {
      const argsText = stringify(args);
      if (argsText === undefined) {
        throw new TypeError("The arguments of a request must be JSON values.");
      }
      const message = head + ",\"cmd\":" + stringify(command) + ",\"args\":" + argsText +
          ",\"url\":" + url + "}";
      next += 1;
      apply(mapSet, pending, [next, { resolve: resolve, reject: reject }]);
      // A text, not an object: the host then reads the number and the key from its first
      // characters, whatever the size of the rest.
      post(String(next) + "\n" + message);
    });
  }

  defineProperty(window, functionName, {
    value: request, writable: false, enumerable: false, configurable: false
  });
})();
)JS";
  return script;
}

std::optional<BridgeEnvelope> read_bridge_envelope(std::wstring_view message) {
  // 2^53 - 1 has sixteen digits.
  constexpr std::size_t kMaxDigits = 16;
  std::uint64_t id = 0;
  std::size_t digits = 0;
  for (; digits < message.size() && digits <= kMaxDigits; ++digits) {
    const wchar_t c = message[digits];
    if (c == L'\n') break;
    if (c < L'0' || c > L'9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  if (digits == 0 || digits > kMaxDigits || digits == message.size()) return std::nullopt;
  if (message[0] == L'0' && digits > 1) return std::nullopt;
  if (id > kLargestExactNumber) return std::nullopt;
  return BridgeEnvelope{id, digits + 1};
}

std::string answer_envelope(std::uint64_t id, const std::string& answer) {
  const nlohmann::json envelope{{"id", id}, {"answer", answer}};
  return envelope.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace host::win32
