#pragma once

// The documents of the stand-in runtime, run by a real JavaScript engine outside Wine.
//
// With KORVANE_FAKE_RUNTIME_PAGES set to a port, every document the stand-in loads (the top-level
// page and each child frame) is run by the page driver (tests/windows/page_driver.mjs) that
// listens on that port of 127.0.0.1: the driver gets the document's address and the scripts the
// program added with AddScriptToExecuteOnDocumentCreated, exactly as the program gave them, runs
// them with a stand-in for window.chrome.webview, and sends back what the document posts. Each
// posted value reaches the program as the document's WebMessageReceived; each PostWebMessageAsJson
// of the program goes to the document's "message" listeners.
//
// The channel is one TCP connection carrying one JSON object per line, read on the program's UI
// thread as the socket reports data through the message loop, as the runtime's events come:
//   to the driver:   {"op":"document","id":N,"frame":NAME,"url":ADDRESS,"scripts":[TEXT...]}
//                    {"op":"message","id":N,"json":TEXT}      (the program posted TEXT)
//   from the driver: {"op":"post","id":N,"json":TEXT}         (the document posted the value
//                                                              whose JSON form is TEXT)
//                    {"op":"leave","id":N}                    (the frame of the document goes
//                                                              away)
//                    {"op":"loaded","id":N}                   (the document's scripts, its
//                                                              synchronous code and what its
//                                                              settled promises did have run)
#include <functional>
#include <string>
#include <vector>

namespace fake_pages {

// Whether KORVANE_FAKE_RUNTIME_PAGES names a page driver.
bool enabled();

// Starts a document at `url` in the frame named `frame` (empty for the top-level document) with
// `scripts` run before its own. `posted` is called on the UI thread with the JSON form of each
// value the document posts, and `left` (when given) when the document's frame goes away.
// Returns the document's number, or 0 when the driver is unreachable.
int open_document(const std::string& frame, const std::string& url,
                  const std::vector<std::string>& scripts,
                  std::function<void(const std::string& json)> posted,
                  std::function<void()> left = nullptr);

// The program posted `json` to `document`.
void post_to_document(int document, const std::string& json);

// `document` is gone: what it posts afterwards reaches nobody.
void close_document(int document);

// Calls `then` on the UI thread once every document opened so far has loaded (its scripts and
// what they did at once, messages included, have reached the program) or has gone, or after
// `timeout_ms` at most, so that a silent driver never holds the caller for good. With no
// document waiting, `then` runs at once.
void when_documents_loaded(unsigned timeout_ms, std::function<void()> then);

}  // namespace fake_pages
