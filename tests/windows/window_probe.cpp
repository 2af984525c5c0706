// Test tool, run under Wine beside the program: prints what the system knows about the
// program's top-level windows, one JSON object per window, so the tests can check the window
// and the texts of its dialogs without reading pixels.
//
//   window-probe.exe CLASS
//
// For each visible top-level window of the process that owns a window of class CLASS: title, class, frame and client rectangles
// (screen coordinates), styles, owner, the minimum and maximum frame sizes the window asks for
// (WM_GETMINMAXINFO), the small icon's pixels, and every child window's class and text.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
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

// The small icon as [width, height, [r, g, b, a, ...]] rows top-down, or null.
std::string small_icon_json(HWND window) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_GETICON, ICON_SMALL, 0, SMTO_ABORTIFHUNG, 2000, &result);
  HICON icon = reinterpret_cast<HICON>(result);
  if (!icon) return "null";
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return "null";
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  const int width = bitmap.bmWidth, height = bitmap.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<std::size_t>(width) * height * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, height, bgra.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  std::string out = "[" + std::to_string(width) + "," + std::to_string(height) + ",[";
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    if (i) out += ",";
    out += std::to_string(bgra[i + 2]) + "," + std::to_string(bgra[i + 1]) + "," +
           std::to_string(bgra[i]) + "," + std::to_string(bgra[i + 3]);
  }
  return out + "]]";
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
    std::string line = "{\"title\":" + json_string(text_of(window)) +
                       ",\"class\":" + json_string(class_of(window)) +
                       ",\"frame\":" + rect_json(frame) + ",\"client\":" + rect_json(client) +
                       ",\"style\":" + std::to_string(GetWindowLongW(window, GWL_STYLE)) +
                       ",\"owner\":" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(GetWindow(window, GW_OWNER))) +
                       ",\"handle\":" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
                       ",\"min_track\":[" + std::to_string(limits.ptMinTrackSize.x) + "," +
                       std::to_string(limits.ptMinTrackSize.y) + "]" +
                       ",\"small_icon\":" + small_icon_json(window) + ",\"children\":[";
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
