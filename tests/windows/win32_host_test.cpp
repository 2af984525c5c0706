// The Windows shell's own pieces, run under Wine: the description thread, the native icon made
// from the default window icon, and the window made from a window definition.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/app_handle_contract.h"
#include "dpi.h"
#include "host/bridge.h"
#include "host/startup_sequence.h"
#include "host/thread.h"
#include "host/window_settings.h"
#include "icon.h"
#include "lib/description.h"
#include "shell.h"
#include "text.h"
#include "webview.h"
#include "webview2_bridge.h"
#include "webview2_downloads.h"
#include "webview2_script_dialogs.h"
#include "window.h"

namespace {

using host::RgbaImage;

// The pixels of a native icon, read back: colour as RGBA rows top-down, and the mask bits.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<bool> mask;
};

IconPixels read_icon(HICON icon) {
  ICONINFO info{};
  EXPECT_TRUE(GetIconInfo(icon, &info));
  host::win32::BitmapHandle color(info.hbmColor);
  host::win32::BitmapHandle mask(info.hbmMask);
  BITMAP bitmap{};
  GetObjectW(color.get(), sizeof bitmap, &bitmap);
  IconPixels pixels{bitmap.bmWidth, bitmap.bmHeight, {}, {}};

  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = pixels.width;
  request.bmiHeader.biHeight = -pixels.height;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, color.get(), 0, pixels.height, bgra.data(), &request, DIB_RGB_COLORS);
  // The mask read as 32-bit colour: white where the bit is set.
  std::vector<std::uint8_t> mask_bgra(bgra.size());
  GetDIBits(screen, mask.get(), 0, pixels.height, mask_bgra.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);

  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    pixels.rgba.insert(pixels.rgba.end(), {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
    pixels.mask.push_back(mask_bgra[i] != 0);
  }
  return pixels;
}

RgbaImage default_window_icon() {
  auto description = korvane::build_description();
  EXPECT_TRUE(description.ok());
  EXPECT_TRUE(description->default_window_icon.has_value());
  return description->default_window_icon.value_or(RgbaImage{});
}

TEST(ContainedDownloadPath, KeepsEveryDownloadAPlainFileRightInTheDownloadsFolder) {
  const std::wstring downloads = L"C:\\users\\me\\Downloads";
  struct Case {
    std::wstring proposed;
    std::wstring downloads;
    std::optional<std::wstring> saved;
  };
  const Case cases[] = {
      {downloads + L"\\report.pdf", downloads, std::nullopt},
      {L"c:\\USERS\\me\\downloads\\report.pdf", downloads, std::nullopt},
      {downloads + L"\\..\\..\\evil.exe", downloads, downloads + L"\\evil.exe"},
      {downloads + L"\\sub/dir/x.txt", downloads, downloads + L"\\x.txt"},
      {downloads + L"\\a:b.txt", downloads, downloads + L"\\a_b.txt"},
      {downloads + L"\\..hidden", downloads, downloads + L"\\hidden"},
      {L"report.pdf", downloads, downloads + L"\\report.pdf"},
      // Without the Downloads folder: the proposed folder, unless it climbs out.
      {downloads + L"\\a:b.txt", L"", downloads + L"\\a_b.txt"},
      {downloads + L"\\..\\evil.exe", L"", std::wstring()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::win32::contained_download_path(c.proposed, c.downloads), c.saved)
        << host::win32::narrow(c.proposed);
  }
}

TEST(DialogSite, NamesTheHostWithThePortOnlyWhenItIsNotTheSchemesUsualOne) {
  struct Case {
    const char* uri;
    const char* site;
  };
  const Case cases[] = {
      {"https://portal.example.com/Account/Login?x=1#top", "portal.example.com"},
      {"https://Portal.Example.COM:443/", "portal.example.com"},
      {"http://127.0.0.1:8080/path", "127.0.0.1:8080"},
      {"http://127.0.0.1:80/", "127.0.0.1"},
      {"https://portal.example.com:80/", "portal.example.com:80"},
      {"http://[::1]:8080/", "[::1]:8080"},
      {"http://[::1]/", "[::1]"},
      // Credentials in the address are not part of the name, however they look.
      {"https://trusted.example.com:x@evil.example.net/", "evil.example.net"},
      {"http://korvane.localhost", "korvane.localhost"},
      {"about:blank", ""},
      {"data:text/html,hello", ""},
      {"https:///no-host", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::win32::dialog_site(c.uri), c.site) << c.uri;
}

TEST(FreeDownloadPath, NumbersATakenNameBeforeItsExtensionUntilOneIsFree) {
  const std::wstring folder = L"C:\\users\\me\\Downloads\\";
  struct Case {
    std::vector<std::wstring> taken;
    std::wstring path;
    std::optional<std::wstring> free;
  };
  const Case cases[] = {
      {{}, folder + L"report.pdf", folder + L"report.pdf"},
      {{folder + L"report.pdf"}, folder + L"report.pdf", folder + L"report (1).pdf"},
      {{folder + L"report.pdf", folder + L"report (1).pdf"},
       folder + L"report.pdf",
       folder + L"report (2).pdf"},
      {{folder + L"notes"}, folder + L"notes", folder + L"notes (1)"},
      {{folder + L"\u041e\u0442\u0447\u0451\u0442.tar.gz"},
       folder + L"\u041e\u0442\u0447\u0451\u0442.tar.gz",
       folder + L"\u041e\u0442\u0447\u0451\u0442 (1).tar.gz"},
  };
  for (const Case& c : cases) {
    auto taken = [&c](const std::wstring& path) {
      return std::find(c.taken.begin(), c.taken.end(), path) != c.taken.end();
    };
    EXPECT_EQ(host::win32::free_download_path(c.path, taken), c.free)
        << host::win32::narrow(c.path);
  }
  // Every name taken: nothing is saved.
  EXPECT_EQ(
      host::win32::free_download_path(folder + L"x.txt", [](const std::wstring&) { return true; }),
      std::nullopt);
}

TEST(RunOnThread, ReservesTheStackAskedForAndNamesTheThread) {
  using GetLimitsFn = void(WINAPI*)(PULONG_PTR, PULONG_PTR);
  using GetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get_limits = host::win32::find_system_function<GetLimitsFn>(L"kernel32.dll",
                                                                   "GetCurrentThreadStackLimits");
  auto get_description =
      host::win32::find_system_function<GetDescriptionFn>(L"kernel32.dll", "GetThreadDescription");
  ASSERT_NE(get_limits, nullptr);
  ASSERT_NE(get_description, nullptr);

  ULONG_PTR low = 0, high = 0;
  std::wstring name;
  DWORD thread_id = 0;
  auto result = host::run_on_thread(8 * 1024 * 1024, "app-description", [&] {
    get_limits(&low, &high);
    thread_id = GetCurrentThreadId();
    PWSTR description = nullptr;
    if (get_description && SUCCEEDED(get_description(GetCurrentThread(), &description))) {
      name = description;
      LocalFree(description);
    }
  });
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_NE(thread_id, GetCurrentThreadId());
  EXPECT_EQ(high - low, 8u * 1024 * 1024);
  EXPECT_EQ(name, L"app-description");
}

TEST(RunOnThread, ReportsTheSystemsReasonWhenTheThreadCannotStart) {
  bool ran = false;
  // No address space holds a stack of 1 PiB.
  auto result = host::run_on_thread(std::size_t{1} << 50, "too-big", [&] { ran = true; });
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(ran);
  EXPECT_NE(result.error().message.find("(os error "), std::string::npos) << result.error().message;
}

TEST(MakeIcon, TheDefaultWindowIconBecomesA32BitIconWithItsMaskFromAlpha) {
  const RgbaImage image = default_window_icon();
  ASSERT_EQ(image.width, 16u);
  ASSERT_EQ(image.height, 15u);
  auto icon = host::win32::make_icon(image);
  ASSERT_TRUE(icon.ok()) << icon.error().message;

  const IconPixels pixels = read_icon(icon->get());
  EXPECT_EQ(pixels.width, 16);
  EXPECT_EQ(pixels.height, 15);
  EXPECT_EQ(pixels.rgba, image.rgba);
  for (std::size_t i = 0; i < pixels.mask.size(); ++i) {
    EXPECT_EQ(pixels.mask[i], image.rgba[i * 4 + 3] == 0) << "pixel " << i;
  }
}

TEST(MakeIcon, KeepsPartialAlphaAndOddWidths) {
  // 3 x 2: one fully transparent pixel, partial alpha elsewhere.
  RgbaImage image{3, 2, {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 0,
                         10,  20, 30, 1,   40, 50,  60, 254, 70, 80, 90,  255}};
  auto icon = host::win32::make_icon(image);
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  const IconPixels pixels = read_icon(icon->get());
  EXPECT_EQ(pixels.rgba, image.rgba);
  EXPECT_EQ(pixels.mask, (std::vector<bool>{false, false, true, false, false, false}));
}

TEST(MakeIcon, RefusesImagesWhosePixelsDoNotMatchTheirSize) {
  for (const RgbaImage& image :
       {RgbaImage{0, 0, {}}, RgbaImage{2, 2, std::vector<std::uint8_t>(15)},
        RgbaImage{1, 1, std::vector<std::uint8_t>(8)}}) {
    auto icon = host::win32::make_icon(image);
    EXPECT_FALSE(icon.ok());
  }
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dpi_.enable_per_monitor_awareness(); }

  void SetUp() override {
    auto registered = host::win32::WindowClass::register_class(L"KorVaneHostTestWindow");
    ASSERT_TRUE(registered.ok()) << registered.error().message;
    window_class_.emplace(std::move(registered).value());
    definition_.label = host::Label("main");
    definition_.title = "KorVane";
    definition_.centered = true;
    definition_.width = 1280;
    definition_.height = 800;
    definition_.min_width = 800;
    definition_.min_height = 600;
    definition_.visible = false;
  }

  std::unique_ptr<host::win32::Window> create(const RgbaImage* icon = nullptr) {
    auto window =
        host::win32::Window::create(*window_class_, dpi_, definition_, icon, [this] { ++closed_; });
    EXPECT_TRUE(window.ok()) << window.error().message;
    return window.ok() ? std::move(window).value() : nullptr;
  }

  // The frame size of a client area of `width` x `height` physical pixels.
  SIZE frame_of(HWND hwnd, int width, int height) {
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, GetWindowLongW(hwnd, GWL_STYLE), FALSE,
                       GetWindowLongW(hwnd, GWL_EXSTYLE));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }

  static inline host::win32::Dpi dpi_;
  std::optional<host::win32::WindowClass> window_class_;
  host::WindowDefinition definition_;
  int closed_ = 0;
};

TEST_F(WindowTest, ClientAreaTitleAndPlaceFollowTheDefinition) {
  auto window = create();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  const UINT dpi = dpi_.for_window(hwnd);

  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, host::win32::to_physical(1280, dpi));
  EXPECT_EQ(client.bottom, host::win32::to_physical(800, dpi));

  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"KorVane");

  // The frame is centred on the primary monitor's work area.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT work = monitor.rcWork;
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  EXPECT_NEAR(frame.left - work.left, work.right - frame.right, 1);
  EXPECT_NEAR(frame.top - work.top, work.bottom - frame.bottom, 1);
}

TEST_F(WindowTest, TheMinimumClientAreaHoldsAtTheWindowsDpi) {
  auto window = create();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  const UINT dpi = dpi_.for_window(hwnd);
  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const SIZE min =
      frame_of(hwnd, host::win32::to_physical(800, dpi), host::win32::to_physical(600, dpi));
  EXPECT_EQ(limits.ptMinTrackSize.x, min.cx);
  EXPECT_EQ(limits.ptMinTrackSize.y, min.cy);
}

// A small work area at 100 % and at 150 % scaling: the frame stays on the work area, the client
// area takes what is left in device pixels at that DPI, and never less than the minimum.
struct SmallScreen {
  UINT dpi;
  RECT work;
  // The client size expected, in device pixels; -1 for "the work area less the frame".
  int client_width;
  int client_height;
};

TEST_F(WindowTest, OnASmallWorkAreaTheWindowShrinksAndKeepsItsTitleBarOnTheScreen) {
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_APPWINDOW;
  const SmallScreen screens[] = {
      // 1366 x 768 at 96 DPI with a 40-pixel taskbar: 1280 wide fits, the height does not.
      {96, {0, 0, 1366, 728}, 1280, -1},
      // 1920 x 1080 at 144 DPI with a 72-pixel taskbar: 1920 x 1200 wanted, both shrink.
      {144, {0, 0, 1920, 1008}, -1, -1},
      // 1366 x 768 at 144 DPI: the 900-pixel minimum height does not fit; the frame starts at
      // the work area's top.
      {144, {0, 0, 1366, 720}, -1, 900},
      // A work area that does not start at the screen's corner.
      {144, {200, 48, 1566, 768}, -1, 900},
  };
  for (const SmallScreen& screen : screens) {
    SCOPED_TRACE(screen.dpi);
    const RECT frame =
        host::win32::centred_frame(dpi_, definition_, style, ex_style, screen.work, screen.dpi);
    RECT client_at_origin{0, 0, 100, 100};
    const RECT around = dpi_.frame_for_client(client_at_origin, style, ex_style, screen.dpi);
    const int frame_across = (around.right - around.left) - 100;
    const int frame_down = (around.bottom - around.top) - 100;
    const int client_width = (frame.right - frame.left) - frame_across;
    const int client_height = (frame.bottom - frame.top) - frame_down;
    const int room_width = (screen.work.right - screen.work.left) - frame_across;
    const int room_height = (screen.work.bottom - screen.work.top) - frame_down;
    EXPECT_EQ(client_width, screen.client_width < 0 ? room_width : screen.client_width);
    EXPECT_EQ(client_height, screen.client_height < 0 ? room_height : screen.client_height);
    EXPECT_GE(client_width, host::win32::to_physical(800, screen.dpi));
    EXPECT_GE(client_height, host::win32::to_physical(600, screen.dpi));
    // The title bar is on the work area, and so is the whole frame across.
    EXPECT_GE(frame.left, screen.work.left);
    EXPECT_GE(frame.top, screen.work.top);
    EXPECT_LE(frame.right, screen.work.right);
    if (client_height > room_height) {
      EXPECT_EQ(frame.top, screen.work.top);
    } else {
      EXPECT_LE(frame.bottom, screen.work.bottom);
    }
  }
}

// Every setting the window lists as applied changes the window: made with that setting alone
// differing from the default (with what it needs to take effect), the window differs from one
// made with the defaults in what the setting is about.
TEST_F(WindowTest, EachSettingTheWindowAppliesChangesTheWindow) {
  definition_.visible = true;
  definition_.centered = false;
  // What a window shows of its settings once it is shown as defined.
  struct Seen {
    LONG style = 0;
    LONG ex_style = 0;
    RECT frame{};
    POINT max_track{};
    bool visible = false;
    bool zoomed = false;
    bool close_enabled = false;
    bool active = false;
  };
  const auto see = [this] {
    auto window = create();
    EXPECT_TRUE(window);
    Seen seen;
    if (!window) return seen;
    // Another window has the focus first, so that showing this one does or does not take it.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    window->show_as_defined();
    HWND hwnd = window->hwnd();
    seen.style = GetWindowLongW(hwnd, GWL_STYLE);
    seen.ex_style = GetWindowLongW(hwnd, GWL_EXSTYLE);
    GetWindowRect(hwnd, &seen.frame);
    MINMAXINFO limits{};
    limits.ptMaxTrackSize = POINT{100000, 100000};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    seen.max_track = limits.ptMaxTrackSize;
    seen.visible = IsWindowVisible(hwnd);
    seen.zoomed = IsZoomed(hwnd);
    seen.close_enabled =
        !(GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    seen.active = GetForegroundWindow() == hwnd;
    DestroyWindow(other);
    return seen;
  };
  const Seen defaults = see();
  ASSERT_TRUE(defaults.visible);

  struct Case {
    std::string_view setting;
    std::function<void(host::WindowDefinition&)> set;
    std::function<bool(const Seen&, const Seen&)> changed;
  };
  const auto frame_moved = [](const Seen& a, const Seen& b) {
    return a.frame.left != b.frame.left || a.frame.top != b.frame.top;
  };
  const Case cases[] = {
      {"x",
       [](auto& d) {
         d.x = 40.0;
         d.y = 0.0;
       },
       frame_moved},
      {"y",
       [](auto& d) {
         d.x = 0.0;
         d.y = 40.0;
       },
       frame_moved},
      {"max_width", [](auto& d) { d.max_width = 900.0; },
       [](auto& a, auto& b) { return a.max_track.x != b.max_track.x; }},
      {"max_height", [](auto& d) { d.max_height = 700.0; },
       [](auto& a, auto& b) { return a.max_track.y != b.max_track.y; }},
      {"resizable", [](auto& d) { d.resizable = false; },
       [](auto& a, auto& b) { return (a.style & WS_THICKFRAME) != (b.style & WS_THICKFRAME); }},
      {"maximizable", [](auto& d) { d.maximizable = false; },
       [](auto& a, auto& b) { return (a.style & WS_MAXIMIZEBOX) != (b.style & WS_MAXIMIZEBOX); }},
      {"minimizable", [](auto& d) { d.minimizable = false; },
       [](auto& a, auto& b) { return (a.style & WS_MINIMIZEBOX) != (b.style & WS_MINIMIZEBOX); }},
      {"closable", [](auto& d) { d.closable = false; },
       [](auto& a, auto& b) { return a.close_enabled != b.close_enabled; }},
      {"maximized", [](auto& d) { d.maximized = true; },
       [](auto& a, auto& b) { return a.zoomed != b.zoomed; }},
      {"visible", [](auto& d) { d.visible = false; },
       [](auto& a, auto& b) { return a.visible != b.visible; }},
      {"focused", [](auto& d) { d.focused = false; },
       [](auto& a, auto& b) { return a.active != b.active; }},
      {"focusable", [](auto& d) { d.focusable = false; },
       [](auto& a, auto& b) {
         return (a.ex_style & WS_EX_NOACTIVATE) != (b.ex_style & WS_EX_NOACTIVATE);
       }},
      {"always_on_top", [](auto& d) { d.always_on_top = true; },
       [](auto& a, auto& b) {
         return (a.ex_style & WS_EX_TOPMOST) != (b.ex_style & WS_EX_TOPMOST);
       }},
      {"decorated", [](auto& d) { d.decorated = false; },
       [](auto& a, auto& b) { return (a.style & WS_CAPTION) != (b.style & WS_CAPTION); }},
  };
  // The table covers exactly the settings the window lists.
  std::vector<std::string_view> covered;
  for (const Case& c : cases) covered.push_back(c.setting);
  EXPECT_EQ(covered, std::vector<std::string_view>(std::begin(host::win32::kAppliedWindowSettings),
                                                   std::end(host::win32::kAppliedWindowSettings)));
  const host::WindowDefinition base = definition_;
  for (const Case& c : cases) {
    definition_ = base;
    c.set(definition_);
    // The setting differs from the default as the core names it.
    const auto named = host::non_default_settings(definition_);
    EXPECT_NE(std::find(named.begin(), named.end(), c.setting), named.end()) << c.setting;
    EXPECT_TRUE(c.changed(defaults, see())) << c.setting;
  }
  definition_ = base;
}

TEST_F(WindowTest, TheSmallIconIsTheDefaultWindowIcon) {
  const RgbaImage image = default_window_icon();
  auto window = create(&image);
  ASSERT_TRUE(window);
  auto icon = reinterpret_cast<HICON>(SendMessageW(window->hwnd(), WM_GETICON, ICON_SMALL, 0));
  ASSERT_NE(icon, nullptr);
  const IconPixels pixels = read_icon(icon);
  EXPECT_EQ(pixels.rgba, image.rgba);
}

TEST_F(WindowTest, ClosingTheWindowDestroysItOnceAndTellsTheOwner) {
  auto window = create();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window->hwnd(), nullptr);
  EXPECT_EQ(closed_, 1);
  window.reset();
  EXPECT_EQ(closed_, 1);
}

TEST_F(WindowTest, ReleasingTheOwnerDestroysTheWindowWithoutReportingAClose) {
  auto window = create();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  window.reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(closed_, 0);
}

// A web view that only takes scripts: the registry is what the contract is about.
class InertWebView final : public host::win32::WebView {
 public:
  host::Result<void> eval(std::string) override { return host::Result<void>::success(); }
  void fit_to_window() override {}
};

host::Result<std::unique_ptr<host::win32::WebView>> make_inert_webview(
    HWND, const host::win32::WebViewSetup&) {
  return std::unique_ptr<host::win32::WebView>(std::make_unique<InertWebView>());
}

// The Windows shell with real windows, each told apart by its title.
class Win32Harness final : public contract::AppHandleHarness {
 public:
  Win32Harness() : shell_(make_shell()) {}
  host::AppHandle& app() override { return *shell_; }
  host::Result<void> open(const std::string& label) override {
    auto definition = korvane::build_description()->config.windows.at(0);
    definition.label = host::Label(label);
    definition.title = label;
    definition.visible = false;
    auto created = shell_->create_window(definition);
    if (!created) return created.error();
    return host::Result<void>::success();
  }
  // Closes the window as its close button does.
  void close(const std::string& label) override {
    HWND hwnd = FindWindowW(L"KorVaneContractWindow", host::win32::widen(label).c_str());
    ASSERT_NE(hwnd, nullptr);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
  }

 private:
  static std::unique_ptr<host::win32::Shell> make_shell() {
    auto window_class = host::win32::WindowClass::register_class(L"KorVaneContractWindow");
    EXPECT_TRUE(window_class.ok());
    auto described = korvane::build_description();
    EXPECT_TRUE(described.ok());
    described->config.windows.clear();
    return std::make_unique<host::win32::Shell>(
        std::vector<std::unique_ptr<host::Plugin>>(), std::move(described).value(),
        host::RequestKey(std::array<std::byte, 16>{}), std::move(window_class).value(),
        &make_inert_webview);
  }
  std::unique_ptr<host::win32::Shell> shell_;
};

std::unique_ptr<contract::AppHandleHarness> make_win32() {
  return std::make_unique<Win32Harness>();
}

// What the bridge script posts, read back: the request's number and where its text starts;
// everything else is dropped.
TEST(BridgeEnvelope, ReadsOnlyTheNumberBeforeTheRequestText) {
  struct Case {
    std::wstring_view message;
    std::optional<std::pair<std::uint64_t, std::size_t>> read;
  };
  const Case cases[] = {
      {L"7\n{\"key\":1}", std::pair<std::uint64_t, std::size_t>{7, 2}},
      {L"0\n", std::pair<std::uint64_t, std::size_t>{0, 2}},
      {L"9007199254740991\nx", std::pair<std::uint64_t, std::size_t>{9007199254740991u, 17}},
      {L"", std::nullopt},
      {L"\n{}", std::nullopt},
      {L"7", std::nullopt},
      {L"7{\"key\":1}", std::nullopt},
      {L"-1\nx", std::nullopt},
      {L"1.5\nx", std::nullopt},
      {L"07\nx", std::nullopt},
      {L" 7\nx", std::nullopt},
      {L"9007199254740992\nx", std::nullopt},
      {L"12345678901234567\nx", std::nullopt},
      {L"{\"id\":7,\"request\":\"x\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = host::win32::read_bridge_envelope(c.message);
    const std::string shown = host::win32::narrow(c.message);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << shown;
    if (!read) continue;
    EXPECT_EQ(read->id, c.read->first) << shown;
    EXPECT_EQ(read->request_start, c.read->second) << shown;
  }
}

// The answer travels as the object the core encoded, not as a text inside the envelope, so the
// document reads it with one parse.
TEST(BridgeEnvelope, AnswersAreAsciiJsonWithTheRequestsNumberAndTheAnswerObject) {
  const std::string answer =
      host::win32::answer_envelope(7, host::encode_answer(host::Error{"é \u2028"}));
  for (const unsigned char c : answer) EXPECT_LT(c, 0x80) << answer;
  const auto parsed = nlohmann::json::parse(answer);
  EXPECT_EQ(parsed,
            (nlohmann::json{{"id", 7}, {"answer", {{"ok", false}, {"error", "é \u2028"}}}}));
}

// The web view with the stand-in runtime of tests/windows/fake_runtime, which logs what it is
// asked into the file KORVANE_FAKE_RUNTIME_LOG names and posts KORVANE_FAKE_RUNTIME_PAGE_MESSAGE
// from every page it loads. test_webview2.py runs these with both set and the runtime found.
class WebView2Test : public WindowTest {
 protected:
  // Each case reads the stand-in's log from its own start.
  void SetUp() override {
    WindowTest::SetUp();
    if (const char* path = std::getenv("KORVANE_FAKE_RUNTIME_LOG")) {
      std::ofstream(path, std::ios::trunc);
    }
  }

  // Runs the thread's message loop until `done` holds, or a minute has passed.
  static bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    return true;
  }

  // The stand-in's log so far, one JSON object per event.
  static std::vector<nlohmann::json> runtime_log() {
    std::vector<nlohmann::json> events;
    const char* path = std::getenv("KORVANE_FAKE_RUNTIME_LOG");
    if (!path) return events;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
      events.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return events;
  }

  static std::vector<nlohmann::json> named(const std::string& event) {
    std::vector<nlohmann::json> found;
    for (auto& entry : runtime_log()) {
      if (entry.is_object() && entry.value("event", "") == event) found.push_back(entry);
    }
    return found;
  }
};

TEST_F(WebView2Test, TheHooksScriptsRunInTheFirstDocumentAndPageMessagesGetTheirAnswer) {
  const char* page_message = std::getenv("KORVANE_FAKE_RUNTIME_PAGE_MESSAGE");
  ASSERT_NE(std::getenv("KORVANE_FAKE_RUNTIME_LOG"), nullptr);
  ASSERT_NE(page_message, nullptr);
  auto window = create();
  ASSERT_TRUE(window);

  // What the shell core received: the request text and the sender's address.
  std::vector<std::pair<std::string, std::optional<std::string>>> messages;
  std::optional<std::string> failure;
  host::win32::WebViewSetup setup{definition_, "com.korvane.business.desktop",  {"pageScript();"},
                                  nullptr,     "https://portal.test/start?x=1", {},
                                  {}};
  setup.on_message = [&](host::BridgeMessage message) {
    messages.emplace_back(std::string(message.text), message.sender_url);
    message.reply(R"({"ok":true,"value":"\u00e9"})");
  };
  setup.on_failure = [&](const host::Error& error) { failure = error.message; };
  auto view = host::win32::create_webview(window->hwnd(), setup);
  ASSERT_TRUE(view.ok()) << view.error().message;
  bool ready = false;
  (*view)->when_first_document_ready([&] { ready = true; });

  // Asked for before the web view exists: it waits for the first document and runs in it.
  EXPECT_TRUE((*view)->eval("first();").ok());
  ASSERT_TRUE(pump_until([&] { return ready || failure; }));
  ASSERT_FALSE(failure) << *failure;
  // The hook's script sends the web view elsewhere; that navigation is its first page, and the
  // start address is not loaded.
  const std::string elsewhere = "https://portal.test/elsewhere?y=2";
  EXPECT_TRUE((*view)->eval("window.location.replace(\"" + elsewhere + "\");").ok());
  (*view)->startup_hook_done();
  ASSERT_TRUE(pump_until([&] { return !messages.empty() || failure; }));
  ASSERT_FALSE(failure) << *failure;

  // The request the bridge script posted (its number, a line feed, the request text), with the
  // address of its document as the runtime reports it; the answer goes back under the
  // request's number.
  const auto posted = nlohmann::json::parse(page_message).get<std::string>();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, posted.substr(posted.find('\n') + 1));
  EXPECT_EQ(messages[0].second, elsewhere);
  ASSERT_TRUE(pump_until([] { return !named("post_web_message").empty(); }));
  EXPECT_EQ(named("post_web_message")[0]["json"],
            R"({"id":7,"answer":{"ok":true,"value":"\u00e9"}})");

  // Once the page is there, a script runs at once, in it.
  ASSERT_TRUE(pump_until([] { return named("navigation_completed").size() == 2; }));
  EXPECT_TRUE((*view)->eval("third();").ok());
  ASSERT_TRUE(pump_until([] { return named("execute_script").size() == 3; }));
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const auto& script : named("execute_script")) {
    scripts.emplace_back(script["script"], script["source"]);
  }
  EXPECT_EQ(scripts, (std::vector<std::pair<std::string, std::string>>{
                         {"first();", "about:blank"},
                         {"window.location.replace(\"" + elsewhere + "\");", "about:blank"},
                         {"third();", elsewhere}}));
  std::vector<std::string> loaded;
  for (const auto& navigation : named("navigate")) loaded.push_back(navigation["uri"]);
  EXPECT_EQ(loaded, std::vector<std::string>{elsewhere});

  std::vector<std::string> order;
  for (const auto& event : runtime_log()) order.push_back(event.value("event", ""));
  const auto position = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  EXPECT_LT(position("add_script"), position("navigate_to_string"));
  EXPECT_LT(position("navigate_to_string"), position("execute_script"));
  EXPECT_LT(position("execute_script"), position("navigate"));
  EXPECT_EQ(named("navigate_to_string")[0]["scripts_in_place"], 1);

  // Closing the window asks the page first, by leaving it; the page lets itself be left, and
  // the window closes. That closes the web view first, with its handlers gone; afterwards it
  // takes no more scripts.
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return window->hwnd() == nullptr; }));
  ASSERT_EQ(named("navigation_cancelled").size(), 1u);
  EXPECT_EQ(named("navigation_cancelled")[0]["uri"], "about:blank");
  const auto closes = named("close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0]["handlers_left"], 0);
  EXPECT_EQ(closes[0]["parent_is_window"], true);
  EXPECT_FALSE((*view)->eval("fourth();").ok());
  EXPECT_EQ(named("execute_script").size(), 3u);
}

// A hook whose script runs without error yet begins no navigation (it only moves to a
// fragment, say): the start address is loaded when the watchdog runs out, not before.
TEST_F(WebView2Test, WithoutTheHooksNavigationTheStartAddressLoadsAfterTheWatchdog) {
  auto window = create();
  ASSERT_TRUE(window);
  std::optional<std::string> failure;
  host::win32::WebViewSetup setup{definition_, "com.korvane.business.desktop",  {},
                                  nullptr,     "https://portal.test/start?x=1", {},
                                  {}};
  setup.on_failure = [&](const host::Error& error) { failure = error.message; };
  auto view = host::win32::create_webview(window->hwnd(), setup);
  ASSERT_TRUE(view.ok()) << view.error().message;
  bool ready = false;
  (*view)->when_first_document_ready([&] { ready = true; });
  ASSERT_TRUE(pump_until([&] { return ready || failure; }));
  ASSERT_FALSE(failure) << *failure;

  EXPECT_TRUE((*view)->eval("location.hash = '#top';").ok());
  const auto hook_done = std::chrono::steady_clock::now();
  (*view)->startup_hook_done();
  ASSERT_TRUE(pump_until([] { return !named("navigate").empty(); }));
  const auto waited = std::chrono::steady_clock::now() - hook_done;
  EXPECT_GE(waited, host::StartupSequence::kNavigationWait - std::chrono::milliseconds(100));
  const auto loaded = named("navigate");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]["uri"], "https://portal.test/start?x=1");
  EXPECT_EQ(loaded[0]["by"], "program");
  EXPECT_EQ(named("execute_script").size(), 1u);
  // The page is asked whether it may be left first; the window closes once it may.
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return window->hwnd() == nullptr; }));
  EXPECT_EQ(named("close").size(), 1u);
}

// The bridge script the Windows shell installs in every document, run by the page driver
// (KORVANE_FAKE_RUNTIME_PAGES, see tests/windows/test_bridge_script.py): the page's requests
// reach the shell with the current key and the document's address, and each answer, a value or
// a refusal, goes back to the page, whose driver reports how its promises settled.
TEST_F(WebView2Test, BridgeScriptCarriesThePagesRequestsAndTheirAnswers) {
  ASSERT_NE(std::getenv("KORVANE_FAKE_RUNTIME_PAGES"), nullptr);
  auto window = create();
  ASSERT_TRUE(window);
  auto key = host::draw_request_key();
  ASSERT_TRUE(key.ok()) << key.error().message;

  std::vector<std::string> commands;
  std::optional<std::string> failure;
  host::win32::WebViewSetup setup{
      definition_, "com.korvane.business.desktop", {host::win32::webview_bridge_script(*key)},
      nullptr,     "https://portal.test/page?x=1", {},
      {}};
  setup.on_message = [&](host::BridgeMessage message) {
    auto parsed = host::parse_bridge_request(message.text, *key);
    auto* request = std::get_if<host::BridgeRequest>(&parsed);
    if (!request) {
      commands.push_back("(dropped)");
      return;
    }
    commands.push_back(request->command);
    if (request->command == "echo") {
      message.reply(
          host::encode_answer(nlohmann::json{{"args", request->args},
                                             {"url", request->document_url},
                                             {"sender", message.sender_url.value_or("")}}));
    } else {
      message.reply(host::encode_answer(host::Error{"No command " + request->command}));
    }
  };
  setup.on_failure = [&](const host::Error& error) { failure = error.message; };
  auto view = host::win32::create_webview(window->hwnd(), setup);
  ASSERT_TRUE(view.ok()) << view.error().message;
  // No start-up script: the start address follows the first document at once.
  (*view)->when_first_document_ready([&view] { (*view)->startup_hook_done(); });

  ASSERT_TRUE(pump_until([&] { return commands.size() >= 2 || failure; }));
  ASSERT_FALSE(failure) << *failure;
  EXPECT_EQ(commands, (std::vector<std::string>{"echo", "refuse"}));
  ASSERT_TRUE(pump_until([] { return named("post_web_message").size() >= 2; }));
  // The page is asked whether it may be left first; the window closes once it may.
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return window->hwnd() == nullptr; }));
}

}  // namespace

namespace contract {
INSTANTIATE_TEST_SUITE_P(Win32, AppHandleContract, testing::Values(&make_win32));
}  // namespace contract
