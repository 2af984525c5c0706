// The command bridge over WebView2's message channel. A document posts each request, numbered,
// with window.chrome.webview.postMessage; the host answers with PostWebMessageAsJson, and the
// document settles the promise of the request with that number.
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
      post({ id: next, request: message });
    });
  }

  defineProperty(window, functionName, {
    value: request, writable: false, enumerable: false, configurable: false
  });
})();
)JS";
  return script;
}

std::optional<BridgeEnvelope> parse_bridge_envelope(std::string_view json) {
  const auto value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object() || value.size() != 2) return std::nullopt;
  const auto id = value.find("id");
  const auto request = value.find("request");
  if (id == value.end() || request == value.end()) return std::nullopt;
  if (!id->is_number_unsigned() || id->get<std::uint64_t>() > kLargestExactNumber) {
    return std::nullopt;
  }
  if (!request->is_string()) return std::nullopt;
  return BridgeEnvelope{id->get<std::uint64_t>(), request->get<std::string>()};
}

std::string answer_envelope(std::uint64_t id, const std::string& answer) {
  const nlohmann::json envelope{{"id", id}, {"answer", answer}};
  return envelope.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace host::win32
