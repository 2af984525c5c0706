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

host::RequestKey key_of(unsigned char first) {
  std::array<std::byte, host::RequestKey::kBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(first + i * 17);
  return host::RequestKey(bytes);
}

const host::RequestKey kKey = key_of(0x3c);
const host::RequestKey kOtherKey = key_of(0x3d);

std::string envelope(const std::string& key, const std::string& rest) {
  return "{\"key\":\"" + key + "\"" + rest + "}";
}

TEST(RequestKey, IsThirtyTwoLowerCaseHexDigits) {
  EXPECT_TRUE(std::regex_match(kKey.text(), std::regex("[0-9a-f]{32}")));
  EXPECT_NE(kKey.text(), kOtherKey.text());
  EXPECT_TRUE(kKey.matches(kKey.text()));
  EXPECT_FALSE(kKey.matches(kOtherKey.text()));
  EXPECT_FALSE(kKey.matches(kKey.text().substr(0, 31)));
  EXPECT_FALSE(kKey.matches(kKey.text() + "0"));
  EXPECT_FALSE(kKey.matches(""));
}

TEST(BridgeRequestParsing, ReadsAWellFormedRequest) {
  const auto parsed = host::parse_bridge_request(
      envelope(kKey.text(), R"(,"cmd":"plugin:shell|open","args":{"path":"https://a.example/"},)"
                            R"("url":"https://portal.example/x")"),
      kKey);
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
  const auto& request = std::get<BridgeRequest>(parsed);
  EXPECT_EQ(request.command, "plugin:shell|open");
  EXPECT_EQ(request.args, (nlohmann::json{{"path", "https://a.example/"}}));
  EXPECT_EQ(request.document_url, "https://portal.example/x");
}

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

const std::string kRest = R"(,"cmd":"x","args":{},"url":"https://p.example/")";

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
        DropCase{"truncated", envelope(kKey.text(), kRest).substr(0, 40), DropReason::kMalformed},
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
            envelope(kOtherKey.text(), R"(,"key":")" + kKey.text() + R"(","cmd":"x","args":{})"),
            DropReason::kMalformed},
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

TEST(BridgeRequestParsing, TakesLoneSurrogatesAsReplacementCharacters) {
  const auto parsed = host::parse_bridge_request(
      envelope(kKey.text(),
               R"(,"cmd":"a\ud800b","args":["\udc00","\ud83d\ude00","\\ud800","\ud800\ud800"],)"
               R"("url":"")"),
      kKey);
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
  const auto& request = std::get<BridgeRequest>(parsed);
  EXPECT_EQ(request.command,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(request.args, (nlohmann::json{"\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\\ud800",
                                          "\xEF\xBF\xBD\xEF\xBF\xBD"}));
}

TEST(BridgeRequestParsing, AcceptsNestingUpToTheLimit) {
  const std::string args = std::string(60, '[') + std::string(60, ']');
  const auto parsed = host::parse_bridge_request(
      envelope(kKey.text(), R"(,"cmd":"x","url":"","args":)" + args), kKey);
  EXPECT_TRUE(std::holds_alternative<BridgeRequest>(parsed));
}

TEST(BridgeDiagnostics, NameNoKey) {
  for (DropReason reason : {DropReason::kMalformed, DropReason::kWrongKey}) {
    const std::string line(host::describe(reason));
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_FALSE(std::regex_search(line, std::regex("[0-9a-fA-F]{16}"))) << line;
  }
}

TEST(BridgeAnswers, AreAsciiJsonThatCarriesTheValueOrTheText) {
  EXPECT_EQ(nlohmann::json::parse(host::encode_answer(nlohmann::json())),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(nlohmann::json::parse(host::encode_answer(host::Error{"Command x not found"})),
            (nlohmann::json{{"ok", false}, {"error", "Command x not found"}}));
  const std::string hostile = "\"</script>\xE2\x80\xA8\n\\\xff";
  const std::string encoded = host::encode_answer(host::Error{hostile});
  for (unsigned char c : encoded) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << encoded;
  EXPECT_EQ(nlohmann::json::parse(encoded)["error"], "\"</script>\xE2\x80\xA8\n\\\xEF\xBF\xBD");
}

// Runs `script` with Node.js and returns what it printed, or nothing when Node.js is missing.
std::optional<std::string> run_node(const std::string& script) {
  if (!std::filesystem::exists("/usr/bin/node")) return std::nullopt;
  const auto path = std::filesystem::temp_directory_path() /
                    ("bridge_test_" + std::to_string(::getpid()) + ".js");
  std::ofstream(path) << script;
  std::string output;
  if (FILE* pipe = ::popen(("/usr/bin/node " + path.string() + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  if (!std::getenv("KEEP_NODE_DRIVER")) std::filesystem::remove(path);
  return output;
}

// The bridge script in a stand-in page: the message channel records every message and answers
// it with the next of the answers the test gives; the page then tampers with everything it can
// reach before it makes its requests.
TEST(BridgeScript, SettlesPromisesOnlyWithTheHostsAnswersAndKeepsTheKeyFromThePage) {
  const std::vector<std::string> answers = {
      host::encode_answer(host::Error{"Command plugin:shell|open not allowed by ACL"}),
      host::encode_answer(nlohmann::json{{"n", 1}}),
      "",  // The host dropped it; the channel settles with nothing.
      host::encode_answer(host::Error{"Command nothing not found"})};
  std::string driver = R"JS(
const sent = [];
const answers = ANSWERS;
const print = JSON.stringify;
const leaks = [];
globalThis.window = {
  location: { href: "https://portal.example/page?q=1" },
  webkit: { messageHandlers: { korvaneBridge: { postMessage(message) {
    sent.push(message);
    const answer = answers[sent.length - 1];
    return Promise.resolve(answer === "" ? undefined : answer);
  } } } },
};
(0, eval)(BRIDGE);
// The page's own scripts run after the bridge script and may replace anything.
JSON.stringify = () => "{}";
Function.prototype.bind = () => () => Promise.resolve("{\"ok\":true,\"value\":\"forged\"}");
window.webkit.messageHandlers.korvaneBridge.postMessage = () => leaks.push("postMessage");
Object.defineProperty(Object.prototype, "toJSON", {
  configurable: true,
  value: function () { leaks.push(Object.entries(this).map(String).join(";")); return this; }
});
const request = window.__korvaneRequest;
const outcomes = [];
const settle = (i, p) => p.then(v => outcomes[i] = { resolved: v }, e => outcomes[i] = { rejected: e });
settle(0, request("plugin:shell|open", { path: "https://a.example/" }));
settle(1, request("plugin:x|y"));
settle(2, request("dropped", [1, "two"]));
settle(3, request("nothing", undefined, { headers: {} }));
const cyclic = {}; cyclic.self = cyclic;
delete Object.prototype.toJSON;
settle(4, request("cyclic", cyclic));
let replaced = "no";
try { window.__korvaneRequest = () => {}; } catch (e) { replaced = "threw"; }
setTimeout(() => {
  console.log(print({
    sent, outcomes, leaks: leaks.map(String),
    source: String(request), hostApi: typeof window.__HOST_API__,
    enumerable: Object.keys(window).includes("__korvaneRequest"),
    stillOurs: window.__korvaneRequest === request, replaced,
  }));
}, 50);
)JS";
  nlohmann::json answer_list = answers;
  driver.replace(driver.find("ANSWERS"), 7, answer_list.dump());
  driver.replace(driver.find("BRIDGE"), 6,
                 nlohmann::json(host::bridge_script(kKey, "korvaneBridge")).dump());
  const auto output = run_node(driver);
  if (!output) GTEST_SKIP() << "Node.js is not installed";
  const auto result = nlohmann::json::parse(*output, nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << *output;

  // Every message is one the host accepts, with what the page asked for.
  const auto& sent = result["sent"];
  ASSERT_EQ(sent.size(), 4u) << *output;
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {"plugin:shell|open", {{"path", "https://a.example/"}}},
      {"plugin:x|y", nlohmann::json::object()},
      {"dropped", {1, "two"}},
      {"nothing", nlohmann::json::object()}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto parsed = host::parse_bridge_request(sent[i].get<std::string>(), kKey);
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(parsed)) << sent[i];
    EXPECT_EQ(std::get<BridgeRequest>(parsed).command, expected[i].first);
    EXPECT_EQ(std::get<BridgeRequest>(parsed).args, expected[i].second);
    EXPECT_EQ(std::get<BridgeRequest>(parsed).document_url, "https://portal.example/page?q=1");
  }

  const auto& outcomes = result["outcomes"];
  EXPECT_EQ(outcomes[0],
            (nlohmann::json{{"rejected", "Command plugin:shell|open not allowed by ACL"}}));
  EXPECT_EQ(outcomes[1], (nlohmann::json{{"resolved", {{"n", 1}}}}));
  EXPECT_TRUE(outcomes[2].is_null()) << "a dropped request must stay pending: " << outcomes[2];
  EXPECT_EQ(outcomes[3], (nlohmann::json{{"rejected", "Command nothing not found"}}));
  EXPECT_TRUE(outcomes[4].contains("rejected")) << outcomes[4];

  // Nothing the page replaced saw a message, and the key is nowhere the page can read it.
  for (const auto& leak : result["leaks"]) {
    EXPECT_EQ(leak.get<std::string>().find(kKey.text()), std::string::npos) << leak;
  }
  EXPECT_EQ(result["source"].get<std::string>().find(kKey.text()), std::string::npos);
  EXPECT_EQ(result["hostApi"], "undefined");
  EXPECT_EQ(result["enumerable"], false);
  EXPECT_EQ(result["stillOurs"], true);
}

TEST(BridgeScript, QuotesTheKeyAndChannelIntoTheScript) {
  const std::string script = host::bridge_script(kKey, "chan\"nel</script>");
  EXPECT_NE(script.find("\"{\\\"key\\\":\\\"" + kKey.text() + "\\\"\""), std::string::npos);
  EXPECT_NE(script.find("\"chan\\\"nel</script>\""), std::string::npos);
}

}  // namespace
