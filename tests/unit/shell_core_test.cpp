// The shell core with a backend of its own that records what it is asked to do: the start-up
// sequence, the registry, bridge dispatch and the exit status, as every platform gets them.
#include "host/shell_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/app_handle_contract.h"
#include "fake_app.h"
#include "host/window_settings.h"
#include "korvane/app_config.h"
#include "lib/description.h"

namespace {

using host::ApplicationDescription;
using host::Label;
using host::WindowDefinition;

// A fixed key, with bytes 0xA0, 0xA1 and so on, lets the tests work out the exact bridge script
// and the requests the core accepts.
host::RequestKey test_key() {
  std::array<std::byte, host::RequestKey::kBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(0xA0 + i);
  return host::RequestKey(bytes);
}

// A plugin that records its settings and adds one page script.
class RecordingPlugin final : public host::Plugin {
 public:
  explicit RecordingPlugin(std::vector<std::string>& events) : events_(events) {}
  std::string_view name() const override { return "recorder"; }
  // Writes the settings as compact JSON, so a test sees both that they arrived unchanged and when,
  // relative to the backend's events.
  host::Result<void> initialize(const nlohmann::json& settings) override {
    events_.push_back("plugin settings " + settings.dump());
    return host::Result<void>::success();
  }
  std::vector<std::string> page_scripts() const override { return {"/* recorder */"}; }
  bool has_command(std::string_view command) const override { return command == "ping"; }
  // The tests expect the core to refuse `ping` before it gets here, so a "pong" among the answers
  // would mean that the refusal was skipped.
  void invoke(std::string_view, const nlohmann::json&, host::Responder responder) override {
    responder.answer(nlohmann::json("pong"));
  }

 private:
  std::vector<std::string>& events_;
};

// A backend in memory. Its loop runs the queued tasks, one at a time, until the core asks it to
// quit; every call the core makes is written to `events`.
class FakeShell final : public host::ShellCore {
 public:
  FakeShell(ApplicationDescription description, std::vector<std::string>& events,
            std::vector<std::unique_ptr<host::Plugin>> plugins = {})
      : ShellCore(std::move(plugins), std::move(description), test_key(), "app://local"),
        events_(events) {}
  // Web views hold a reference to this shell, whose own members are gone by the time the ShellCore
  // destructor runs. The windows are therefore destroyed here, while those members still exist.
  ~FakeShell() override { destroy_all_windows(); }

  // Runs `task` inside the loop, after the start-up.
  void queue(std::function<void()> task) { tasks_.push_back(std::move(task)); }
  // Closes the window labelled `label` as the toolkit reports a window the user closed.
  void close(const std::string& label) {
    // A label without an open window falls through the loop and does nothing.
    for (auto& [id, window_label] : windows_) {
      if (window_label == label) {
        // The id is copied because `id` refers into the vector, and erasing moves or destroys the
        // entry it refers to. The loop's iterators are invalid after that too, which is why the
        // function returns at once.
        const host::WindowId closed = id;
        std::erase_if(windows_, [&](const auto& entry) { return entry.first == closed; });
        // The entry is removed first, so the backend no longer lists the window when the core
        // reacts, which may include asking the loop to quit.
        window_destroyed(closed);
        return;
      }
    }
  }
  // Sends `text` over the bridge of the web view labelled `label`; the answer, if any, is added
  // to `answers`.
  void send(const std::string& label, std::string text, std::string sender = "https://portal/",
            host::BridgeMessage::Form form = host::BridgeMessage::Form::kWhole) {
    // The reply function adds to `answers`, so a message the core drops leaves no entry there, and
    // the order of entries is the order of the replies.
    host::BridgeMessage message{
        text, sender, [this](std::string answer) { answers.push_back(std::move(answer)); }};
    message.form = form;
    // The label must have had a web view: `at` throws std::out_of_range for one that was not
    // created.
    sinks_.at(label)(std::move(message));
  }
  // Builds a well-formed request with the current key. The command is pasted in without escaping,
  // so it must not contain quotes or backslashes. The key stands first, which lets a cut-off head
  // of the text still carry it.
  std::string message(std::string_view command) const {
    return "{\"key\":\"" + test_key().text() + "\",\"cmd\":\"" + std::string(command) +
           "\",\"args\":{},\"url\":\"https://portal/\"}";
  }

  std::vector<std::string> answers;
  // Holds the scripts of the web view created last; each creation overwrites them.
  std::vector<std::string> page_scripts_seen;
  // The window settings this backend claims to support. The core warns about others that differ
  // from their defaults, so `x` passes silently while `transparent` does not.
  std::vector<std::string_view> honoured = {"x", "y"};
  // Whether the web views have their first documents only later, from the loop.
  bool first_documents_later = false;
  // How many times a start-up hook was called; the hooks below count themselves here.
  int hook_calls = 0;

 private:
  class Window final : public host::NativeWindow {
   public:
    Window(std::vector<std::string>& events, std::string label)
        : events_(events), label_(std::move(label)) {}
    host::Result<void> present() override {
      events_.push_back("present " + label_);
      return host::Result<void>::success();
    }

   private:
    std::vector<std::string>& events_;
    std::string label_;
  };
  class WebView final : public host::NativeWebView {
   public:
    WebView(FakeShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}
    // Records the script instead of running it. The web view's label is part of the event, so a
    // script sent to the wrong view would show.
    host::Result<void> eval(std::string script) override {
      shell_.events_.push_back("eval " + label_ + " " + script);
      return host::Result<void>::success();
    }
    // Calls `ready` at once by default, or from a later task when first_documents_later is set.
    // The second way shows whether the core really waits for the document before it runs the hook.
    void when_first_document_ready(std::function<void()> ready) override {
      if (!shell_.first_documents_later) {
        ready();
        return;
      }
      // The task uses this web view, so the web view must still exist when the loop reaches it.
      // The event is recorded before `ready` runs, which puts "first document" ahead of whatever
      // the hook does.
      shell_.queue([this, ready = std::move(ready)] {
        shell_.events_.push_back("first document " + label_);
        ready();
      });
    }
    void startup_hook_done() override { shell_.events_.push_back("hook done " + label_); }

   private:
    FakeShell& shell_;
    std::string label_;
  };

  std::string bridge_script_impl(const host::RequestKey& key) const override {
    return "/* bridge " + key.text() + " */";
  }
  host::Result<std::unique_ptr<host::NativeWindow>> create_window_impl(
      host::WindowId id, const WindowDefinition& definition) override {
    // The title "refused" is the tests' way to make creation fail. It returns before anything is
    // recorded, so a refused window leaves neither an event nor an entry in windows_.
    if (definition.title == "refused") return host::Error{"no window for you"};
    events_.push_back("window " + definition.label.str());
    windows_.emplace_back(id, definition.label.str());
    return std::unique_ptr<host::NativeWindow>(
        std::make_unique<Window>(events_, definition.label.str()));
  }
  host::Result<std::unique_ptr<host::NativeWebView>> create_webview_impl(
      host::NativeWindow&, const host::WebViewPlan& plan) override {
    events_.push_back("webview " + plan.definition.label.str() + " " + plan.start_uri);
    page_scripts_seen = plan.page_scripts;
    // Keeps the core's message handler by label, which is how send() later plays the part of the
    // page.
    sinks_[plan.definition.label.str()] = plan.on_message;
    return std::unique_ptr<host::NativeWebView>(
        std::make_unique<WebView>(*this, plan.definition.label.str()));
  }
  // Runs on_ready before the first task, so tasks queued ahead of run() wait until it has
  // returned. The loop ends when the core asks it to quit or when no task is left, so a test that
  // closes no window still finishes.
  void run_loop_impl(std::function<void()> on_ready) override {
    events_.push_back("loop ready");
    on_ready();
    while (!quit_ && !tasks_.empty()) {
      // The task is moved out and removed before it runs, because it may queue further tasks and
      // so change the deque.
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }
  void quit_loop_impl() override {
    events_.push_back("quit");
    // Only sets a flag: the running task finishes, and tasks still queued behind it are not run.
    quit_ = true;
  }
  // The span points into `honoured`, so it stays valid only as long as that vector is not resized.
  std::span<const std::string_view> honoured_settings_impl() const override { return honoured; }

  // Owned by the test and shared with its plugin, windows and web views, so one list gives the
  // order across all of them. It must outlive the shell.
  std::vector<std::string>& events_;
  std::vector<std::pair<host::WindowId, std::string>> windows_;
  std::map<std::string, std::function<void(host::BridgeMessage)>> sinks_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
};

// Uses the program's real description, so the start-up tests cover the settings it is built with.
ApplicationDescription description() {
  auto built = korvane::build_description();
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

// Lets a shell start with no window of its own, so that the contract suite decides which labels
// exist.
ApplicationDescription description_without_windows() {
  auto described = description();
  described.config.windows.clear();
  return described;
}

// Counts a call of a start-up hook on the fake shell that made it.
void count_hook_call(host::AppHandle& app) {
  // A hook is handed the abstract handle, so the cast looks for the fake shell behind it. With
  // another kind of handle the call is not counted.
  if (auto* shell = dynamic_cast<FakeShell*>(&app)) ++shell->hook_calls;
}

// Succeeds only if the web view `main` can already be found, so a good exit status also shows that
// the web view was made before the hook ran.
host::Result<void> hook_that_evaluates(host::AppHandle& app) {
  count_hook_call(app);
  auto webview = app.find_webview(Label("main"));
  if (!webview) return host::Error{"no web view main"};
  return app.eval(*webview, "hook();");
}

host::Result<void> failing_hook(host::AppHandle& app) {
  // Counting comes before the error, so a test can tell a hook that failed from one that was not
  // called.
  count_hook_call(app);
  return host::Error{"the hook gave up"};
}

TEST(ShellCore, StartsPluginsThenWindowMainThenItsWebViewThenTheHook) {
  std::vector<std::string> events;
  std::vector<std::unique_ptr<host::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>(events));
  auto described = description();
  // Settings are filed under the plugin's name(), here "recorder"; under another key they would
  // not reach this plugin.
  described.config.plugins["recorder"] = nlohmann::json{{"on", true}};
  FakeShell shell(std::move(described), events, std::move(plugins));
  ASSERT_TRUE(shell.initialize_plugins().ok());
  // Queued before run(), but carried out after the start-up. Closing the only window makes the
  // core ask the loop to quit, which gives the final "quit" event.
  shell.queue([&] { shell.close("main"); });
  EXPECT_EQ(shell.run(&hook_that_evaluates), host::kExitSuccess);

  const std::string start =
      "https://" + std::string(korvane::config::kPortalHost) + "/Identity/Account/Login";
  const std::vector<std::string> expected = {"plugin settings {\"on\":true}",
                                             "loop ready",
                                             "window main",
                                             "webview main " + start,
                                             "eval main hook();",
                                             "hook done main",
                                             "quit"};
  // Comparing the whole list fixes the order and also rules out extra events, such as a second
  // window or a repeated hook.
  EXPECT_EQ(events, expected);
  // The bridge script comes first in every document, then the plugins' scripts.
  const std::vector<std::string> scripts = {"/* bridge " + test_key().text() + " */",
                                            "/* recorder */"};
  EXPECT_EQ(shell.page_scripts_seen, scripts);
}

// No task closes the window here, so the expected list has no "quit". The hook's script must come
// after "first document main", and "hook done" after the script.
TEST(ShellCore, TheHookWaitsForTheFirstDocumentAndTheWebViewHearsWhenItReturned) {
  std::vector<std::string> events;
  FakeShell shell(description(), events);
  shell.first_documents_later = true;
  ASSERT_TRUE(shell.initialize_plugins().ok());
  // The loop ends when it has nothing more to do, after the document's task.
  EXPECT_EQ(shell.run(&hook_that_evaluates), host::kExitSuccess);

  const std::string start =
      "https://" + std::string(korvane::config::kPortalHost) + "/Identity/Account/Login";
  const std::vector<std::string> expected = {
      "loop ready",          "window main",       "webview main " + start,
      "first document main", "eval main hook();", "hook done main"};
  EXPECT_EQ(events, expected);
}

TEST(ShellCore, AnotherStartBringsTheStartUpWindowForward) {
  std::vector<std::string> events;
  FakeShell shell(description(), events);
  ASSERT_TRUE(shell.initialize_plugins().ok());
  shell.queue([&] {
    shell.another_start();
    shell.close("main");
    // Once the window is gone, another start has nothing to bring forward.
    shell.another_start();
  });
  EXPECT_EQ(shell.run(&hook_that_evaluates), host::kExitSuccess);
  // Two starts but one event: the first finds the window open and the second finds it gone. The
  // count would be higher if the start-up itself presented the window.
  EXPECT_EQ(std::ranges::count(events, "present main"), 1);
}

// Each case breaks one stage. A refused window ends the start-up before the hook is called, while
// a failing hook has been called once; both end with the same status and the same prefix on the
// report.
TEST(ShellCore, AFailedStartUpReportsAndEndsWithTheFatalStatus) {
  struct Case {
    const char* what;
    bool refuse_window;
    host::SetupHook hook;
    const char* report;
    bool hook_ran;
  };
  const Case cases[] = {
      {"window refused", true, &hook_that_evaluates, "Failed to setup app: no window for you\n",
       false},
      {"hook failed", false, &failing_hook, "Failed to setup app: the hook gave up\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> events;
    auto described = description();
    // Picks the title that create_window_impl turns into an error.
    if (c.refuse_window) described.config.windows[0].title = "refused";
    FakeShell shell(std::move(described), events);
    // The captured text is compared as a whole, so a second report or a stray warning during run()
    // would also fail the test.
    testing::internal::CaptureStderr();
    const int status = shell.run(c.hook);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
    EXPECT_EQ(status, host::kExitFatal);
    EXPECT_EQ(shell.hook_calls, c.hook_ran ? 1 : 0);
  }
}

TEST(ShellCore, AnswersEveryKeyedRequestOnceAndDropsTheRest) {
  std::vector<std::string> events;
  std::vector<std::unique_ptr<host::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>(events));
  FakeShell shell(description(), events, std::move(plugins));
  ASSERT_TRUE(shell.initialize_plugins().ok());
  shell.queue([&] {
    shell.send("main", shell.message("plugin:recorder|ping"));
    // The `shell` plugin is not installed here, yet the refusal has the same form as for the
    // installed `recorder`. A name without the plugin prefix, as in the next request, gets "not
    // found" instead.
    shell.send("main", shell.message("plugin:shell|open"));
    shell.send("main", shell.message("ping"));
    // Capturing starts after the keyed requests, so the warnings checked below come from the two
    // messages that get no answer.
    testing::internal::CaptureStderr();
    shell.send("main", "{\"key\":\"00\",\"cmd\":\"ping\",\"args\":{},\"url\":\"x\"}");
    shell.send("main", "not a request");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("does not carry the current request key"), std::string::npos);
    EXPECT_NE(warnings.find("malformed"), std::string::npos);
    // The warning about a wrong key must not print the right one.
    EXPECT_EQ(warnings.find(test_key().text()), std::string::npos);
    shell.close("main");
  });
  EXPECT_EQ(shell.run(&hook_that_evaluates), host::kExitSuccess);
  // Five messages went in and three answers come out, in the order sent. The wrong key and the
  // unreadable text are dropped without a reply.
  const std::vector<std::string> answers = {
      R"({"error":"Command plugin:recorder|ping not allowed by ACL","ok":false})",
      R"({"error":"Command plugin:shell|open not allowed by ACL","ok":false})",
      R"({"error":"Command ping not found","ok":false})"};
  EXPECT_EQ(shell.answers, answers);
}

// What the backend read of a message decides how far the core reads it: the head of an oversize
// message is refused when it carries the key and dropped otherwise; a message the backend could
// not read as a request is dropped as malformed, whatever its text.
TEST(ShellCore, ReadsAMessageAsFarAsTheBackendDid) {
  using Form = host::BridgeMessage::Form;
  std::vector<std::string> events;
  FakeShell shell(description(), events);
  ASSERT_TRUE(shell.initialize_plugins().ok());
  const std::string keyed = shell.message("ping");
  // Imitates a backend that passes on just the start of a long message. substr takes what there is
  // if the request is shorter than the limit.
  const std::string head = keyed.substr(0, host::kRequestHeadBytes);
  shell.queue([&] {
    testing::internal::CaptureStderr();
    // Of these three messages, the first has the key and is refused with an answer, the second has
    // a wrong key and is dropped, and the third is dropped although its text is a valid request.
    shell.send("main", head, "https://portal/", Form::kOversize);
    shell.send("main", "{\"key\":\"00", "https://portal/", Form::kOversize);
    shell.send("main", keyed, "https://portal/", Form::kUnreadable);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("does not carry the current request key"), std::string::npos);
    EXPECT_NE(warnings.find("malformed"), std::string::npos);
    shell.close("main");
  });
  EXPECT_EQ(shell.run(&hook_that_evaluates), host::kExitSuccess);
  EXPECT_EQ(shell.answers,
            std::vector<std::string>{host::encode_answer(host::Error{host::oversize_refusal()})});
}

TEST(ShellCore, WarnsOnceForEachSettingTheBackendIgnores) {
  std::vector<std::string> events;
  auto described = description();
  described.config.windows[0].transparent = true;
  described.config.windows[0].x = 10;
  described.config.security.csp = "default-src 'self'";
  FakeShell shell(std::move(described), events);
  // Capturing covers both the plugin start and the run, so a warning is seen whichever of the two
  // steps prints it.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(shell.initialize_plugins().ok());
  shell.queue([&] { shell.close("main"); });
  EXPECT_EQ(shell.run(&hook_that_evaluates), host::kExitSuccess);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("window `main`: the setting `transparent` is not supported"),
            std::string::npos);
  EXPECT_NE(warnings.find("the security setting `csp` is not supported"), std::string::npos);
  // `x` is honoured by this backend: no word about it.
  EXPECT_EQ(warnings.find("`x`"), std::string::npos);
}

// Adding a setting to the program's description that non_default_settings reports makes this fail,
// as does adding a second window.
TEST(ShellCore, TheProgramsOwnDescriptionSetsNothingABackendMightIgnore) {
  const auto described = description();
  EXPECT_TRUE(host::non_default_settings(described.config.security).empty());
  ASSERT_EQ(described.config.windows.size(), 1u);
  EXPECT_TRUE(host::non_default_settings(described.config.windows[0]).empty());
}

// Starts from a default definition and changes one field, so exactly one name must come back. Each
// change has to differ from the default, which is why `decorated` and `devtools` are set to false.
TEST(WindowSettings, NamesEachSettingThatDiffersFromTheDefault) {
  struct Case {
    const char* name;
    void (*change)(WindowDefinition&);
  };
  const Case cases[] = {
      {"transparent", [](WindowDefinition& d) { d.transparent = true; }},
      {"decorated", [](WindowDefinition& d) { d.decorated = false; }},
      {"theme", [](WindowDefinition& d) { d.theme = host::Theme::kDark; }},
      {"title_bar_style",
       [](WindowDefinition& d) { d.title_bar_style = host::TitleBarStyle::kOverlay; }},
      {"devtools", [](WindowDefinition& d) { d.devtools = false; }},
      {"drag_drop_handled_by_host",
       [](WindowDefinition& d) { d.drag_drop_handled_by_host = false; }},
  };
  for (const Case& c : cases) {
    WindowDefinition definition;
    c.change(definition);
    const auto names = host::non_default_settings(definition);
    ASSERT_EQ(names.size(), 1u) << c.name;
    EXPECT_EQ(names[0], c.name);
  }
}

// The contract suite, against the core with the backend above and against the fake app handle
// that the start-up hook's tests use.
class CoreHarness final : public contract::AppHandleHarness {
 public:
  CoreHarness() : shell_(description_without_windows(), events_) {}
  host::AppHandle& app() override { return shell_; }
  host::Result<void> open(const std::string& label) override {
    // The shell's own description has had its windows cleared, so a fresh one supplies the
    // definition. Only the label is changed, which keeps the rest as the program would open it.
    auto definition = description().config.windows.at(0);
    definition.label = Label(label);
    auto created = shell_.create_window(definition);
    // Drops the created value and passes on just the error, since the harness reports only success
    // or failure.
    if (!created) return created.error();
    return host::Result<void>::success();
  }
  void close(const std::string& label) override { shell_.close(label); }

 private:
  // Must stay declared before shell_: members are built in this order and destroyed in reverse, so
  // the list exists for the whole life of the shell that refers to it.
  std::vector<std::string> events_;
  FakeShell shell_;
};

class FakeAppHarness final : public contract::AppHandleHarness {
 public:
  host::AppHandle& app() override { return app_; }
  host::Result<void> open(const std::string& label) override {
    return app_.add_window(label, {label});
  }
  void close(const std::string& label) override { app_.remove_window(label); }

 private:
  testing::FakeApp app_;
};

// The suites below take these functions as their parameters, not finished harnesses, so a test can
// build a fresh one with no windows left from another.
std::unique_ptr<contract::AppHandleHarness> make_core() { return std::make_unique<CoreHarness>(); }
std::unique_ptr<contract::AppHandleHarness> make_fake() {
  return std::make_unique<FakeAppHarness>();
}

}  // namespace

namespace contract {
INSTANTIATE_TEST_SUITE_P(Core, AppHandleContract, testing::Values(&make_core));
INSTANTIATE_TEST_SUITE_P(StartupHookFake, AppHandleContract, testing::Values(&make_fake));
}  // namespace contract
