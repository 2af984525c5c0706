#pragma once

#include <string>
#include <string_view>

namespace host {

// Why a page could not be reached, among the reasons that come from the network and may pass
// by themselves. A certificate that does not check out is never one of them: such a page keeps
// failing closed with the web view's own error.
enum class NetworkFailure {
  kRefused,       // Nothing answers at the address (the server is down or restarting).
  kReset,         // The connection broke before the page arrived.
  kNameNotFound,  // The portal's name could not be looked up (no DNS, no VPN yet).
  kTimedOut,      // The portal did not answer in time.
  kOffline,       // The computer has no network, or no route to the portal.
};

// The reason in words, one sentence for the user.
std::string_view describe(NetworkFailure failure);

// The shell's own page shown in place of a page that could not be reached. It carries no text
// of its own about the address: `unreachable_page_script` fills in the portal's name, the
// address and the reason, and points its Try Again button at the address. The button is a
// plain link, so trying again is an ordinary navigation that grants the page nothing.
std::string unreachable_page_html();

// The script that fills the page of `unreachable_page_html` for `address`, which failed for
// `failure`; `product` is the program's name. Every text goes through the one quoting function,
// so no address can add script of its own.
std::string unreachable_page_script(std::string_view product, std::string_view address,
                                    NetworkFailure failure);

// The name by which the page calls the portal: the host of `address`, or the address itself
// when it has none.
std::string portal_name(std::string_view address);

}  // namespace host
