#include "bridge.h"

#include <memory>
#include <utility>

#include "host/js_string.h"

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

  // Answers with the object that the JSON text `answer` writes.
  void send(const std::string& answer) {
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context_.get(), answer.c_str()));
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

void add_bridge_script(WebKitUserContentManager* manager, const std::string& script) {
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                       std::string(kBridgeWorld).c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
}

std::string BridgeChannel::transport() {
  // The channel settles the call that posted a message with the reply's value; a message the
  // host left unanswered settles it with nothing.
  return "    const handlers = window.webkit && window.webkit.messageHandlers;\n"
         "    const channel = handlers && handlers[" +
         quote_js_string(kChannel) +
         "];\n"
         "    if (!channel) return undefined;\n"
         "    const post = channel.postMessage.bind(channel);\n"
         "    const ignore = function () {};\n"
         "    return function (message, deliver) { post(message).then(deliver, ignore); };";
}

Result<std::unique_ptr<BridgeChannel>> BridgeChannel::attach(WebKitUserContentManager* manager,
                                                             MessageSink sink) {
  std::unique_ptr<BridgeChannel> channel(new BridgeChannel(std::move(sink)));
  const std::string signal = "script-message-with-reply-received::" + std::string(kChannel);
  // Connected before the channel is registered, so that no message can arrive unheard.
  channel->connection_ =
      connect(manager, signal.c_str(), &BridgeChannel::on_message, channel.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          manager, std::string(kChannel).c_str(), std::string(kBridgeWorld).c_str())) {
    return Error{"could not register the command bridge's message channel"};
  }
  return channel;
}

namespace {

// The text of `value` as UTF-8 bytes.
std::string text_of(JSCValue* value) {
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

// Whether the text `message` is longer than any request the host reads, found without copying
// it: its length in UTF-16 units, each of which is at least one byte of UTF-8.
bool longer_than_any_request(JSCValue* message) {
  auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "length"));
  return length && jsc_value_is_number(length.get()) &&
         jsc_value_to_double(length.get()) > static_cast<double>(kMaxRequestBytes);
}

// The first `units` UTF-16 units of the text `message`, as UTF-8.
std::string head_of(JSCValue* message, std::size_t units) {
  auto head = GObjectPtr<JSCValue>::adopt(jsc_value_object_invoke_method(
      message, "slice", G_TYPE_INT, 0, G_TYPE_INT, static_cast<int>(units), G_TYPE_NONE));
  return head && jsc_value_is_string(head.get()) ? text_of(head.get()) : std::string();
}

}  // namespace

gboolean BridgeChannel::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* channel = static_cast<BridgeChannel*>(self);
  // Anything but a string is no request; an empty text is dropped as malformed like it. Of a
  // message longer than any request only the head is read: without the key it is dropped for
  // the cost of its first bytes, with it refused unread.
  const bool string = jsc_value_is_string(message);
  const bool oversize = string && longer_than_any_request(message);
  const std::string text = !string    ? std::string()
                           : oversize ? head_of(message, kRequestHeadBytes)
                                      : text_of(message);
  // A message left unanswered lets its reply go unanswered: the message channel then settles
  // the sender's own call with nothing, which the bridge script never passes on as an answer.
  auto pending = std::make_shared<ReplyRef>(reply, jsc_value_get_context(message));
  BridgeMessage forwarded{text, std::nullopt,
                          [pending](std::string answer) { pending->send(answer); }};
  forwarded.form = !string    ? BridgeMessage::Form::kUnreadable
                   : oversize ? BridgeMessage::Form::kOversize
                              : BridgeMessage::Form::kWhole;
  channel->sink_(std::move(forwarded));
  return TRUE;
}

}  // namespace host::gtk
