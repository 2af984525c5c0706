#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.h"
#include "host/result.h"
#include "host/shell_core.h"

namespace host::gtk {

// Adds `scripts`, in order, to every document in every frame that `manager` serves, before the
// document's own scripts.
void add_page_scripts(WebKitUserContentManager* manager, const std::vector<std::string>& scripts);

// The bridge's end in one web view: hands every message its documents send to the sink, with a
// reply that answers the very frame that asked.
class BridgeChannel {
 public:
  using MessageSink = std::function<void(BridgeMessage)>;

  // Registers the channel on `manager` and listens to it. Fails when the channel cannot be
  // registered.
  [[nodiscard]] static Result<std::unique_ptr<BridgeChannel>> attach(
      WebKitUserContentManager* manager, MessageSink sink);
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;
  ~BridgeChannel() = default;

  // The name of the message channel the bridge script posts to.
  static constexpr std::string_view kChannel = "korvaneBridge";

 private:
  explicit BridgeChannel(MessageSink sink) : sink_(std::move(sink)) {}
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  MessageSink sink_;
  // Declared last, so the handler is disconnected before anything it uses goes away.
  SignalConnection connection_;
};

}  // namespace host::gtk
