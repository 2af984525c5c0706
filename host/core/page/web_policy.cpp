#include "host/web_policy.h"

#include <array>
#include <cctype>

#include "host/access.h"

namespace host {
namespace {

// The scheme of `url` in lower case, or nothing when it does not start with one.
std::optional<std::string> scheme_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    const bool allowed =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return std::nullopt;
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool is_app_origin(const std::optional<std::string>& address, std::string_view app_origin) {
  return address && classify_origin(*address, app_origin).kind == GrantOrigin::Kind::kLocal;
}

}  // namespace

bool is_local_address(std::string_view url) {
  // Leading and trailing C0 controls and spaces are stripped by URL parsers, so they must not
  // hide the scheme from this check.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  static constexpr std::array<std::string_view, 1> kLocalSchemes = {"file"};
  const auto scheme = scheme_of(url);
  if (!scheme) return false;
  for (std::string_view local : kLocalSchemes) {
    if (*scheme == local) return true;
  }
  return false;
}

bool may_answer_app_origin(const AppOriginRequester& requester, std::string_view app_origin) {
  // A cross-origin read always names its origin, which a page cannot leave out or change.
  if (requester.origin) return is_app_origin(requester.origin, app_origin);
  if (is_app_origin(requester.referer, app_origin)) return true;
  if (requester.navigation) return true;
  // A read that names another site as its Referer came from that site's document. One that shows
  // neither header came from another origin only if the engine shows every header.
  return !requester.referer && requester.headers == RequestHeaders::kPartial;
}

}  // namespace host
