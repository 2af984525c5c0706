#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the shell lets web content reach beyond the pages it shows: which navigations it refuses
// and who may read the application origin. Pure decisions; the platform backend applies them.
namespace host {

// Whether `url` names something on this computer that web content must never navigate to: a
// file:// address, or another scheme the engine treats as local (its scheme compared without
// regard to case). The engine would end the page's process for trying, so such navigations are
// refused before it gets there.
bool is_local_address(std::string_view url);

// What the headers of a request to the application origin tell about who made it.
struct AppOriginRequester {
  std::optional<std::string> origin;   // The Origin header, sent with cross-origin reads.
  std::optional<std::string> referer;  // The Referer header, if the requester sent one.
  bool navigation = false;             // Whether it asks for a document to show (a navigation).
};

// Whether a request to `app_origin` ("scheme://host") may be answered: a navigation of a window
// or frame, or a read by a document of the application origin itself. A read from any other
// origin (a synchronous or asynchronous XMLHttpRequest, fetch, a script or image element) gets
// nothing, so no other origin learns what the application origin holds.
bool may_answer_app_origin(const AppOriginRequester& requester, std::string_view app_origin);

}  // namespace host
