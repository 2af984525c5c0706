#include "lib/startup_hook.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/app_config.h"
#include "lib/description.h"

namespace {

using host::Label;
using host::WebViewId;
using host::WindowId;

constexpr const char* kVariable = "KORVANE_APP_URL";

// A host with a registry of windows and web views in memory, recording what it is asked to
// evaluate.
class FakeApp final : public host::AppHandle {
 public:
  enum class Evaluation { kSucceeds, kFails };

  // Adds a window labelled `window` that hosts web views with the given labels.
  void add_window(const std::string& window, const std::vector<std::string>& webviews) {
    const WindowId id{next_id_++};
    windows_[id].label = Label(window);
    for (const auto& label : webviews) {
      const WebViewId view{next_id_++};
      webviews_[view] = {Label(label), id};
      windows_[id].webviews.push_back(view);
    }
  }
  void set_evaluation(Evaluation evaluation) { evaluation_ = evaluation; }

  struct Request {
    Label webview;
    std::string script;
  };
  const std::vector<Request>& requests() const { return requests_; }

  std::optional<WebViewId> find_webview(const Label& label) const override {
    for (const auto& [id, view] : webviews_) {
      if (view.label == label) return id;
    }
    return std::nullopt;
  }
  std::optional<WindowId> window_of(WebViewId webview) const override {
    auto found = webviews_.find(webview);
    if (found == webviews_.end()) return std::nullopt;
    return found->second.window;
  }
  Label window_label(WindowId window) const override { return windows_.at(window).label; }
  std::vector<Label> webview_labels(WindowId window) const override {
    std::vector<Label> labels;
    for (WebViewId id : windows_.at(window).webviews) labels.push_back(webviews_.at(id).label);
    return labels;
  }
  host::Result<void> eval(WebViewId webview, std::string script) override {
    requests_.push_back({webviews_.at(webview).label, std::move(script)});
    if (evaluation_ == Evaluation::kFails) return host::Error{"the web view refused"};
    return host::Result<void>::success();
  }

 private:
  struct WebView {
    Label label;
    WindowId window;
  };
  struct Window {
    Label label;
    std::vector<WebViewId> webviews;
  };
  std::map<WebViewId, WebView> webviews_;
  std::map<WindowId, Window> windows_;
  std::uint64_t next_id_ = 1;
  Evaluation evaluation_ = Evaluation::kSucceeds;
  std::vector<Request> requests_;
};

// Sets or removes the portal address override for one test and restores it afterwards.
class StartupHook : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = getenv(kVariable)) saved_ = value;
    unsetenv(kVariable);
  }
  void TearDown() override {
    if (saved_) {
      setenv(kVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kVariable);
    }
  }
  static void set_variable(const std::string& value) { setenv(kVariable, value.c_str(), 1); }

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
  app.add_window("main", {"main"});
  ASSERT_TRUE(korvane::startup_hook(app).ok());
  ASSERT_EQ(app.requests().size(), 1u);
  EXPECT_EQ(app.requests()[0].webview, "main");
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
    app.add_window("main", {"main"});
    ASSERT_TRUE(korvane::startup_hook(app).ok());
    ASSERT_EQ(app.requests().size(), 1u);
    EXPECT_EQ(app.requests()[0].script, script_for(c.literal));
  }
}

TEST_F(StartupHook, AValueThatIsNotUtf8GivesTheDefaultAddress) {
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
    app.add_window("main", {"main"});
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
  set_variable("http://127.0.0.1/elsewhere");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeApp app;
    for (const auto& [window, webviews] : c.windows) app.add_window(window, webviews);
    EXPECT_TRUE(korvane::startup_hook(app).ok());
    EXPECT_TRUE(app.requests().empty());
  }
}

TEST_F(StartupHook, AFailedEvaluationIsIgnoredAndNotRetried) {
  FakeApp app;
  app.add_window("main", {"main"});
  app.set_evaluation(FakeApp::Evaluation::kFails);
  EXPECT_TRUE(korvane::startup_hook(app).ok());
  EXPECT_EQ(app.requests().size(), 1u);
}

TEST_F(StartupHook, OtherWindowsDoNotMatter) {
  FakeApp app;
  app.add_window("side", {"side", "extra"});
  app.add_window("main", {"main"});
  ASSERT_TRUE(korvane::startup_hook(app).ok());
  ASSERT_EQ(app.requests().size(), 1u);
  EXPECT_EQ(app.requests()[0].webview, "main");
}

}  // namespace
