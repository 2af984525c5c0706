/*
 * Checks what a further start of the program does to the one already running, using an in-memory
 * window registry that records the label of each window brought to the front. A test builds a
 * configuration, adds or closes windows in the registry and then looks at the record. The
 * configuration decides which window is wanted, and the registry decides whether it still exists.
 * The message that names the lock is checked by its text alone.
 */
#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using host::Label;
using host::WebViewId;
using host::WindowId;

// A registry of windows that each host one web view of the same label, recording which
// windows were brought to the front.
class Windows final : public host::AppHandle {
 public:
  // The id is the number of windows plus one, so the first gets 1 and the second 2. It stays
  // unique as long as no window is added after a close.
  void add(const std::string& label) {
    const std::uint64_t id = labels_.size() + 1;
    labels_[id] = Label(label);
  }
  void close(const std::string& label) {
    std::erase_if(labels_, [&](const auto& entry) { return entry.second == Label(label); });
  }
  const std::vector<Label>& presented() const { return presented_; }

  std::optional<WebViewId> find_webview(const Label& label) const override {
    for (const auto& [id, own] : labels_) {
      if (own == label) return WebViewId{id};
    }
    return std::nullopt;
  }
  // A window and its web view carry the same number, so the lookup just checks that the id is
  // still registered.
  std::optional<WindowId> window_of(WebViewId webview) const override {
    if (!labels_.count(webview.value)) return std::nullopt;
    return WindowId{webview.value};
  }
  Label window_label(WindowId window) const override { return labels_.at(window.value); }
  std::vector<Label> webview_labels(WindowId window) const override {
    return {labels_.at(window.value)};
  }
  host::Result<void> eval(WebViewId, std::string) override { return host::Error{"not used"}; }
  host::Result<void> present(WindowId window) override {
    presented_.push_back(labels_.at(window.value));
    return host::Result<void>::success();
  }

 private:
  std::map<std::uint64_t, Label> labels_;
  std::vector<Label> presented_;
};

host::Configuration config_with(std::vector<std::pair<std::string, bool>> windows) {
  host::Configuration config;
  for (auto& [label, at_startup] : windows) {
    host::WindowDefinition definition;
    definition.label = Label(label);
    definition.create_at_startup = at_startup;
    config.windows.push_back(std::move(definition));
  }
  return config;
}

TEST(SingleInstance, AnotherStartBringsTheFirstStartUpWindowToTheFront) {
  // The order in the configuration decides: "later" is skipped because it is not created at
  // start-up, and "main" wins over "second" although the registry below gets "second" first.
  const auto config = config_with({{"later", false}, {"main", true}, {"second", true}});
  EXPECT_EQ(host::window_for_another_start(config), Label("main"));
  Windows app;
  app.add("second");
  app.add("main");
  host::present_after_another_start(app, config);
  EXPECT_EQ(app.presented(), std::vector<Label>{Label("main")});
}

TEST(SingleInstance, NothingIsPresentedWhenThereIsNoSuchWindow) {
  Windows app;
  app.add("main");
  // No window is created at start-up.
  host::present_after_another_start(app, config_with({{"main", false}}));
  // The window is gone already (the program is ending).
  const auto config = config_with({{"main", true}});
  // The record covers both calls, so the one check at the end shows that neither presented a
  // window.
  app.close("main");
  host::present_after_another_start(app, config);
  EXPECT_TRUE(app.presented().empty());
}

TEST(SingleInstance, MessageWithoutABusSaysWhatHoldsTheLock) {
  const std::string message =
      host::already_running_message("KorVane", "/home/u/.local/share/id/instance.lock");
  EXPECT_NE(message.find("KorVane is already running"), std::string::npos);
  EXPECT_NE(message.find("/home/u/.local/share/id/instance.lock"), std::string::npos);
}

}  // namespace
