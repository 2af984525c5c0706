// Sends clicks on links that ask for a new window ("_blank") to the link-opening plugin instead
// of letting the web view handle them: the click is cancelled and the plugin's open command is
// requested with the link's address. Whatever the answer, the page is not told.
(function () {
  "use strict";

  const schemes = ["http://", "https://", "mailto:", "tel:"];

  function routeClick(event) {
    // Only the innermost anchor around the clicked element decides.
    let anchor = event.target;
    while (anchor && !(typeof anchor.matches === "function" && anchor.matches("a"))) {
      anchor = anchor.parentElement;
    }
    if (!anchor) return;
    const href = anchor.href;
    if (typeof href !== "string" || href === "") return;
    if (!schemes.some(function (scheme) { return href.startsWith(scheme); })) return;
    if (anchor.target !== "_blank") return;

    // The request goes first; a missing request function only rejects this promise, which
    // nobody observes, and the click is cancelled all the same.
    new Promise(function (resolve) {
      resolve(window.__korvaneRequest("plugin:shell|open", { path: href }));
    });
    event.preventDefault();
  }

  function attach() {
    const body = document.querySelector("body");
    if (body) body.addEventListener("click", routeClick, false);
  }

  if (document.readyState === "interactive" || document.readyState === "complete") {
    attach();
  } else {
    window.addEventListener("DOMContentLoaded", attach, true);
  }
})();
