/*
 * Covers the message bridge between web pages and the host: the key a request must carry, the
 * parser that accepts, refuses or drops a message, the encoding of answers, and the two scripts
 * that pass requests and answers along. The parser tests feed it hand-built texts around one fixed
 * key. The script test runs both scripts under Node.js in separate worlds and puts the messages
 * they produce through the same parser, so scripts and host have to agree on the format.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "host/bridge.h"

namespace {

using host::BridgeRequest;
using host::DropReason;

// Each byte is 17 (0x11) more than the one before: 0x3c gives 3c, 4d, 5e, 6f, 80 and so on. The
// conversion to std::byte keeps the low eight bits, so at index 12 the sum 60 + 204 = 264 becomes
// 08.
host::RequestKey key_of(unsigned char first) {
  std::array<std::byte, host::RequestKey::kBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(first + i * 17);
  return host::RequestKey(bytes);
}

const host::RequestKey kKey = key_of(0x3c);
// Starting one higher makes every byte differ from its counterpart in kKey.
const host::RequestKey kOtherKey = key_of(0x3d);

// Writes the key member first, with no space before it, because the parser insists on that start.
// The rest is appended unescaped and has to bring its own leading comma. The start takes 8
// characters, the key 32 and its closing quote one, so the head is 41 characters long; the cases
// that cut a message short depend on this.
std::string envelope(const std::string& key, const std::string& rest) {
  return "{\"key\":\"" + key + "\"" + rest + "}";
}

TEST(RequestKey, IsThirtyTwoLowerCaseHexDigits) {
  EXPECT_TRUE(std::regex_match(kKey.text(), std::regex("[0-9a-f]{32}")));
  EXPECT_NE(kKey.text(), kOtherKey.text());
  EXPECT_TRUE(kKey.matches(kKey.text()));
  EXPECT_FALSE(kKey.matches(kOtherKey.text()));
  // One digit too few, one too many and no digits at all must fail like a different key does, so a
  // shared prefix is not enough.
  EXPECT_FALSE(kKey.matches(kKey.text().substr(0, 31)));
  EXPECT_FALSE(kKey.matches(kKey.text() + "0"));
  EXPECT_FALSE(kKey.matches(""));
}

TEST(BridgeRequestParsing, ReadsAWellFormedRequest) {
  const auto parsed = host::parse_bridge_request(
      envelope(kKey.text(), R"(,"cmd":"plugin:shell|open","args":{"path":"https://a.example/"},)"
                            R"("url":"https://portal.example/x")"),
      kKey);
  // The assertion ends the test on the wrong alternative, where std::get would throw.
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
  const auto& request = std::get<BridgeRequest>(parsed);
  EXPECT_EQ(request.command, "plugin:shell|open");
  EXPECT_EQ(request.args, (nlohmann::json{{"path", "https://a.example/"}}));
  // The address comes from the message's url member, not from the path in the arguments.
  EXPECT_EQ(request.document_url, "https://portal.example/x");
}

// The name becomes the last part of the test's name, so it has to be unique and made of letters,
// digits and underscores, as GoogleTest requires.
struct DropCase {
  const char* name;
  std::string message;
  DropReason reason;
};

class BridgeRequestDropping : public testing::TestWithParam<DropCase> {};

TEST_P(BridgeRequestDropping, DropsForTheRightReason) {
  const auto parsed = host::parse_bridge_request(GetParam().message, kKey);
  ASSERT_TRUE(std::holds_alternative<DropReason>(parsed));
  EXPECT_EQ(std::get<DropReason>(parsed), GetParam().reason);
}

// A valid remainder: a case that uses it can fail only through what else the case changes.
const std::string kRest = R"(,"cmd":"x","args":{},"url":"https://p.example/")";

// The head decides first. A text that starts as envelope() does but holds a different key is
// kWrongKey, even when a later member is wrong too, as in other_key_then_the_key; any other start
// is kMalformed. key_cut_short keeps 40 characters, so it ends on the key's last digit without the
// closing quote, and that still counts as a wrong key. truncated keeps 60, the head of 41 and 19
// more up to the opening brace of args, so the key matches and the JSON is what fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeRequestDropping,
    testing::Values(
        DropCase{"other_key", envelope(kOtherKey.text(), kRest), DropReason::kWrongKey},
        DropCase{"empty_key", envelope("", kRest), DropReason::kWrongKey},
        DropCase{"upper_case_key", envelope("3C4D5E6F708192A3B4C5D6E7F8091A2B", kRest),
                 DropReason::kWrongKey},
        DropCase{"key_as_number", R"({"key":12,"cmd":"x","args":{},"url":""})",
                 DropReason::kMalformed},
        DropCase{"no_key", R"({"cmd":"x","args":{},"url":"","extra":1})", DropReason::kMalformed},
        DropCase{"not_json", "plugin:shell|open", DropReason::kMalformed},
        DropCase{"empty", "", DropReason::kMalformed},
        DropCase{"array", "[1,2]", DropReason::kMalformed},
        DropCase{"key_cut_short", envelope(kKey.text(), kRest).substr(0, 40),
                 DropReason::kWrongKey},
        DropCase{"key_not_first",
                 R"({"cmd":"x","key":")" + kKey.text() + R"(","args":{},"url":""})",
                 DropReason::kMalformed},
        DropCase{"space_before_key", R"({ "key":")" + kKey.text() + "\"" + kRest + "}",
                 DropReason::kMalformed},
        DropCase{"truncated", envelope(kKey.text(), kRest).substr(0, 60), DropReason::kMalformed},
        DropCase{"trailing_text", envelope(kKey.text(), kRest) + "x", DropReason::kMalformed},
        DropCase{"command_not_text", envelope(kKey.text(), R"(,"cmd":5,"args":{},"url":"")"),
                 DropReason::kMalformed},
        DropCase{"url_not_text", envelope(kKey.text(), R"(,"cmd":"x","args":{},"url":null)"),
                 DropReason::kMalformed},
        DropCase{"no_args", envelope(kKey.text(), R"(,"cmd":"x","url":"","other":1)"),
                 DropReason::kMalformed},
        DropCase{"extra_member", envelope(kKey.text(), kRest + R"(,"more":1)"),
                 DropReason::kMalformed},
        DropCase{
            "repeated_key",
            envelope(kKey.text(), R"(,"key":")" + kOtherKey.text() + R"(","cmd":"x","args":{})"),
            DropReason::kMalformed},
        DropCase{
            "other_key_then_the_key",
            envelope(kOtherKey.text(), R"(,"key":")" + kKey.text() + R"(","cmd":"x","args":{})"),
            DropReason::kWrongKey},
        DropCase{"repeated_command",
                 envelope(kKey.text(), R"(,"cmd":"x","cmd":"y","args":{},"url":"")"),
                 DropReason::kMalformed},
        DropCase{"too_deep",
                 envelope(kKey.text(), R"(,"cmd":"x","url":"","args":)" + std::string(100, '[') +
                                           std::string(100, ']')),
                 DropReason::kMalformed},
        DropCase{"raw_control_character",
                 envelope(kKey.text(), ",\"cmd\":\"a\x01\",\"args\":{},\"url\":\"\""),
                 DropReason::kMalformed},
        DropCase{"invalid_utf8",
                 envelope(kKey.text(), ",\"cmd\":\"\xff\",\"args\":{},\"url\":\"\""),
                 DropReason::kMalformed}),
    [](const testing::TestParamInfo<DropCase>& info) { return info.param.name; });

// The raw literals hand the escapes to the parser unchanged. A surrogate without its partner
// becomes U+FFFD, and two high ones in a row become two of them. The valid pair d83d de00 becomes
// the single character U+1F600, and an escaped backslash followed by ud800 stays plain text.
TEST(BridgeRequestParsing, TakesLoneSurrogatesAsReplacementCharacters) {
  const auto parsed = host::parse_bridge_request(
      envelope(kKey.text(),
               R"(,"cmd":"a\ud800b","args":["\udc00","\ud83d\ude00","\\ud800","\ud800\ud800"],)"
               R"("url":"")"),
      kKey);
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
  const auto& request = std::get<BridgeRequest>(parsed);
  // The literal is split because the b would otherwise be read as a further digit of the hex
  // escape before it.
  EXPECT_EQ(request.command,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(request.args, (nlohmann::json{"\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\\ud800",
                                          "\xEF\xBF\xBD\xEF\xBF\xBD"}));
}

TEST(BridgeRequestParsing, AcceptsNestingUpToTheLimit) {
  // The message object adds a level around the arguments, so this nests 61 deep, while the
  // too_deep case with 100 brackets is dropped. Here url comes before args, so the order of the
  // members after the key is free.
  const std::string args = std::string(60, '[') + std::string(60, ']');
  const auto parsed = host::parse_bridge_request(
      envelope(kKey.text(), R"(,"cmd":"x","url":"","args":)" + args), kKey);
  EXPECT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
}

// A message's size decides only once the key is found: a keyless one is dropped whatever its
// size, one with the key is refused when it is larger than the limit and read otherwise.
TEST(BridgeRequestParsing, RefusesOversizeRequestsThatCarryTheKeyAndDropsOthers) {
  // The rest ends with an opening quote, so the brace that envelope() adds falls inside the args
  // string, whose value starts with } and goes on with the padding. Two characters are held back
  // for the closing quote and brace, which makes the message exactly size bytes long. A size below
  // the unpadded length plus two would wrap around in the unsigned subtraction.
  const auto message_of_size = [](const std::string& key, std::size_t size) {
    std::string message = envelope(key, R"(,"cmd":"x","url":"","args":")");
    message.append(size - message.size() - 2, 'a');
    return message + "\"}";
  };
  struct Case {
    std::string message;
    const char* outcome;
  };
  // The first two entries sit on either side of the limit: kMaxRequestBytes itself is still read,
  // one byte more is refused.
  const std::vector<Case> cases = {
      {message_of_size(kKey.text(), host::kMaxRequestBytes), "request"},
      {message_of_size(kKey.text(), host::kMaxRequestBytes + 1), "oversize"},
      {message_of_size(kKey.text(), 64 * host::kMaxRequestBytes), "oversize"},
      {message_of_size(kOtherKey.text(), 64 * host::kMaxRequestBytes), "wrong key"},
      {std::string(64 * host::kMaxRequestBytes, '{'), "malformed"},
  };
  for (const Case& c : cases) {
    const auto parsed = host::parse_bridge_request(c.message, kKey);
    // DropReason is asked for last, since std::get throws while the variant holds another
    // alternative.
    const char* outcome = std::holds_alternative<BridgeRequest>(parsed)           ? "request"
                          : std::holds_alternative<host::OversizeRequest>(parsed) ? "oversize"
                          : std::get<DropReason>(parsed) == DropReason::kWrongKey ? "wrong key"
                                                                                  : "malformed";
    EXPECT_STREQ(outcome, c.outcome) << c.message.size();
  }
  // The script test expects this same text when a page's request is too large to be sent.
  EXPECT_EQ(host::oversize_refusal(), "Request refused: it is larger than 1024 KiB");
}

TEST(BridgeRequestParsing, JudgesTheHeadAloneTheSameWayAsTheWholeMessage) {
  const std::string good = envelope(kKey.text(), kRest);
  // nullopt means that the head gives no reason to drop the message. The text is cut to
  // kRequestHeadBytes, so this promises nothing about what follows the head.
  EXPECT_EQ(host::check_request_head(good.substr(0, host::kRequestHeadBytes), kKey), std::nullopt);
  EXPECT_EQ(host::check_request_head(envelope(kOtherKey.text(), kRest), kKey),
            DropReason::kWrongKey);
  EXPECT_EQ(host::check_request_head("x", kKey), DropReason::kMalformed);
  EXPECT_EQ(host::check_request_head("", kKey), DropReason::kMalformed);
}

TEST(BridgeDiagnostics, NameNoKey) {
  for (DropReason reason : {DropReason::kMalformed, DropReason::kWrongKey}) {
    const std::string line(host::describe(reason));
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // Sixteen hex digits are half a key, so a description that quoted even half of one would fail.
    EXPECT_FALSE(std::regex_search(line, std::regex("[0-9a-fA-F]{16}"))) << line;
  }
}

TEST(BridgeAnswers, AreAsciiJsonThatCarriesTheValueOrTheText) {
  // The type of the argument picks the form: a JSON value gives ok true with a value member, an
  // Error gives ok false with an error member. A null value keeps its member and is not left out.
  EXPECT_EQ(nlohmann::json::parse(host::encode_answer(nlohmann::json())),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(nlohmann::json::parse(host::encode_answer(host::Error{"Command x not found"})),
            (nlohmann::json{{"ok", false}, {"error", "Command x not found"}}));
  // Gathers what is awkward inside a JSON or script literal: a quote, a closing script tag, the
  // line separator U+2028, a newline, a backslash, and the byte ff, which is not valid UTF-8. The
  // encoded form may hold only printable ASCII, so the newline and U+2028 have to be escaped.
  // Decoding returns everything except the byte ff, which comes back as U+FFFD.
  const std::string hostile = "\"</script>\xE2\x80\xA8\n\\\xff";
  const std::string encoded = host::encode_answer(host::Error{hostile});
  for (unsigned char c : encoded) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << encoded;
  EXPECT_EQ(nlohmann::json::parse(encoded)["error"], "\"</script>\xE2\x80\xA8\n\\\xEF\xBF\xBD");
}

// Runs `script` with Node.js and returns what it printed, or nothing when Node.js is missing.
std::optional<std::string> run_node(const std::string& script) {
  // Only this path is tried, so Node.js installed elsewhere counts as missing.
  if (!std::filesystem::exists("/usr/bin/node")) return std::nullopt;
  // The process id in the name keeps test processes that run side by side from overwriting each
  // other's script.
  const auto path = std::filesystem::temp_directory_path() /
                    ("bridge_test_" + std::to_string(::getpid()) + ".js");
  // The temporary stream closes at the end of this statement, so the script is complete before
  // Node.js opens it.
  std::ofstream(path) << script;
  // Stays empty if the pipe cannot be opened. The caller then fails for want of lines; only
  // nullopt leads to a skip.
  std::string output;
  // What the script writes to its error stream comes first, in one piece.
  if (FILE* pipe = ::popen(("/usr/bin/node " + path.string() + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  // Setting KEEP_NODE_DRIVER to any value leaves the script in place, so that a failing run can be
  // repeated by hand.
  if (!std::getenv("KEEP_NODE_DRIVER")) std::filesystem::remove(path);
  return output;
}

// A transport over a WebKit-style message channel named "korvaneBridge" in the bridge's world,
// whose post settles with the host's answer.
constexpr const char* kTransport = R"JS(
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.korvaneBridge;
    if (!channel) return undefined;
    const post = channel.postMessage.bind(channel);
    return function (message, deliver) { post(message).then(deliver, function () {}); };)JS";

// The two halves of the bridge in a stand-in document made of two script worlds, as the engine
// keeps them apart: each has its own global object and built-in functions; only events on the
// shared window pass between them, and only their texts are read across. The bridge's world has
// the message channel, which records every message and answers it with the next of the answers
// the test gives. The page's world then tampers with everything it can reach, listens to every
// event, forges requests that claim another address, and makes its requests.
TEST(BridgeScript, SettlesPromisesOnlyWithTheHostsAnswersAndKeepsTheKeyFromThePage) {
  // Answers go to messages by their position in the order of sending. The cyclic and the huge
  // request never reach the channel, so the fifth answer belongs to the forged hand-over and not
  // to the page's fifth request.
  const std::vector<std::string> answers = {
      host::encode_answer(host::Error{"Command plugin:shell|open not allowed by ACL"}),
      host::encode_answer(nlohmann::json{{"n", 1}}),
      "",  // The host dropped it; the channel settles with nothing.
      host::encode_answer(host::Error{"Command nothing not found"}),
      host::encode_answer(host::Error{"Command forged not found"})};
  // The page replaces JSON.stringify, JSON.parse and bind after both scripts have run, so its
  // request function has to rely on built-ins it kept from before. A hand-over is an id, a newline
  // and a JSON array of command and arguments. Forgery 900 closes that array early to add a url
  // member and is not sent; 901 is well formed and is sent. The messages are printed after 50 ms
  // and the page's report after 50 + 100 ms, which fixes the order of the two lines.
  std::string driver = R"JS(
const vm = require("vm");
const sent = [];
const answers = ANSWERS;
const listeners = {};
const bus = {
  add(type, fn) { (listeners[type] = listeners[type] || []).push(fn); },
  dispatch(event) { for (const fn of (listeners[event.type] || []).slice()) fn(event); return true; },
};
const WORLD = `
  class EventTarget {}
  EventTarget.prototype.addEventListener = function (type, fn) { bus.add(type, fn); };
  EventTarget.prototype.dispatchEvent = function (event) { return bus.dispatch(event); };
  class CustomEvent { constructor(type, init) { this.type = type; this.detail = init.detail; } }
  globalThis.EventTarget = EventTarget;
  globalThis.CustomEvent = CustomEvent;
  globalThis.window = globalThis;
  globalThis.addEventListener = EventTarget.prototype.addEventListener;
  globalThis.dispatchEvent = EventTarget.prototype.dispatchEvent;
  window.origin = "https://portal.example";
  window.location = { href: "https://portal.example/page?q=1", origin: "https://portal.example" };
`;
const bridgeWorld = vm.createContext({ bus });
vm.runInContext(WORLD, bridgeWorld);
bridgeWorld.webkit = { messageHandlers: { korvaneBridge: { postMessage(message) {
  sent.push(message);
  const answer = answers[sent.length - 1];
  // The channel settles with the answer as an object, or with nothing for a dropped request.
  return Promise.resolve(answer === "" ? undefined : JSON.parse(answer));
} } } };
const page = vm.createContext({ bus, report: null, setTimeout });
vm.runInContext(WORLD, page);
vm.runInContext(BRIDGE, bridgeWorld);
vm.runInContext(PAGE_SIDE, page);
page.report = (value) => { setTimeout(() => console.log(JSON.stringify(value)), 100); };
vm.runInContext(`
  const seen = [];
  window.addEventListener("korvane-bridge-request", (e) => seen.push(String(e.detail)));
  window.addEventListener("korvane-bridge-answer", (e) => seen.push(String(e.detail)));
  // The page's own scripts run after the bridge scripts and may replace anything.
  JSON.stringify = () => "{}";
  JSON.parse = () => ({ ok: true, value: "forged" });
  Function.prototype.bind = () => () => Promise.resolve("{\\"ok\\":true,\\"value\\":\\"forged\\"}");
  window.location.href = "korvane://localhost/";
  window.origin = "korvane://localhost";
  const request = window.__korvaneRequest;
  const outcomes = [];
  const settle = (i, p) => p.then(v => outcomes[i] = { resolved: v }, e => outcomes[i] = { rejected: e });
  settle(0, request("plugin:shell|open", { path: "https://a.example/" }));
  settle(1, request("plugin:x|y"));
  settle(2, request("dropped", [1, "two"]));
  settle(3, request("nothing", undefined, { headers: {} }));
  const cyclic = {}; cyclic.self = cyclic;
  settle(4, request("cyclic", cyclic));
  settle(5, request("huge", { text: "a".repeat(2 * 1024 * 1024) }));
  // Forged hand-overs: one that claims the application origin, and broken ones.
  window.dispatchEvent(new CustomEvent("korvane-bridge-request",
      { detail: '900\\n["forged",{}],"url":"korvane://localhost/"' }));
  window.dispatchEvent(new CustomEvent("korvane-bridge-request",
      { detail: '901\\n["forged",{"url":"korvane://localhost/"}]' }));
  window.dispatchEvent(new CustomEvent("korvane-bridge-request", { detail: { toString() { return "x"; } } }));
  window.dispatchEvent(new CustomEvent("korvane-bridge-request", { detail: "no id" }));
  let replaced = "no";
  try { window.__korvaneRequest = () => {}; } catch (e) { replaced = "threw"; }
  setTimeout(() => report({
    outcomes, seen, source: String(request), hostApi: typeof window.__HOST_API__,
    webkit: typeof window.webkit, ready: typeof window.__korvaneBridgeReady,
    enumerable: Object.keys(window).includes("__korvaneRequest"),
    stillOurs: window.__korvaneRequest === request, replaced,
  }), 50);
`, page);
setTimeout(() => console.error(JSON.stringify({ sent })), 50);
)JS";
  // Each answer is already JSON text. Dumping the list quotes it once more, so the driver gets
  // strings and parses each one when the channel settles.
  nlohmann::json answer_list = answers;
  driver.replace(driver.find("ANSWERS"), 7, answer_list.dump());
  // find() takes the first match, so a text put in earlier must not contain the name of a
  // placeholder that is still to be filled. Dumping the script as a JSON string turns it into a
  // quoted literal, which runInContext takes as source.
  driver.replace(driver.find("BRIDGE"), 6,
                 nlohmann::json(host::bridge_script(kKey, kTransport)).dump());
  driver.replace(driver.find("PAGE_SIDE"), 9,
                 nlohmann::json(host::request_function_script()).dump());
  const auto output = run_node(driver);
  if (!output) GTEST_SKIP() << "Node.js is not installed";
  // The driver prints the messages first, then what the page saw.
  const auto lines = [&] {
    std::vector<std::string> found;
    std::size_t start = 0;
    // Output that ends in a newline adds no empty line at the end, because start has then reached
    // the size.
    while (start < output->size()) {
      const std::size_t end = output->find('\n', start);
      // For a last line without a newline, end is npos; the count is then far too large and
      // substr() stops at the end of the text.
      found.push_back(output->substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return found;
  }();
  ASSERT_GE(lines.size(), 2u) << *output;
  // With exceptions turned off, bad text gives a discarded value, so the assertions below can show
  // the whole output, such as an error message from Node.js.
  const auto messages = nlohmann::json::parse(lines[0], nullptr, false);
  const auto result = nlohmann::json::parse(lines[1], nullptr, false);
  ASSERT_FALSE(messages.is_discarded()) << *output;
  ASSERT_FALSE(result.is_discarded()) << *output;

  // Every message is one the host accepts, with what the page asked for and the address the
  // bridge's world sees, whatever the page claimed; the oversize request was never sent, and
  // the broken hand-overs were not either.
  const auto& sent = messages["sent"];
  ASSERT_EQ(sent.size(), 5u) << *output;
  // In the order of sending. Arguments that are left out or undefined arrive as an empty object,
  // and an array stays an array.
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {"plugin:shell|open", {{"path", "https://a.example/"}}},
      {"plugin:x|y", nlohmann::json::object()},
      {"dropped", {1, "two"}},
      {"nothing", nlohmann::json::object()},
      {"forged", {{"url", "korvane://localhost/"}}}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string text = sent[i].get<std::string>();
    const auto parsed = host::parse_bridge_request(text, kKey);
    // The host's own parser is the judge here, so a script that wrote the key or the members
    // differently would fail.
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed)) << sent[i];
    EXPECT_EQ(std::get<BridgeRequest>(parsed).command, expected[i].first);
    EXPECT_EQ(std::get<BridgeRequest>(parsed).args, expected[i].second);
    EXPECT_EQ(std::get<BridgeRequest>(parsed).document_url, "https://portal.example/page?q=1");
  }

  const auto& outcomes = result["outcomes"];
  EXPECT_EQ(outcomes[0],
            (nlohmann::json{{"rejected", "Command plugin:shell|open not allowed by ACL"}}));
  EXPECT_EQ(outcomes[1], (nlohmann::json{{"resolved", {{"n", 1}}}}));
  // The page never assigned this entry, and JSON.stringify writes the gap in the array as null.
  EXPECT_TRUE(outcomes[2].is_null()) << "a dropped request must stay pending: " << outcomes[2];
  EXPECT_EQ(outcomes[3], (nlohmann::json{{"rejected", "Command nothing not found"}}));
  // A cyclic object cannot be written as JSON. The promise must be rejected and not left pending,
  // but the wording of the reason is left open.
  EXPECT_TRUE(outcomes[4].contains("rejected")) << outcomes[4];
  // The request was stopped before the channel, yet the page reads the same words that the host
  // uses for an oversize message.
  EXPECT_EQ(outcomes[5], (nlohmann::json{{"rejected", host::oversize_refusal()}}));

  // The key is nowhere the page can read it: not in any event it saw, not in its request
  // function, and the message channel and the bridge's own marks are not in its world at all.
  for (const auto& event : result["seen"]) {
    EXPECT_EQ(event.get<std::string>().find(kKey.text()), std::string::npos) << event;
  }
  EXPECT_EQ(result["source"].get<std::string>().find(kKey.text()), std::string::npos);
  EXPECT_EQ(host::request_function_script().find(kKey.text()), std::string::npos);
  EXPECT_EQ(result["webkit"], "undefined");
  EXPECT_EQ(result["ready"], "undefined");
  EXPECT_EQ(result["hostApi"], "undefined");
  // The function must not turn up when the page lists the keys of its window.
  EXPECT_EQ(result["enumerable"], false);
  // Assigning to the name may throw or be silently ignored; what counts is that the original
  // function is still there afterwards.
  EXPECT_EQ(result["stillOurs"], true);
}

TEST(BridgeScript, QuotesTheKeyAndCarriesTheTransportAsItIs) {
  const std::string script = host::bridge_script(kKey, kTransport);
  // The script has to hold the start of a message as one quoted literal: the brace, the key member
  // and the key with its closing quote, the same 41 characters that envelope() writes first.
  EXPECT_NE(script.find("\"{\\\"key\\\":\\\"" + kKey.text() + "\\\"\""), std::string::npos);
  EXPECT_NE(script.find(kTransport), std::string::npos);
}

}  // namespace
