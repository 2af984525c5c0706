#pragma once

// The web view's message channel, over which the pages' bridge scripts post their requests and
// hear the answers.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "WebView2.h"
#include "com.h"
#include "host/result.h"
#include "host/shell_core.h"
#include "webview2_events.h"

namespace host::win32 {

// Where every message that arrives over the bridge goes.
using BridgeSink = std::function<void(BridgeMessage)>;

// Hands a message a document posted (`args`) to `sink` with the sender's address as the runtime
// reports it; `post` takes the answer's envelope back to exactly the document that asked. A
// message longer than any request is handed on as its head alone, where the key is, and never
// read past it; one that is no request of the bridge script (not a text, or no number before
// it) is handed on unread.
void deliver_bridge_message(ICoreWebView2WebMessageReceivedEventArgs* args, const BridgeSink& sink,
                            std::function<void(const std::string&)> post);

// The top-level document's end of the channel: its messages go to the sink, and the answers
// back to it, for as long as the channel lives.
class BridgeChannel : public std::enable_shared_from_this<BridgeChannel> {
 public:
  // Starts hearing the messages of `webview`'s top-level document.
  [[nodiscard]] static Result<std::shared_ptr<BridgeChannel>> open(ICoreWebView2* webview,
                                                                   BridgeSink sink);

  BridgeChannel(ComPtr<ICoreWebView2> webview, BridgeSink sink)
      : webview_(std::move(webview)), sink_(std::move(sink)) {}

 private:
  HRESULT on_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);

  ComPtr<ICoreWebView2> webview_;
  const BridgeSink sink_;
  EventRegistration received_;
};

}  // namespace host::win32
