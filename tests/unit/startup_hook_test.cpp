/*
 * Runs the start-up hook against a fake application and compares the script it asks the web view
 * to evaluate. The hook takes the portal address from an environment variable, so a test sets that
 * if needed, builds its windows, calls the hook and inspects the recorded requests. The variable
 * belongs to the whole process, which is why the fixture clears it before each test and puts the
 * old value back afterwards.
 */
#include "lib/startup_hook.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_app.h"
#include "korvane/app_config.h"
#include "lib/description.h"

namespace {

using testing::FakeApp;

constexpr const char* kVariable = "KORVANE_APP_URL";

// Sets or removes the portal address override for one test and restores it afterwards.
class StartupHook : public testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before unsetenv, because the pointer from getenv may not outlive that
    // call.
    if (const char* value = getenv(kVariable)) saved_ = value;
    unsetenv(kVariable);
  }
  void TearDown() override {
    // An empty optional means the variable was absent, which is not the same as a variable set to
    // an empty text, so the two are restored differently.
    if (saved_) {
      setenv(kVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kVariable);
    }
  }
  static void set_variable(const std::string& value) { setenv(kVariable, value.c_str(), 1); }

  // The literal is pasted in as it is, so callers pass it with its quotes and escapes in place.
  static std::string script_for(const std::string& literal) {
    return "window.location.replace(" + literal + ");";
  }
  static std::string default_script() {
    return script_for("\"" + korvane::default_portal_address(korvane::config::kPortalHost) + "\"");
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(StartupHook, WithoutTheVariableSendsMainToTheDefaultAddress) {
  FakeApp app;
  ASSERT_TRUE(app.add_window("main", {"main"}).ok());
  ASSERT_TRUE(korvane::startup_hook(app).ok());
  ASSERT_EQ(app.requests().size(), 1u);
  EXPECT_EQ(app.requests()[0].webview, "main");
  // The address is spelled out here, not taken from default_script(), so a change in
  // default_portal_address() shows up as a failure.
  EXPECT_EQ(app.requests()[0].script, "window.location.replace(\"https://" +
                                          std::string(korvane::config::kPortalHost) +
                                          "/Identity/Account/Login\");");
}

TEST_F(StartupHook, TakesTheVariableAsItStands) {
  struct Case {
    const char* what;
    std::string value;
    std::string literal;
  };
  // An empty value or one with blanks at its ends is passed on unchanged and does not fall back to
  // the default. Quotes, line breaks and U+2028 are expected in escaped form, so that the text
  // stays inside the script literal.
  const Case cases[] = {
      {"an address", "http://127.0.0.1:8080/start?a=1&b=2#top",
       R"("http://127.0.0.1:8080/start?a=1&b=2#top")"},
      {"empty", "", R"("")"},
      {"blanks at both ends", " \thttps://a.example/ ", R"(" \thttps://a.example/ ")"},
      {"not an address", "no address at all", R"("no address at all")"},
      {"quotes and a line break", "x\");\nalert(1)//", R"("x\");\nalert(1)//")"},
      {"not ASCII",
       "https://b\xC3\xBC"
       "cher.example/\xE2\x80\xA8",
       "\"https://b\xC3\xBC"
       "cher.example/\\u{2028}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_variable(c.value);
    FakeApp app;
    ASSERT_TRUE(app.add_window("main", {"main"}).ok());
    ASSERT_TRUE(korvane::startup_hook(app).ok());
    ASSERT_EQ(app.requests().size(), 1u);
    EXPECT_EQ(app.requests()[0].script, script_for(c.literal));
  }
}

TEST_F(StartupHook, AValueThatIsNotUtf8GivesTheDefaultAddress) {
  // Each value breaks a rule of UTF-8. For example, C0 AF spells the slash, 2F, in two bytes where
  // one is enough, and F4 90 80 80 would be U+110000.
  const std::pair<const char*, std::string> cases[] = {
      {"overlong slash", "https://a.example/\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"encoded surrogate", "https://a.example/\xED\xA0\x80"},
      {"truncated sequence", "https://a.example/\xE2\x82"},
      {"lone continuation byte", "\x80https://a.example/"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    set_variable(value);
    FakeApp app;
    ASSERT_TRUE(app.add_window("main", {"main"}).ok());
    ASSERT_TRUE(korvane::startup_hook(app).ok());
    ASSERT_EQ(app.requests().size(), 1u);
    EXPECT_EQ(app.requests()[0].script, default_script());
  }
}

TEST_F(StartupHook, LeavesAnUnsuitableTargetAlone) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> windows;
  };
  const Case cases[] = {
      {"no windows", {}},
      {"no web view main", {{"main", {"other"}}}},
      {"window main hosts a web view of another label", {{"main", {"main", "other"}}}},
      {"web view main in a window of another label", {{"other", {"main"}}}},
  };
  // With a usable address set, a missing request is due to the windows and not to the variable.
  set_variable("http://127.0.0.1/elsewhere");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeApp app;
    for (const auto& [window, webviews] : c.windows)
      ASSERT_TRUE(app.add_window(window, webviews).ok());
    EXPECT_TRUE(korvane::startup_hook(app).ok());
    EXPECT_TRUE(app.requests().empty());
  }
}

TEST_F(StartupHook, AFailedEvaluationIsIgnoredAndNotRetried) {
  FakeApp app;
  ASSERT_TRUE(app.add_window("main", {"main"}).ok());
  // The failed request is still recorded, so a count of one shows that the hook tried once and
  // still reported success.
  app.set_evaluation(FakeApp::Evaluation::kFails);
  EXPECT_TRUE(korvane::startup_hook(app).ok());
  EXPECT_EQ(app.requests().size(), 1u);
}

TEST_F(StartupHook, OtherWindowsDoNotMatter) {
  FakeApp app;
  ASSERT_TRUE(app.add_window("side", {"side", "extra"}).ok());
  ASSERT_TRUE(app.add_window("main", {"main"}).ok());
  ASSERT_TRUE(korvane::startup_hook(app).ok());
  ASSERT_EQ(app.requests().size(), 1u);
  EXPECT_EQ(app.requests()[0].webview, "main");
}

}  // namespace
