#include "webview2_channel.h"

#include <optional>
#include <string_view>
#include <utility>

#include "host/bridge.h"
#include "text.h"
#include "webview2_bridge.h"

namespace host::win32 {

void deliver_bridge_message(ICoreWebView2WebMessageReceivedEventArgs* args, const BridgeSink& sink,
                            std::function<void(const std::string&)> post) {
  if (!args || !sink) return;
  // The sender's address as the runtime reports it, never as the page claims it.
  CoTaskString source;
  if (FAILED(args->get_Source(source.put()))) return;
  CoTaskString posted;
  std::wstring_view message;
  std::optional<BridgeEnvelope> envelope;
  // Anything but a text is no request of the bridge script.
  if (SUCCEEDED(args->TryGetWebMessageAsString(posted.put())) && posted) {
    message = posted.view();
    envelope = read_bridge_envelope(message);
  }
  if (!envelope) {
    // The core drops it, with a warning line that shows nothing of it.
    sink(BridgeMessage{std::string_view(), std::nullopt, {}, true});
    return;
  }
  const std::wstring_view request = message.substr(envelope->request_start);
  const std::string head = narrow(request.substr(0, kRequestHeadBytes));
  // Each UTF-16 unit is at least one byte of UTF-8, so a longer text is too large to read.
  const bool oversize = request.size() > kMaxRequestBytes;
  const bool keyless = !request.starts_with(L"{\"key\":\"") || request.size() < kRequestHeadBytes;
  const std::string text = oversize || keyless ? head : narrow(request);
  auto reply = [post = std::move(post), id = envelope->id](std::string answer) {
    post(answer_envelope(id, answer));
  };
  sink(BridgeMessage{text, narrow(source.str()), std::move(reply), oversize || keyless});
}

Result<std::shared_ptr<BridgeChannel>> BridgeChannel::open(ICoreWebView2* webview,
                                                           BridgeSink sink) {
  auto channel = std::make_shared<BridgeChannel>(ComPtr<ICoreWebView2>(webview), std::move(sink));
  HOST_TRY(received, listen(webview, &ICoreWebView2::add_WebMessageReceived,
                            &ICoreWebView2::remove_WebMessageReceived,
                            make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                channel->weak_from_this(), &BridgeChannel::on_web_message),
                            "hear the pages' messages"));
  channel->received_ = std::move(received);
  return channel;
}

HRESULT BridgeChannel::on_web_message(ICoreWebView2*,
                                      ICoreWebView2WebMessageReceivedEventArgs* args) {
  std::weak_ptr<BridgeChannel> self = weak_from_this();
  deliver_bridge_message(args, sink_, [self](const std::string& json) {
    // Once the channel is closed, an answer has no document to go to.
    if (auto channel = self.lock()) channel->webview_->PostWebMessageAsJson(widen(json).c_str());
  });
  return S_OK;
}

}  // namespace host::win32
