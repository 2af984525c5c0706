/*
 * An AppHandle for tests that keeps windows and web views in two maps which refer to each other by
 * id. Adding and removing a window update both maps together, and the lookups rely on that.
 * Scripts passed to eval are not run but stored, and the result is success or failure as the test
 * has chosen.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/app_handle.h"

namespace testing {

using host::Label;
using host::WebViewId;
using host::WindowId;

// A host with a registry of windows and web views in memory, recording what it is asked to
// evaluate.
class FakeApp final : public host::AppHandle {
 public:
  enum class Evaluation { kSucceeds, kFails };

  // Adds a window labelled `window` that hosts web views with the given labels. Labels in use
  // are refused, as every shell refuses them.
  host::Result<void> add_window(const std::string& window,
                                const std::vector<std::string>& webviews) {
    // Both label checks run before anything is stored, so a refused call leaves the registry as it
    // was.
    for (const auto& [id, entry] : windows_) {
      if (entry.label == window) return host::Error{"a window labelled " + window + " exists"};
    }
    for (const auto& label : webviews) {
      if (find_webview(Label(label)))
        return host::Error{"a web view labelled " + label + " exists"};
    }
    // Windows and web views draw on one counter that is not wound back on removal, so an old id
    // cannot come to mean something new. A first window with two views gets 1, and the views 2 and
    // 3.
    const WindowId id{next_id_++};
    windows_[id].label = Label(window);
    for (const auto& label : webviews) {
      const WebViewId view{next_id_++};
      webviews_[view] = {Label(label), id};
      windows_[id].webviews.push_back(view);
    }
    return host::Result<void>::success();
  }
  // Removes the window labelled `window` with its web views, as if the user closed it.
  void remove_window(const std::string& window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->second.label != window) continue;
      // The views go first, because the list of them is destroyed with the window's entry.
      for (WebViewId view : it->second.webviews) webviews_.erase(view);
      windows_.erase(it);
      // The erased iterator must not be advanced, so the loop ends here.
      return;
    }
  }
  void set_evaluation(Evaluation evaluation) { evaluation_ = evaluation; }

  struct Request {
    Label webview;
    std::string script;
  };
  const std::vector<Request>& requests() const { return requests_; }

  // The map is keyed by id, so a label is found by going through the entries.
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
  Label window_label(WindowId window) const override {
    auto found = windows_.find(window);
    return found == windows_.end() ? Label() : found->second.label;
  }
  std::vector<Label> webview_labels(WindowId window) const override {
    std::vector<Label> labels;
    auto found = windows_.find(window);
    if (found == windows_.end()) return labels;
    // at() finds each view because both maps are changed together.
    for (WebViewId id : found->second.webviews) labels.push_back(webviews_.at(id).label);
    return labels;
  }
  host::Result<void> eval(WebViewId webview, std::string script) override {
    auto found = webviews_.find(webview);
    if (found == webviews_.end()) return host::Error{"no such web view"};
    // Recorded before the outcome is decided, so a refused script shows up in requests() as well;
    // one for an unknown web view does not.
    requests_.push_back({found->second.label, std::move(script)});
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

}  // namespace testing
