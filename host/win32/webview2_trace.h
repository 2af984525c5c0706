#pragma once

// The opt-in trace of the program's traffic with the WebView2 Runtime, for comparing a real
// machine with the stand-in runtime the tests use.
//
// With KORVANE_WEBVIEW2_TRACE naming a file, the program appends one JSON object a line to it,
// in the stand-in's own log schema ({"event": NAME, FIELDS...}): every call by which it changes
// the runtime's state and every event the runtime raises to it, with the outcome the program
// gave the event. Calls that only read pass through untraced. Without the variable nothing is
// written and nothing is wrapped. The trace never holds the bridge's request key (any run of
// exactly 32 hexadecimal digits is replaced) nor any header of a request but whether it has one.
//
// The seam is the environment: the loader hands the runtime a traced completion handler, which
// wraps the environment in a proxy, and every runtime object reached from there (controller,
// web view, settings, frames, the senders and arguments of events) comes through a proxy too.
// The program's own code does not know whether it is traced.
#include <windows.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "WebView2.h"
#include "com.h"
#include "handle.h"

namespace host::win32 {

// The environment variable that names the trace file.
inline constexpr char kTraceVariable[] = "KORVANE_WEBVIEW2_TRACE";

// A file opened with CreateFile, whose empty value is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Native = HANDLE;
  static Native invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Native handle) { ::CloseHandle(handle); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

// Where the trace goes; shared by every proxy of one program run.
class RuntimeTrace : public std::enable_shared_from_this<RuntimeTrace> {
 public:
  // The trace the environment asks for, or null when KORVANE_WEBVIEW2_TRACE is unset or empty.
  // A file that cannot be opened is reported once on the error stream, and nothing is traced.
  [[nodiscard]] static std::shared_ptr<RuntimeTrace> from_environment();

  explicit RuntimeTrace(FileHandle file) : file_(std::move(file)) {}

  // Appends one line: {"event": event, ...fields}, `fields` being a JSON object.
  void write(const char* event, const nlohmann::ordered_json& fields) const;

  // The handler the loader gives the runtime instead of `handler`: it traces the environment's
  // arrival and wraps the environment, so that everything reached from it is traced.
  [[nodiscard]] ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> wrap(
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

 private:
  FileHandle file_;
};

}  // namespace host::win32
