/*
 * Builds what the user sees when the portal cannot be loaded, in two parts. unreachable_page_html
 * gives a fixed page with empty, hidden texts; unreachable_page_script gives the script that fills
 * them in for one address and one failure, taking the name from portal_name and the reason from
 * describe. The script must run after the page's elements exist, and the two share element ids and
 * data attributes that have to change together.
 */
#include "host/unreachable_page.h"

#include "host/js_string.h"
#include "host/url.h"

namespace host {

std::string_view describe(NetworkFailure failure) {
  switch (failure) {
    case NetworkFailure::kRefused:
      return "The portal's server refused the connection: it may be down or restarting.";
    case NetworkFailure::kReset:
      return "The connection to the portal broke off before the page arrived.";
    case NetworkFailure::kNameNotFound:
      return "The portal's name could not be found: the network, or the VPN, may not be up yet.";
    case NetworkFailure::kTimedOut:
      return "The portal did not answer in time.";
    case NetworkFailure::kOffline:
      return "This computer is not connected to a network that reaches the portal.";
  }
  // Reached only by a value outside the listed enumerators. With no default label in the switch,
  // compilers can warn when a new enumerator has no text.
  return "The portal could not be reached.";
}

std::string portal_name(std::string_view address) {
  auto url = parse_absolute_url(address);
  // An address with host "portal" and path "/login" yields "portal". One that does not parse or
  // has no host, such as a file address, is shown whole instead.
  if (url && !url->host.empty()) return url->host;
  return std::string(address);
}

std::string unreachable_page_html() {
  // A page of its own: no resource is fetched (the content policy forbids it), and no script
  // but the shell's fill-in, which the host evaluates, runs. Nothing shows until the fill-in
  // has run: before it, the texts are empty and Try Again leads nowhere.
  return R"(<!DOCTYPE html>
<html lang="en" data-page="unreachable"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>Cannot reach the portal</title>
<style>
html { height: 100%; }
body { margin: 0; min-height: 100%; display: flex; align-items: center; justify-content: center;
       font-family: sans-serif; background: #f4f6f9; color: #1d2733; }
main { max-width: 36rem; padding: 2rem; }
h1 { font-size: 1.5rem; margin: 0 0 1rem; }
.name { font-size: 1.2rem; font-weight: bold; margin: 0 0 .3rem; overflow-wrap: anywhere; }
.address { color: #4a5868; margin: 0 0 1.2rem; overflow-wrap: anywhere; }
.reason { margin: 0 0 1.2rem; }
.note { color: #4a5868; font-size: .9rem; margin: 0 0 1.5rem; }
#retry { display: inline-block; padding: .7rem 1.6rem; border-radius: .3rem; background: #1f4e79;
         color: #ffffff; text-decoration: none; font-size: 1.05rem; }
#retry:focus { outline: 3px solid #7fb2e5; outline-offset: 2px; }
html:not([data-filled]) main { visibility: hidden; }
</style></head>
<body><main>
<h1>The portal cannot be reached</h1>
<p class="name" id="name"></p>
<p class="address" id="address"></p>
<p class="reason" id="reason"></p>
<p class="note" id="note"></p>
<a id="retry" href="#">Try Again</a>
</main></body></html>
)";
}

std::string unreachable_page_script(std::string_view product, std::string_view address,
                                    NetworkFailure failure) {
  // This only words the retry timing and nothing here keeps it, so a change to the real pauses
  // needs a change to this text.
  const std::string note = std::string(product) +
                           " tries again by itself, at once when the network changes and "
                           "otherwise after a growing pause of up to a minute.";
  // The data-page check makes the script do nothing if another document has taken the page's
  // place. Each inserted value passes through quote_js_string, so a quote in an address cannot end
  // the literal, and set() writes textContent, so markup in it shows as plain text.
  return "(() => {"
         "const page = document.documentElement;"
         "if (!page || page.dataset.page !== 'unreachable') return;"
         "const set = (id, text) => { const e = document.getElementById(id); if (e) "
         "e.textContent = text; };"
         "set('name', " +
         quote_js_string(portal_name(address)) + ");set('address', " + quote_js_string(address) +
         ");set('reason', " + quote_js_string(describe(failure)) + ");set('note', " +
         quote_js_string(note) +
         ");"
         "const retry = document.getElementById('retry');"
         "if (retry) { retry.href = " +
         quote_js_string(address) +
         "; retry.focus(); }"
         "page.dataset.filled = '';})();";
}

}  // namespace host
