#include "shell.h"

namespace host::win32 {

Shell::Shell(std::vector<std::unique_ptr<Plugin>> plugins, ApplicationDescription description,
             WindowClass window_class)
    : plugins_(std::move(plugins)),
      description_(std::move(description)),
      window_class_(std::move(window_class)) {}

// Web views go before their windows, windows before their class.
Shell::~Shell() {
  for (Entry& entry : entries_) {
    entry.window->set_resize_handler(nullptr);
    entry.webview.reset();
  }
  entries_.clear();
}

void Shell::prepare_process() const { dpi_.enable_per_monitor_awareness(); }

Result<void> Shell::initialize_plugins() {
  return host::initialize_plugins(plugins_, description_.config.plugins);
}

Result<void> Shell::create_startup_windows() {
  for (const WindowDefinition& definition : description_.config.windows) {
    if (!definition.create_at_startup) continue;
    if (auto created = create_window(definition); !created) return created;
  }
  return Result<void>::success();
}

Result<void> Shell::create_window(const WindowDefinition& definition) {
  for (const Entry& entry : entries_) {
    if (entry.label == definition.label) {
      return Error{"a window labelled " + definition.label.str() + " already exists"};
    }
  }
  const RgbaImage* icon =
      description_.default_window_icon ? &*description_.default_window_icon : nullptr;
  HOST_TRY(window,
           Window::create(window_class_, dpi_, definition, icon, [this] { on_window_closed(); }));
  ++open_windows_;
  HWND hwnd = window->hwnd();
  entries_.push_back(Entry{WindowId{next_id_++}, definition.label, std::move(window), nullptr});
  // The window shows before its web view exists, so anything the web view has to say (the
  // missing-runtime dialog) belongs to a visible window.
  entries_.back().window->show_as_defined();

  WebViewSetup setup{definition, description_.config.identifier, plugin_page_scripts(plugins_),
                     description_.assets.get()};
  HOST_TRY(webview, create_webview(hwnd, setup));
  Entry& entry = entries_.back();
  entry.webview = std::move(webview);
  // The destructor removes the handler before the web view goes.
  entry.window->set_resize_handler([view = entry.webview.get()] { view->fit_to_window(); });
  return Result<void>::success();
}

void Shell::on_window_closed() {
  if (open_windows_ > 0 && --open_windows_ == 0) ::PostQuitMessage(0);
}

int Shell::run_event_loop() {
  MSG message;
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    // GetMessage fails only on an invalid window or message pointer, which this loop never
    // passes; should it happen anyway, end the loop rather than spin.
    if (got == -1) return 1;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

const Shell::Entry* Shell::find(WindowId id) const {
  for (const Entry& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// A web view shares its window's id and label: every window has exactly one web view.
std::optional<WebViewId> Shell::find_webview(const Label& label) const {
  for (const Entry& entry : entries_) {
    if (entry.label == label && entry.webview && entry.window->hwnd()) {
      return WebViewId{entry.id.value};
    }
  }
  return std::nullopt;
}

std::optional<WindowId> Shell::window_of(WebViewId webview) const {
  const Entry* entry = find(WindowId{webview.value});
  if (!entry || !entry->webview || !entry->window->hwnd()) return std::nullopt;
  return entry->id;
}

Label Shell::window_label(WindowId window) const {
  const Entry* entry = find(window);
  return entry ? entry->label : Label();
}

std::vector<Label> Shell::webview_labels(WindowId window) const {
  const Entry* entry = find(window);
  if (!entry || !entry->webview) return {};
  return {entry->label};
}

Result<void> Shell::eval(WebViewId webview, std::string script) {
  for (Entry& entry : entries_) {
    if (entry.id.value == webview.value && entry.webview && entry.window->hwnd()) {
      return entry.webview->eval(std::move(script));
    }
  }
  return Error{"no such web view"};
}

}  // namespace host::win32
