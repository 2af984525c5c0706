// The GTK shell against the app handle's contract, with real GTK windows and WebKitGTK web views.
// Needs a display; the end-to-end suite runs it under Xvfb.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "contract/app_handle_contract.h"
#include "host/bridge.h"
#include "lib/description.h"
#include "shell.h"

namespace {

host::ApplicationDescription description_without_windows() {
  auto built = korvane::build_description();
  EXPECT_TRUE(built.ok());
  auto described = std::move(built).value();
  described.config.windows.clear();
  return described;
}

host::RequestKey fixed_key() { return host::RequestKey(std::array<std::byte, 16>{}); }

// Exposes the core's window creation, which the running program reaches through its start-up.
class TestShell final {
 public:
  TestShell()
      : shell_(std::vector<std::unique_ptr<host::Plugin>>(), description_without_windows(),
               host::SandboxMode::kUnsandboxed, fixed_key()) {}
  host::gtk::Shell& shell() { return shell_; }

 private:
  host::gtk::Shell shell_;
};

class GtkHarness final : public contract::AppHandleHarness {
 public:
  host::AppHandle& app() override { return shell_.shell(); }
  host::Result<void> open(const std::string& label) override {
    auto definition = korvane::build_description()->config.windows.at(0);
    definition.label = host::Label(label);
    // Each window is told apart by its title; nothing needs to load.
    definition.title = label;
    definition.start_address = host::AppPath{"/"};
    auto created = shell_.shell().create_window(definition);
    if (!created) return created.error();
    return host::Result<void>::success();
  }
  // Closes the window the way the window manager's close button does, and lets GTK deliver the
  // destruction. The window asks its page first, whose answer comes from the web process, so
  // the loop runs until the window is gone (or a few seconds have passed).
  void close(const std::string& label) override {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      if (label == gtk_window_get_title(window)) gtk_window_close(window);
    }
    g_list_free(toplevels);
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // A ticking source wakes the loop up to look at the clock while nothing else happens.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (has_window(label) && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

 private:
  static bool has_window(const std::string& label) {
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = toplevels; item; item = item->next) {
      if (g_strcmp0(label.c_str(), gtk_window_get_title(GTK_WINDOW(item->data))) == 0) found = true;
    }
    g_list_free(toplevels);
    return found;
  }

  TestShell shell_;
};

std::unique_ptr<contract::AppHandleHarness> make_gtk() { return std::make_unique<GtkHarness>(); }

}  // namespace

namespace contract {
INSTANTIATE_TEST_SUITE_P(Gtk, AppHandleContract, testing::Values(&make_gtk));
}  // namespace contract

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
