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
// document's own scripts, in the document's own script world.
void add_page_scripts(WebKitUserContentManager* manager, const std::vector<std::string>& scripts);

// Adds `script` to every document in every frame that `manager` serves, before the document's
// own scripts, in the bridge's script world, which the documents' scripts cannot reach.
void add_bridge_script(WebKitUserContentManager* manager, const std::string& script);

// The bridge's end in one web view: hands every message that the bridge's script world of its
// documents sends to the sink, with a reply that answers the very frame that asked. A message
// longer than any request is handed on as its head alone, never copied whole.
class BridgeChannel {
 public:
  using MessageSink = std::function<void(BridgeMessage)>;

  // Registers the channel in the bridge's script world of `manager` and listens to it. Fails
  // when the channel cannot be registered.
  [[nodiscard]] static Result<std::unique_ptr<BridgeChannel>> attach(
      WebKitUserContentManager* manager, MessageSink sink);
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;
  ~BridgeChannel() = default;

  // The name of the message channel the bridge script posts to.
  static constexpr std::string_view kChannel = "korvaneBridge";
  // The bridge script's lines that post over this channel and pass its answers on.
  static std::string transport();

 private:
  explicit BridgeChannel(MessageSink sink) : sink_(std::move(sink)) {}
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  MessageSink sink_;
  // Declared last, so the handler is disconnected before anything it uses goes away.
  SignalConnection connection_;
};

}  // namespace host::gtk
