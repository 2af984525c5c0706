/*
 * Sends command requests through host::dispatch_command and checks whether they are refused, not
 * found or answered, under the program's own policy and under small policies built in the tests.
 * dispatch() joins the parts: it classifies the page's address, registers one recording plugin,
 * passes the request on and collects the result in an Outcome. The expected messages show the
 * order of work, with the access check before the search for a handler. Further tests cover origin
 * classification, pattern matching and the rule that a responder answers once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/access.h"
#include "lib/description.h"

namespace {

using host::CommandAccessPolicy;
using host::CommandGrant;
using host::GrantOrigin;
using host::Label;
using host::RequestOrigin;
using Kind = host::GrantOrigin::Kind;

// The origin that page addresses are classified against; the portal page below is remote to it and
// falls under the pattern used by portal_grant().
constexpr const char* kAppOrigin = "korvane://localhost";
constexpr const char* kPortalPage = "https://portal.example/Identity/Account/Login";

// A plugin that records what reaches it and answers with the command's name.
class RecordingPlugin final : public host::Plugin {
 public:
  // The list belongs to the caller and must outlive the plugin; dispatch() passes the one in its
  // Outcome.
  explicit RecordingPlugin(std::vector<std::string>* calls) : calls_(calls) {}
  std::string_view name() const override { return "shell"; }
  host::Result<void> initialize(const nlohmann::json&) override { return {}; }
  std::vector<std::string> page_scripts() const override { return {}; }
  // Only one command is known, so a grant for another, such as spawn, gets past the check and
  // still finds nothing to run.
  bool has_command(std::string_view command) const override { return command == "open"; }
  void invoke(std::string_view command, const nlohmann::json&, host::Responder responder) override {
    calls_->emplace_back(command);
    responder.answer(nlohmann::json(std::string(command)));
  }

 private:
  std::vector<std::string>* calls_;
};

// The application's own command handler, for the one case that registers one.
class ApplicationCommands final : public host::CommandHandler {
 public:
  bool has_command(std::string_view command) const override { return command == "greet"; }
  void invoke(std::string_view, const nlohmann::json&, host::Responder responder) override {
    responder.answer(nlohmann::json("hello"));
  }
};

// With no rejection and no plugin calls, the application's handler gave the answer.
struct Outcome {
  std::optional<std::string> rejection;  // Nothing when the request resolved.
  std::vector<std::string> plugin_calls;
};

// Runs one request to its end. The label in `window` serves as both the window's and the web
// view's, so a grant can match through either one. Without an `application` handler, commands
// outside the plugins have nowhere to go.
Outcome dispatch(const CommandAccessPolicy& policy, const std::string& command,
                 const std::string& document_url, const std::string& window = "main",
                 host::CommandHandler* application = nullptr) {
  Outcome outcome;
  std::vector<std::unique_ptr<host::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>(&outcome.plugin_calls));
  int answers = 0;
  // The callback writes to this function's locals by reference, so the answer has to arrive before
  // dispatch() returns. Both handlers here answer within invoke.
  host::Responder responder([&](host::Result<nlohmann::json> answer) {
    ++answers;
    if (!answer.ok()) outcome.rejection = answer.error().message;
  });
  host::CommandRequest request{command, nlohmann::json::object(), Label(window), Label(window),
                               host::classify_origin(document_url, kAppOrigin)};
  host::dispatch_command(std::move(request), policy, plugins, application, std::move(responder));
  // Refused and unknown commands must be answered too, and no request twice.
  EXPECT_EQ(answers, 1) << command;
  return outcome;
}

CommandAccessPolicy program_policy() {
  auto description = korvane::build_description("portal.example");
  EXPECT_TRUE(description.ok());
  return std::move(description->acl);
}

// Scheme and host are compared without regard to case, and path, query and fragment play no part.
// Another host, a port, a user name or another scheme makes the address remote, as do about: pages
// and an empty address.
TEST(OriginClassification, OnlyTheApplicationOriginIsLocal) {
  struct Case {
    const char* url;
    Kind kind;
  };
  for (const Case& c :
       {Case{"korvane://localhost/index.html", Kind::kLocal},
        Case{"korvane://localhost", Kind::kLocal}, Case{"KORVANE://LOCALHOST/x?y#z", Kind::kLocal},
        Case{"korvane://other/index.html", Kind::kRemote},
        Case{"korvane://localhost:8080/", Kind::kRemote}, Case{"http://localhost/", Kind::kRemote},
        Case{kPortalPage, Kind::kRemote}, Case{"about:blank", Kind::kRemote},
        Case{"about:srcdoc", Kind::kRemote}, Case{"", Kind::kRemote},
        Case{"korvane://user@localhost/", Kind::kRemote}}) {
    const RequestOrigin origin = host::classify_origin(c.url, kAppOrigin);
    EXPECT_EQ(origin.kind, c.kind) << c.url;
    // The address is kept as given, with its upper-case letters, not in a normalised form.
    EXPECT_EQ(origin.url, c.url);
  }
}

TEST(Glob, StarMatchesAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  for (const Case& c :
       {Case{"main", "main", true}, Case{"main", "mainx", false}, Case{"*", "", true},
        Case{"*", "anything", true}, Case{"ma*", "main", true}, Case{"*in", "main", true},
        Case{"m*n", "main", true}, Case{"m*n", "mains", false}, Case{"a*b*c", "aXbYbZc", true},
        Case{"a*b*c", "aXbYbZ", false}, Case{"https://*.example/*", "https://a.example/p", true},
        Case{"https://*.example/*", "https://a.example.evil/p", false}, Case{"", "", true},
        Case{"", "x", false}, Case{"**", "ab", true}}) {
    EXPECT_EQ(host::glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

// The plugin: prefix alone puts a command under the check. Names without a separator, with two of
// them, or of a plugin that is not registered get the same refusal, so the message does not tell
// the page which plugins exist.
TEST(AccessCheck, TheProgramsPolicyRefusesEveryPluginCommandFromEveryOrigin) {
  const CommandAccessPolicy policy = program_policy();
  for (const char* command :
       {"plugin:shell|open", "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell",
        "plugin:other|thing", "plugin:", "plugin:shell|open|x"}) {
    for (const char* url : {kPortalPage, "korvane://localhost/index.html", "about:blank"}) {
      const Outcome outcome = dispatch(policy, command, url);
      // An empty optional is unequal to every string, so a request that resolved fails here as
      // well.
      EXPECT_EQ(outcome.rejection, "Command " + std::string(command) + " not allowed by ACL")
          << command << " from " << url;
      EXPECT_TRUE(outcome.plugin_calls.empty()) << command;
    }
  }
}

// The prefix must stand at the very start and in lower case; with a capital or a leading space the
// name counts as an application command. Plain "open" does not reach the plugin either, though the
// plugin has a command of that name.
TEST(AccessCheck, ApplicationCommandsSkipTheCheckAndAreNotFoundWithoutAHandler) {
  const CommandAccessPolicy policy = program_policy();
  for (const char* command : {"open", "greet", "", "Plugin:shell|open", " plugin:shell|open"}) {
    for (const char* url : {kPortalPage, "korvane://localhost/"}) {
      const Outcome outcome = dispatch(policy, command, url);
      EXPECT_EQ(outcome.rejection, "Command " + std::string(command) + " not found") << command;
      EXPECT_TRUE(outcome.plugin_calls.empty());
    }
  }
  // With a handler of the application's own, its commands run without any grant.
  ApplicationCommands application;
  EXPECT_EQ(dispatch(policy, "greet", kPortalPage, "main", &application).rejection, std::nullopt);
  EXPECT_EQ(dispatch(policy, "other", kPortalPage, "main", &application).rejection,
            "Command other not found");
}

// A grant set made for the test: the open command for the window `main` and the portal's pages.
CommandAccessPolicy portal_grant() {
  CommandAccessPolicy policy;
  CommandGrant grant;
  grant.window_patterns = {"main"};
  grant.origin = GrantOrigin{Kind::kRemote, {"https://portal.example/*"}};
  // Grants are filed under the full command name, so this one says nothing about other commands of
  // the same plugin.
  policy.grants.allowed["plugin:shell|open"].push_back(grant);
  return policy;
}

struct GrantCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* command;
  const char* url;
  const char* window;
  bool allowed;
};

class GrantForOneWindowAndOrigin : public testing::TestWithParam<GrantCase> {};

TEST_P(GrantForOneWindowAndOrigin, AllowsExactlyThatRequest) {
  const GrantCase& c = GetParam();
  const Outcome outcome = dispatch(portal_grant(), c.command, c.url, c.window);
  if (c.allowed) {
    EXPECT_EQ(outcome.rejection, std::nullopt);
    EXPECT_EQ(outcome.plugin_calls, std::vector<std::string>{"open"});
  } else {
    EXPECT_EQ(outcome.rejection, "Command " + std::string(c.command) + " not allowed by ACL");
    EXPECT_TRUE(outcome.plugin_calls.empty());
  }
}

// Each refused row differs from the granted one in a single field. The subdomain row fails because
// the pattern needs a slash directly after portal.example, where that address goes on with a dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrantForOneWindowAndOrigin,
    testing::Values(
        GrantCase{"granted", "plugin:shell|open", kPortalPage, "main", true},
        GrantCase{"other_window", "plugin:shell|open", kPortalPage, "second", false},
        GrantCase{"window_label_prefix", "plugin:shell|open", kPortalPage, "main2", false},
        GrantCase{"other_site", "plugin:shell|open", "https://evil.example/", "main", false},
        GrantCase{"site_as_subdomain", "plugin:shell|open", "https://portal.example.evil.example/",
                  "main", false},
        GrantCase{"plain_http", "plugin:shell|open", "http://portal.example/x", "main", false},
        GrantCase{"application_origin", "plugin:shell|open", "korvane://localhost/index.html",
                  "main", false},
        GrantCase{"other_command", "plugin:shell|execute", kPortalPage, "main", false},
        GrantCase{"other_plugin", "plugin:other|open", kPortalPage, "main", false}),
    [](const testing::TestParamInfo<GrantCase>& info) { return info.param.name; });

// No window pattern is set, so the match rests on the web view's label: ma* covers main but not
// other. A local origin needs no address patterns, and it does not extend to the remote portal
// page.
TEST(AccessCheck, AGrantCanNameTheWebViewInsteadOfTheWindow) {
  CommandAccessPolicy policy;
  CommandGrant grant;
  grant.webview_patterns = {"ma*"};
  grant.origin = GrantOrigin{Kind::kLocal, {}};
  policy.grants.allowed["plugin:shell|open"].push_back(grant);
  EXPECT_EQ(dispatch(policy, "plugin:shell|open", "korvane://localhost/").rejection, std::nullopt);
  EXPECT_TRUE(dispatch(policy, "plugin:shell|open", kPortalPage).rejection.has_value());
  EXPECT_TRUE(
      dispatch(policy, "plugin:shell|open", "korvane://localhost/", "other").rejection.has_value());
}

// The grant still matches this request; the denial wins although its patterns are broader and less
// specific.
TEST(AccessCheck, ADenialBeatsAGrant) {
  CommandAccessPolicy policy = portal_grant();
  CommandGrant denial;
  denial.window_patterns = {"*"};
  denial.origin = GrantOrigin{Kind::kRemote, {"*"}};
  policy.grants.denied["plugin:shell|open"].push_back(denial);
  const Outcome outcome = dispatch(policy, "plugin:shell|open", kPortalPage);
  EXPECT_EQ(outcome.rejection, "Command plugin:shell|open not allowed by ACL");
  EXPECT_TRUE(outcome.plugin_calls.empty());
}

TEST(AccessCheck, ADenialForOtherRequestsLeavesTheGrantStanding) {
  CommandAccessPolicy policy = portal_grant();
  CommandGrant denial;
  denial.window_patterns = {"second"};
  denial.origin = GrantOrigin{Kind::kRemote, {"*"}};
  policy.grants.denied["plugin:shell|open"].push_back(denial);
  // The denial's origin pattern fits this page, but its window pattern does not fit main, and both
  // must match for it to apply.
  EXPECT_EQ(dispatch(policy, "plugin:shell|open", kPortalPage).rejection, std::nullopt);
  EXPECT_TRUE(dispatch(policy, "plugin:shell|open", kPortalPage, "second").rejection.has_value());
}

// The grant lets these commands through the check, so the message changes from "not allowed" to
// "not found". That holds for a command the plugin lacks, a plugin that is not registered and a
// name without a separator.
TEST(AccessCheck, AnAllowedCommandThePluginLacksIsNotFound) {
  CommandAccessPolicy policy;
  CommandGrant grant;
  grant.window_patterns = {"*"};
  grant.origin = GrantOrigin{Kind::kRemote, {"*"}};
  for (const char* command : {"plugin:shell|spawn", "plugin:missing|open", "plugin:shell"}) {
    policy.grants.allowed[command].push_back(grant);
    const Outcome outcome = dispatch(policy, command, kPortalPage);
    EXPECT_EQ(outcome.rejection, "Command " + std::string(command) + " not found");
    EXPECT_TRUE(outcome.plugin_calls.empty());
  }
}

TEST(AccessCheck, TheApplicationPolicyFlagSubjectsApplicationCommandsToTheGrants) {
  CommandAccessPolicy policy;
  // With this flag set, commands without the plugin: prefix need a grant too, filed under their
  // bare name.
  policy.grants.application_policy = true;
  ApplicationCommands application;
  // The handler does know greet, so the refusal comes from the check and not from the lookup.
  EXPECT_EQ(dispatch(policy, "greet", kPortalPage, "main", &application).rejection,
            "Command greet not allowed by ACL");
  CommandGrant grant;
  grant.window_patterns = {"main"};
  grant.origin = GrantOrigin{Kind::kRemote, {"https://portal.example/*"}};
  policy.grants.allowed["greet"].push_back(grant);
  EXPECT_EQ(dispatch(policy, "greet", kPortalPage, "main", &application).rejection, std::nullopt);
}

TEST(Responder, AnswersExactlyOnceEvenWhenDroppedUnanswered) {
  std::vector<std::string> answers;
  auto sink = [&](host::Result<nlohmann::json> answer) {
    answers.push_back(answer.ok() ? answer->dump() : "error: " + answer.error().message);
  };
  {
    host::Responder responder(sink);
    responder.answer(nlohmann::json(1));
    // Ignored, because the first answer has settled the request; 2 does not appear in the list
    // below.
    responder.answer(nlohmann::json(2));
  }
  { host::Responder dropped(sink); }
  {
    // Moving hands over the duty to answer: the emptied responder must add no error of its own
    // when the block ends, which would show up as a fourth entry.
    host::Responder moved_from(sink);
    host::Responder moved_to = std::move(moved_from);
    moved_to.answer(nlohmann::json(3));
  }
  EXPECT_EQ(answers,
            (std::vector<std::string>{"1", "error: the command ended without an answer", "3"}));
}

}  // namespace
