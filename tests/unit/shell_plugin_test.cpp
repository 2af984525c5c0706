/*
 * Tests the shell plugin in two layers. The table of patterns calls matches_open_pattern directly,
 * while the other tests go through the plugin's interface. There run_open installs an opener that
 * only records addresses, invokes the `open` command and collects what was opened and what was
 * answered, so no real application is started. Settings are checked when the plugin is
 * initialized, and the address when the command is invoked.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/bridge.h"
#include "shell/shell_plugin.h"

namespace {

// Compared as a whole, so the wording and the pattern printed in it are both fixed. A change to
// the accepted pattern has to be made here too.
constexpr const char* kPatternRefusal =
    "Scoped command argument at position 0 was found, but failed regex validation "
    "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";

struct PatternCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* path;
  bool matches;
};

class OpenPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(OpenPattern, MatchesLikeTheRegularExpression) {
  EXPECT_EQ(shell::matches_open_pattern(GetParam().path), GetParam().matches) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenPattern,
    testing::Values(PatternCase{"https_address", "https://portal.example/path", true},
                    PatternCase{"http_address", "http://portal.example", true},
                    PatternCase{"https_one_char_host_alone", "https://a", false},
                    PatternCase{"https_one_char_host_slash", "https://a/", true},
                    PatternCase{"https_two_word_chars", "https://ab", true},
                    PatternCase{"http_one_char_host_alone", "http://a", false},
                    PatternCase{"mailto_one_char_alone", "mailto:a", false},
                    PatternCase{"mailto_address", "mailto:someone@example.org", true},
                    PatternCase{"mailto_two_chars", "mailto:ab", true},
                    PatternCase{"tel_plus", "tel:+4930123456", false},
                    PatternCase{"tel_digits", "tel:030123456", true},
                    PatternCase{"upper_case_scheme", "HTTPS://portal.example/", false},
                    PatternCase{"mixed_case_scheme", "Mailto:someone@example.org", false},
                    PatternCase{"no_word_after_scheme", "https://-portal.example", false},
                    PatternCase{"slash_after_scheme", "https:///x", false},
                    PatternCase{"line_feed_after_word", "https://a\nb", false},
                    PatternCase{"line_feed_later", "https://ab\n", true},
                    PatternCase{"carriage_return_is_any", "https://a\r", true},
                    PatternCase{"ftp", "ftp://files.example/x", false},
                    PatternCase{"javascript", "javascript:alert(1)", false},
                    PatternCase{"file", "file:///etc/passwd", false},
                    PatternCase{"scheme_only", "https://", false}, PatternCase{"empty", "", false},
                    PatternCase{"leading_space", " https://portal.example", false},
                    PatternCase{"underscore_is_word", "https://_x", true},
                    PatternCase{"digit_is_word", "tel:0x", true},
                    PatternCase{
                        "cyrillic_host",
                        "https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",
                        true},
                    PatternCase{"greek_mailbox", "mailto:\xCE\xB1\xCE\xB2", true},
                    PatternCase{"cjk_host", "https://\xE4\xBE\x8B.example", true},
                    PatternCase{"hangul_then_any", "https://\xED\x95\x9C!", true},
                    PatternCase{"arabic_indic_digit", "tel:\xD9\xA1\xD9\xA2", true},
                    PatternCase{"combining_mark_is_word", "https://\xCC\x81x", true},
                    PatternCase{"zero_width_joiner_is_word", "https://\xE2\x80\x8Dx", true},
                    PatternCase{"non_latin_word_then_line_feed", "https://\xD0\xBF\n", false},
                    PatternCase{"emoji_is_not_word", "https://\xF0\x9F\x98\x80x", false},
                    PatternCase{"no_break_space_is_not_word", "https://\xC2\xA0x", false},
                    PatternCase{"invalid_utf8", "https://\xFFx", false}),
    [](const testing::TestParamInfo<PatternCase>& info) { return info.param.name; });

// What the plugin's open command did with one request.
struct OpenRun {
  // An answer fills either this or `value`; both stay empty if the plugin does not answer.
  std::optional<std::string> rejection;
  std::optional<nlohmann::json> value;
  // Filled by the opener, not by the answer, so a test can tell a refusal by the plugin from an
  // error of the system.
  std::vector<std::string> opened;
};

// The opener and the responder write to `run`, a local variable, so the plugin has to answer
// before this function returns. With system_error set, the opener still records the address but
// answers with that error.
OpenRun run_open(const nlohmann::json& settings, const nlohmann::json& args,
                 std::optional<std::string> system_error = std::nullopt) {
  OpenRun run;
  auto plugin = shell::make_shell_plugin([&](std::string uri, host::Responder responder) {
    run.opened.push_back(uri);
    if (system_error) {
      responder.answer(host::Error{*system_error});
    } else {
      responder.answer(nlohmann::json());
    }
  });
  // Settings that merely leave opening disabled must also be accepted here; the refusal comes
  // later, from the command.
  EXPECT_TRUE(plugin->initialize(settings).ok());
  EXPECT_TRUE(plugin->has_command("open"));
  plugin->invoke("open", args, host::Responder([&](host::Result<nlohmann::json> answer) {
                   if (answer.ok()) {
                     run.value = answer.value();
                   } else {
                     run.rejection = answer.error().message;
                   }
                 }));
  return run;
}

const nlohmann::json kEnabled = {{"open", true}};

TEST(ShellPlugin, OpensAnAddressThatMatchesAndAnswersNull) {
  const OpenRun run = run_open(kEnabled, {{"path", "https://portal.example/x"}});
  EXPECT_EQ(run.opened, std::vector<std::string>{"https://portal.example/x"});
  // A JSON null is a value that is present, so this fails if no answer came at all.
  EXPECT_EQ(run.value, nlohmann::json());
  EXPECT_EQ(run.rejection, std::nullopt);
}

TEST(ShellPlugin, RefusesAnAddressThatDoesNotMatchWithTheExactText) {
  for (const char* path : {"https://a", "ftp://files.example/", "tel:+49", "file:///etc/passwd"}) {
    const OpenRun run = run_open(kEnabled, {{"path", path}});
    EXPECT_EQ(run.rejection, kPatternRefusal) << path;
    EXPECT_TRUE(run.opened.empty()) << path;
  }
}

TEST(ShellPlugin, PassesOnTheSystemsErrorText) {
  const OpenRun run =
      run_open(kEnabled, {{"path", "mailto:someone@example.org"}}, "No application is registered");
  // The address matches, so the opener is reached, and its text must come back without additions.
  EXPECT_EQ(run.rejection, "No application is registered");
}

TEST(ShellPlugin, RefusesArgumentsWithoutATextPath) {
  // Braces around a name and a value make an object, so array() is needed for a real list. The
  // cases are a missing path, a number, a null, a list and bare text. Only the presence of a
  // refusal is checked, not its wording.
  for (const nlohmann::json& args :
       {nlohmann::json::object(), nlohmann::json{{"path", 5}}, nlohmann::json{{"path", nullptr}},
        nlohmann::json::array({"https://portal.example/"}), nlohmann::json("https://x.example")}) {
    const OpenRun run = run_open(kEnabled, args);
    EXPECT_TRUE(run.rejection.has_value()) << args.dump();
    EXPECT_TRUE(run.opened.empty());
  }
}

TEST(ShellPlugin, OpeningIsDisabledUnlessTheSettingsEnableIt) {
  // Absent settings, an empty object and an explicit false all count as disabled, even for an
  // address that matches the pattern.
  for (const nlohmann::json& settings :
       {nlohmann::json(), nlohmann::json::object(), nlohmann::json{{"open", false}}}) {
    const OpenRun run = run_open(settings, {{"path", "https://portal.example/x"}});
    EXPECT_TRUE(run.rejection.has_value()) << settings.dump();
    EXPECT_TRUE(run.opened.empty()) << settings.dump();
  }
}

TEST(ShellPlugin, RefusesSettingsItCannotHonour) {
  // A pattern of the caller's own is refused at initialization instead of being ignored, which
  // would leave the built-in pattern in force unnoticed. The number 1 is not taken for true.
  for (const nlohmann::json& settings :
       {nlohmann::json{{"open", "^https://.+"}}, nlohmann::json{{"open", 1}},
        nlohmann::json::array(), nlohmann::json(true)}) {
    auto plugin = shell::make_shell_plugin([](std::string, host::Responder) {});
    EXPECT_FALSE(plugin->initialize(settings).ok()) << settings.dump();
  }
}

TEST(ShellPlugin, HasOnlyTheOpenCommandAndTheLinkRoutingScript) {
  auto plugin = shell::make_shell_plugin();
  EXPECT_EQ(plugin->name(), "shell");
  // "Open" shows that command names are matched with their case, and the empty name must not match
  // either.
  for (const char* command : {"execute", "kill", "spawn", "stdin_write", "", "Open"}) {
    EXPECT_FALSE(plugin->has_command(command)) << command;
  }
  const auto scripts = plugin->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  // The script reaches the host through the bridge's request function, under its real name.
  EXPECT_NE(scripts[0].find("window." + std::string(host::kRequestFunction) +
                            "(\"plugin:shell|open\", { path: href })"),
            std::string::npos);
}

}  // namespace
