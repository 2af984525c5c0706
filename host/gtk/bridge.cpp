#include "bridge.h"

#include <memory>
#include <utility>

namespace host::gtk {
namespace {

// Owns one reference to a script message's reply, and the script context its answer is made in.
class ReplyRef {
 public:
  ReplyRef(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::retain(context)) {}
  ReplyRef(const ReplyRef&) = delete;
  ReplyRef& operator=(const ReplyRef&) = delete;
  ~ReplyRef() { webkit_script_message_reply_unref(reply_); }

  void send(const std::string& text) {
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace

void add_page_scripts(WebKitUserContentManager* manager, const std::vector<std::string>& scripts) {
  for (const std::string& source : scripts) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
  }
}

Result<std::unique_ptr<BridgeChannel>> BridgeChannel::attach(WebKitUserContentManager* manager,
                                                             MessageSink sink) {
  std::unique_ptr<BridgeChannel> channel(new BridgeChannel(std::move(sink)));
  const std::string signal = "script-message-with-reply-received::" + std::string(kChannel);
  // Connected before the channel is registered, so that no message can arrive unheard.
  channel->connection_ =
      connect(manager, signal.c_str(), &BridgeChannel::on_message, channel.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          manager, std::string(kChannel).c_str(), nullptr)) {
    return Error{"could not register the command bridge's message channel"};
  }
  return channel;
}

gboolean BridgeChannel::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* channel = static_cast<BridgeChannel*>(self);
  // Anything but a string is no request; an empty text is dropped as malformed like it.
  g_autoptr(GBytes) bytes =
      jsc_value_is_string(message) ? jsc_value_to_string_as_bytes(message) : nullptr;
  gsize size = 0;
  const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  // A message left unanswered lets its reply go unanswered: the message channel then settles
  // the sender's own call with nothing, which the bridge script never passes on as an answer.
  auto pending = std::make_shared<ReplyRef>(reply, jsc_value_get_context(message));
  channel->sink_(BridgeMessage{std::string_view(data ? data : "", size), std::nullopt,
                               [pending](std::string answer) { pending->send(answer); }});
  return TRUE;
}

}  // namespace host::gtk
