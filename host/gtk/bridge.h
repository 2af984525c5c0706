#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.h"
#include "host/bridge.h"
#include "host/plugin.h"
#include "host/result.h"

namespace host::gtk {

// Draws this run's request key from the system's random source.
[[nodiscard]] Result<RequestKey> draw_request_key();

// Adds `scripts`, in order, to every document in every frame that `manager` serves, before the
// document's own scripts.
void add_page_scripts(WebKitUserContentManager* manager, const std::vector<std::string>& scripts);

// The bridge's end in one web view: receives the requests its documents send, drops those
// without the current key or malformed (one warning line each, naming neither key) and hands
// the others on with a responder that answers the very frame that asked.
class BridgeChannel {
 public:
  using RequestSink = std::function<void(BridgeRequest, Responder)>;

  // Registers the channel on `manager` and listens to it; `manager`'s documents must get the
  // bridge script made with the same key. Fails when the channel cannot be registered.
  [[nodiscard]] static Result<std::unique_ptr<BridgeChannel>> attach(
      WebKitUserContentManager* manager, const RequestKey& key, RequestSink sink);
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;
  ~BridgeChannel() = default;

  // The name of the message channel the bridge script posts to.
  static constexpr std::string_view kChannel = "korvaneBridge";

 private:
  BridgeChannel(const RequestKey& key, RequestSink sink) : key_(key), sink_(std::move(sink)) {}
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  const RequestKey& key_;
  RequestSink sink_;
  // Declared last, so the handler is disconnected before anything it uses goes away.
  SignalConnection connection_;
};

}  // namespace host::gtk
