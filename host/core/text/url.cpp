#include "host/url.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters that can never appear in a host name.
bool is_forbidden_host_char(char c) {
  // The brackets and the colon rule out IPv6 literals as hosts.
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f || kForbidden.find(c) != std::string_view::npos;
}

// Returns 0 for a scheme with no default known here.
std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

}  // namespace

std::string Url::serialize() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  // An empty query or fragment is not written, so a bare trailing "?" is lost in a round trip.
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<Url> parse_absolute_url(std::string_view text) {
  auto colon = text.find(':');
  // The first character is read only once a colon has been found after it, so empty text is not
  // indexed.
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])) ||
      !std::all_of(text.begin(), text.begin() + colon, is_scheme_char)) {
    return Error{"relative URL without a base: \"" + std::string(text) + "\""};
  }
  Url url;
  url.scheme = std::string(text.substr(0, colon));
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = text.substr(colon + 1);
  // A Windows path such as "C:\dir" passes as scheme "c" and is refused here.
  if (!rest.starts_with("//")) {
    return Error{"URL has no authority: \"" + std::string(text) + "\""};
  }
  rest.remove_prefix(2);
  auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  // Only the authority is searched, so an '@' in the path or query is allowed.
  if (authority.find('@') != std::string_view::npos) {
    return Error{"URL carries credentials: \"" + std::string(text) + "\""};
  }
  std::string_view host = authority;
  // The last colon starts the port; an earlier one stays in the host and is refused as a forbidden
  // character.
  if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    std::string_view digits = authority.substr(port_colon + 1);
    // A colon with nothing after it counts as no port.
    if (!digits.empty()) {
      // At most five digits keeps std::stoul within range; 99999 gets past this test and is
      // refused by the next.
      if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
          })) {
        return Error{"invalid port number: \"" + std::string(digits) + "\""};
      }
      unsigned long value = std::stoul(std::string(digits));
      if (value > 65535) return Error{"invalid port number: \"" + std::string(digits) + "\""};
      if (value != default_port(url.scheme)) url.port = static_cast<std::uint16_t>(value);
    }
  }
  if (host.empty()) return Error{"empty host: \"" + std::string(text) + "\""};
  if (auto bad = std::find_if(host.begin(), host.end(), is_forbidden_host_char);
      bad != host.end()) {
    return Error{"invalid international domain name: forbidden character in host \"" +
                 std::string(host) + "\""};
  }
  url.host = std::string(host);
  std::transform(url.host.begin(), url.host.end(), url.host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  // The fragment goes first because a '?' after '#' belongs to it: "/a#b?c" has the fragment "b?c"
  // and no query.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = rest.empty() ? "/" : std::string(rest);
  return url;
}

}  // namespace host
