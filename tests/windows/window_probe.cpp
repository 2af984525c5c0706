// Test tool, run under Wine beside the program: prints what the system knows about the
// program's top-level windows, one JSON object per window, so the tests can check the window
// and the texts of its dialogs without reading pixels.
//
//   window-probe.exe CLASS
//
// The first line gives the primary monitor's work area: {"work_area": [x, y, width, height]}.
// For each visible top-level window of the process that owns a window of class CLASS: title, class,
// frame and client rectangles (screen coordinates), styles, owner, the minimum frame size the
// window asks for (WM_GETMINMAXINFO), and every child window's class and text.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string json_string(const std::wstring& text) {
  std::string out = "\"";
  for (unsigned char c : utf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::wstring text_of(HWND window) {
  // WM_GETTEXT reaches controls of other processes too, unlike GetWindowText.
  LRESULT length = 0;
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000,
                      reinterpret_cast<PDWORD_PTR>(&length));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  text.resize(copied);
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::string rect_json(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top) + "]";
}

struct Search {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect_top(HWND window, LPARAM arg) {
  auto* search = reinterpret_cast<Search*>(arg);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && IsWindowVisible(window)) search->windows.push_back(window);
  return TRUE;
}

BOOL CALLBACK collect_child(HWND window, LPARAM arg) {
  reinterpret_cast<std::vector<HWND>*>(arg)->push_back(window);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window-probe CLASS\n");
    return 2;
  }
  const std::wstring class_name(argv[1], argv[1] + std::strlen(argv[1]));
  HWND anchor = FindWindowW(class_name.c_str(), nullptr);
  if (!anchor) return 1;
  Search search{0, {}};
  GetWindowThreadProcessId(anchor, &search.pid);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const std::string work = "{\"work_area\":" + rect_json(monitor.rcWork) + "}\n";
  std::fwrite(work.data(), 1, work.size(), stdout);
  EnumWindows(&collect_top, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.windows) {
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&client, origin.x, origin.y);
    MINMAXINFO limits{};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits),
                        SMTO_ABORTIFHUNG, 2000, &ignored);
    std::string line =
        "{\"title\":" + json_string(text_of(window)) +
        ",\"class\":" + json_string(class_of(window)) + ",\"frame\":" + rect_json(frame) +
        ",\"client\":" + rect_json(client) +
        ",\"style\":" + std::to_string(GetWindowLongW(window, GWL_STYLE)) + ",\"owner\":" +
        std::to_string(reinterpret_cast<std::uintptr_t>(GetWindow(window, GW_OWNER))) +
        ",\"handle\":" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
        ",\"min_track\":[" + std::to_string(limits.ptMinTrackSize.x) + "," +
        std::to_string(limits.ptMinTrackSize.y) + "]" + ",\"children\":[";
    std::vector<HWND> children;
    EnumChildWindows(window, &collect_child, reinterpret_cast<LPARAM>(&children));
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (i) line += ",";
      line += "{\"class\":" + json_string(class_of(children[i])) +
              ",\"text\":" + json_string(text_of(children[i])) + "}";
    }
    line += "]}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  return 0;
}
