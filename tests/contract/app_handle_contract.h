#pragma once

// The contract every implementation of the app handle keeps: the registry of windows and web
// views by label that the start-up hook and the plugins rely on. Each test program includes this
// header once and instantiates the suite with a factory for its own implementation:
//
//   INSTANTIATE_TEST_SUITE_P(Gtk, AppHandleContract, testing::Values(&make_gtk_harness));

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "host/app_handle.h"
#include "host/result.h"

namespace contract {

// One implementation of the app handle, with a way to open and close its windows.
class AppHandleHarness {
 public:
  virtual ~AppHandleHarness() = default;
  virtual host::AppHandle& app() = 0;
  // Opens a window labelled `label` holding one web view of the same label.
  [[nodiscard]] virtual host::Result<void> open(const std::string& label) = 0;
  // Closes the window labelled `label` as a user does, and returns once the shell has seen it.
  virtual void close(const std::string& label) = 0;
};

using HarnessFactory = std::unique_ptr<AppHandleHarness> (*)();

class AppHandleContract : public testing::TestWithParam<HarnessFactory> {
 protected:
  void SetUp() override { harness_ = GetParam()(); }
  void TearDown() override { harness_.reset(); }
  AppHandleHarness& harness() { return *harness_; }
  host::AppHandle& app() { return harness_->app(); }

 private:
  std::unique_ptr<AppHandleHarness> harness_;
};

TEST_P(AppHandleContract, FindsAWebViewItsWindowAndTheirLabels) {
  ASSERT_TRUE(harness().open("main").ok());
  const auto webview = app().find_webview(host::Label("main"));
  ASSERT_TRUE(webview);
  const auto window = app().window_of(*webview);
  ASSERT_TRUE(window);
  EXPECT_EQ(app().window_label(*window), "main");
  ASSERT_EQ(app().webview_labels(*window).size(), 1u);
  EXPECT_EQ(app().webview_labels(*window)[0], "main");
  EXPECT_TRUE(app().eval(*webview, "void 0;").ok());
}

TEST_P(AppHandleContract, FindsNothingUnderAnUnknownLabelOrId) {
  ASSERT_TRUE(harness().open("main").ok());
  EXPECT_FALSE(app().find_webview(host::Label("other")));
  EXPECT_FALSE(app().find_webview(host::Label("Main")));
  EXPECT_FALSE(app().window_of(host::WebViewId{9999}));
  EXPECT_EQ(app().window_label(host::WindowId{9999}), "");
  EXPECT_TRUE(app().webview_labels(host::WindowId{9999}).empty());
  EXPECT_FALSE(app().eval(host::WebViewId{9999}, "void 0;").ok());
}

TEST_P(AppHandleContract, RefusesASecondWindowUnderALabelInUse) {
  ASSERT_TRUE(harness().open("main").ok());
  const auto first = app().find_webview(host::Label("main"));
  EXPECT_FALSE(harness().open("main").ok());
  // The first window keeps its label, and the look-up stays unambiguous.
  EXPECT_EQ(app().find_webview(host::Label("main")), first);
  EXPECT_EQ(app().webview_labels(*app().window_of(*first)).size(), 1u);
}

TEST_P(AppHandleContract, KeepsWindowsOfDifferentLabelsApart) {
  ASSERT_TRUE(harness().open("main").ok());
  ASSERT_TRUE(harness().open("second").ok());
  const auto main_view = app().find_webview(host::Label("main"));
  const auto second_view = app().find_webview(host::Label("second"));
  ASSERT_TRUE(main_view && second_view);
  EXPECT_NE(*main_view, *second_view);
  EXPECT_NE(app().window_of(*main_view), app().window_of(*second_view));
  EXPECT_EQ(app().window_label(*app().window_of(*second_view)), "second");
}

TEST_P(AppHandleContract, ForgetsAClosedWindowAndItsWebView) {
  ASSERT_TRUE(harness().open("main").ok());
  ASSERT_TRUE(harness().open("second").ok());
  const auto webview = app().find_webview(host::Label("second"));
  const auto window = app().window_of(*webview);
  harness().close("second");
  EXPECT_FALSE(app().find_webview(host::Label("second")));
  EXPECT_FALSE(app().window_of(*webview));
  EXPECT_EQ(app().window_label(*window), "");
  EXPECT_FALSE(app().eval(*webview, "void 0;").ok());
  // The other window is untouched, and the label can be used again.
  EXPECT_TRUE(app().find_webview(host::Label("main")));
  EXPECT_TRUE(harness().open("second").ok());
}

}  // namespace contract
