// The channel between the stand-in runtime and the page driver; see fake_runtime_pages.h.
#include "fake_runtime_pages.h"

#include <winsock2.h>
// Winsock first: it must come before the plain system header.
#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace fake_pages {
namespace {

// The message by which Winsock tells the channel's window that the driver sent something.
constexpr UINT kSocketEvent = WM_APP + 0x2E1;

// The one connection to the driver, made on first use on the thread that runs the program's
// message loop. It lives as long as the process: the stand-in is loaded once and never unloaded
// while the program runs.
struct Channel {
  SOCKET socket = INVALID_SOCKET;
  HWND window = nullptr;
  std::string inbox;
  int next_document = 0;
  struct Document {
    std::function<void(const std::string&)> posted;
    std::function<void()> left;
    bool loaded = false;
  };
  std::map<int, Document> documents;
  // Those waiting for the documents to load, by the number of their timer.
  UINT_PTR next_wait = 0;
  std::map<UINT_PTR, std::function<void()>> waits;

  [[nodiscard]] bool all_loaded() const {
    for (const auto& [id, document] : documents) {
      if (!document.loaded) return false;
    }
    return true;
  }

  // Runs the wait of timer `wait`, if it is still waiting.
  void finish_wait(UINT_PTR wait) {
    auto found = waits.find(wait);
    if (found == waits.end()) return;
    KillTimer(window, wait);
    auto then = std::move(found->second);
    waits.erase(found);
    then();
  }

  // Runs every wait once no document is loading any more. Each wait is taken out before it
  // runs: what it does may open documents or wait again.
  void finish_waits_if_loaded() {
    while (!waits.empty() && all_loaded()) finish_wait(waits.begin()->first);
  }

  // Sends one line; waits while the socket's buffer is full, since the driver reads it all.
  void send_line(const nlohmann::json& message) {
    if (socket == INVALID_SOCKET) return;
    const std::string line =
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      const int n = ::send(socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) return;
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(socket, &writable);
      ::select(0, nullptr, &writable, nullptr, nullptr);
    }
  }

  // Reads what the driver sent and hands each complete line's posted value to its document.
  void receive() {
    char buffer[65536];
    for (;;) {
      const int n = ::recv(socket, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      inbox.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t end;
    while ((end = inbox.find('\n')) != std::string::npos) {
      const std::string line = inbox.substr(0, end);
      inbox.erase(0, end + 1);
      const auto message = nlohmann::json::parse(line, nullptr, false);
      if (!message.is_object()) continue;
      auto found = documents.find(message.value("id", 0));
      if (found == documents.end()) continue;
      // A copy: the document may go away while its message is delivered.
      const Document document = found->second;
      const std::string op = message.value("op", "");
      if (op == "post") document.posted(message.value("json", std::string("null")));
      if (op == "leave" && document.left) document.left();
      if (op == "loaded") {
        if (auto still = documents.find(message.value("id", 0)); still != documents.end()) {
          still->second.loaded = true;
        }
      }
    }
    finish_waits_if_loaded();
  }
};

Channel& channel();

LRESULT CALLBACK channel_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kSocketEvent) {
    channel().receive();
    return 0;
  }
  // A wait for the documents ran out of time.
  if (message == WM_TIMER) {
    channel().finish_wait(wparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The port of the driver on 127.0.0.1, or 0.
int driver_port() {
  wchar_t text[16];
  if (!GetEnvironmentVariableW(L"KORVANE_FAKE_RUNTIME_PAGES", text, 16)) return 0;
  const int port = _wtoi(text);
  return port > 0 && port < 65536 ? port : 0;
}

Channel& channel() {
  static Channel made = [] {
    Channel c;
    const int port = driver_port();
    WSADATA data;
    if (port == 0 || WSAStartup(MAKEWORD(2, 2), &data) != 0) return c;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return c;
    // Only ever the loopback address: the driver runs on this machine.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closesocket(s);
      return c;
    }
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&channel_window), &module);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &channel_window;
    window_class.hInstance = module;
    window_class.lpszClassName = L"KorVaneFakeRuntimePages";
    RegisterClassW(&window_class);
    c.window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, module, nullptr);
    if (!c.window || WSAAsyncSelect(s, c.window, kSocketEvent, FD_READ | FD_CLOSE) != 0) {
      closesocket(s);
      return c;
    }
    c.socket = s;
    return c;
  }();
  return made;
}

}  // namespace

bool enabled() { return driver_port() != 0; }

int open_document(const std::string& frame, const std::string& url,
                  const std::vector<std::string>& scripts,
                  std::function<void(const std::string& json)> posted, std::function<void()> left) {
  Channel& c = channel();
  if (c.socket == INVALID_SOCKET) return 0;
  const int id = ++c.next_document;
  c.documents[id] = {std::move(posted), std::move(left)};
  c.send_line(
      {{"op", "document"}, {"id", id}, {"frame", frame}, {"url", url}, {"scripts", scripts}});
  return id;
}

void post_to_document(int document, const std::string& json) {
  Channel& c = channel();
  if (document == 0 || !c.documents.count(document)) return;
  c.send_line({{"op", "message"}, {"id", document}, {"json", json}});
}

void close_document(int document) {
  Channel& c = channel();
  c.documents.erase(document);
  // The document that went may have been the last one loading; the waits run later, as
  // closing is often part of what a wait's caller does.
  if (!c.waits.empty() && c.all_loaded()) PostMessageW(c.window, kSocketEvent, 0, 0);
}

void when_documents_loaded(unsigned timeout_ms, std::function<void()> then) {
  Channel& c = channel();
  if (c.socket == INVALID_SOCKET || c.all_loaded()) {
    then();
    return;
  }
  const UINT_PTR wait = ++c.next_wait;
  c.waits[wait] = std::move(then);
  SetTimer(c.window, wait, timeout_ms, nullptr);
}

}  // namespace fake_pages
