#include "bridge.h"

#include <memory>
#include <utility>

#include "host/log.h"
#include "host/random.h"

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

Result<RequestKey> draw_request_key() {
  std::array<std::byte, RequestKey::kBytes> bytes{};
  if (auto filled = fill_random(bytes); !filled) {
    return Error{"could not draw the request key: " + filled.error().message};
  }
  return RequestKey(bytes);
}

void add_page_scripts(WebKitUserContentManager* manager, const std::vector<std::string>& scripts) {
  for (const std::string& source : scripts) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
  }
}

Result<std::unique_ptr<BridgeChannel>> BridgeChannel::attach(WebKitUserContentManager* manager,
                                                             const RequestKey& key,
                                                             RequestSink sink) {
  std::unique_ptr<BridgeChannel> channel(new BridgeChannel(key, std::move(sink)));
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
  std::variant<BridgeRequest, DropReason> parsed = DropReason::kMalformed;
  if (jsc_value_is_string(message)) {
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    parsed = parse_bridge_request(std::string_view(data ? data : "", size), channel->key_);
  }
  if (auto* reason = std::get_if<DropReason>(&parsed)) {
    // No answer: the reply is let go unanswered. The message channel then settles the sender's
    // own call with nothing, which the bridge script never passes on as an answer.
    log(LogLevel::kWarning, describe(*reason));
    return TRUE;
  }
  auto pending = std::make_shared<ReplyRef>(reply, jsc_value_get_context(message));
  Responder responder(
      [pending](Result<nlohmann::json> answer) { pending->send(encode_answer(answer)); });
  channel->sink_(std::move(std::get<BridgeRequest>(parsed)), std::move(responder));
  return TRUE;
}

}  // namespace host::gtk
