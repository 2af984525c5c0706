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

// How much a web engine shows of the headers of a request it hands the program.
enum class RequestHeaders {
  // Every header the request carries: a missing Origin or Referer was not sent.
  kComplete,
  // Only some: the engine may leave out the headers its network stack adds later, Origin and
  // Referer among them, so a missing one tells nothing. A backend of such an engine sends every
  // answer of the application origin with headers by which the engine itself, which knows the
  // requesting document, keeps it from every other origin (Cross-Origin-Resource-Policy
  // same-origin, and no grant for cross-origin reads).
  kPartial,
};

// What the headers of a request to the application origin tell about who made it.
struct AppOriginRequester {
  std::optional<std::string> origin;   // The Origin header, sent with cross-origin reads.
  std::optional<std::string> referer;  // The Referer header, if the requester sent one.
  bool navigation = false;             // Whether it asks for a document to show (a navigation).
  RequestHeaders headers = RequestHeaders::kComplete;
};

// Whether a request to `app_origin` ("scheme://host") may be answered: a navigation of a window
// or frame, or a read by a document of the application origin itself. A read that shows another
// origin (its Origin, or its Referer when it names no origin) gets nothing. A read that shows
// neither header gets nothing where the engine shows every header (a script or image element of
// another origin with no referrer); where the engine may leave them out it is answered, since it
// may come from the origin's own page, and the engine keeps the answer from other origins (see
// RequestHeaders::kPartial). So no other origin learns what the application origin holds.
bool may_answer_app_origin(const AppOriginRequester& requester, std::string_view app_origin);

}  // namespace host
