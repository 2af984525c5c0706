// The command bridge over WebView2's message channel. A document posts each request, numbered,
// as one text with window.chrome.webview.postMessage; the host answers with PostWebMessageAsJson
// (the number and the answer object), and the document settles the promise of the request with
// that number. The bridge script itself is the core's; only its transport lines are here.
#include "webview2_bridge.h"

#include "host/bridge.h"
#include "webview.h"

namespace host::win32 {
namespace {

// The largest whole number a page's JavaScript counts exactly.
constexpr std::uint64_t kLargestExactNumber = (std::uint64_t{1} << 53) - 1;

// The bridge script's lines over the web view's message channel. A request goes as one text: its
// number in decimal, a line feed, then the request, so that the host finds the request's key
// right after the number without reading the rest of a message of any size. The host answers
// with an object naming the number and carrying the answer as an object.
constexpr std::string_view kTransport = R"JS(
    const webview = window.chrome && window.chrome.webview;
    if (!webview) return undefined;
    const post = webview.postMessage.bind(webview);
    const listen = webview.addEventListener.bind(webview);
    const mapGet = Map.prototype.get;
    const mapSet = Map.prototype.set;
    const mapDelete = Map.prototype.delete;
    const waiting = new Map();
    let next = 0;
    // Only an answer of the host settles a request; a request the host drops stays pending.
    listen("message", function (event) {
      const data = event.data;
      if (data === null || typeof data !== "object" || typeof data.id !== "number") return;
      const deliver = apply(mapGet, waiting, [data.id]);
      if (!deliver) return;
      apply(mapDelete, waiting, [data.id]);
      deliver(data.answer);
    });
    return function (message, deliver) {
      next += 1;
      apply(mapSet, waiting, [next, deliver]);
      post(StringType(next) + "\n" + message);
    };)JS";

}  // namespace

std::string webview_bridge_script(const RequestKey& key) {
  // Without script worlds, both halves of the bridge run in the page's own world, before the
  // page's scripts: the request function, then the part that holds the key and posts over the
  // web view's message channel.
  return request_function_script() + bridge_script(key, kTransport);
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
  // `answer` is the core's ASCII-only JSON text of an object, so the envelope carries it as that
  // object, and the document reads it without a second parse.
  return "{\"id\":" + std::to_string(id) + ",\"answer\":" + answer + "}";
}

}  // namespace host::win32
