#!/usr/bin/env node
// The page driver: runs the documents of the stand-in WebView2 runtime in Node.js's JavaScript
// engine, so that the scripts the Windows program adds to every document run as written.
//
//   node page_driver.mjs --pages FILE --reports FILE
//
// It listens on a free port of 127.0.0.1 and prints {"port": N} as its first line; the stand-in
// runtime (tests/windows/fake_runtime/fake_runtime_pages.cpp) connects there and sends each
// document it loads: its frame's name ("" for the top-level document), its address and the
// program's page scripts. Each document gets a global scope of its own, with a `window` that is
// an EventTarget carrying `location`, `origin` and a stand-in for `window.chrome.webview`
// (addEventListener("message"), removeEventListener, postMessage). The page scripts run first,
// in order; then the document's own script, the entry of the pages file (a JSON object) named
// after its frame, if any. The global scope also has a `document` that is loading while the
// scripts run and has no elements afterwards. The document's own script may call
//   report(value)   to append {"document": N, "frame": NAME, "report": value} to the reports,
//   deliver(value)  to hand `value` to the document's message listeners as though the host
//                   had posted it (for messages that no request of the document asked for),
//   leave()         to have the document's frame go away, as the stand-in reports it.
// Once the scripts, and the promise callbacks they queued, have run, the driver tells the
// stand-in that the document has loaded, and the stand-in completes the navigation then.
// Every value the document posts is sent to the stand-in, which hands it to the program; every
// message the program posts to the document is parsed as the runtime does and handed to its
// listeners, and logged as {"document": N, "frame": NAME, "received": value}. A script error,
// or an error in a listener, is logged as {"document": N, "frame": NAME, "error": TEXT}.
import fs from 'node:fs';
import net from 'node:net';
import vm from 'node:vm';

function parseArgs(argv) {
  const options = { pages: null, reports: null };
  for (let i = 0; i < argv.length; i += 2) {
    if (argv[i] === '--pages') options.pages = argv[i + 1];
    else if (argv[i] === '--reports') options.reports = argv[i + 1];
    else {
      console.error(`unknown argument ${argv[i]}`);
      process.exit(2);
    }
  }
  if (!options.pages || !options.reports) {
    console.error('usage: page_driver.mjs --pages FILE --reports FILE');
    process.exit(2);
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));
const pages = JSON.parse(fs.readFileSync(options.pages, 'utf8'));

function log(entry) {
  fs.appendFileSync(options.reports, JSON.stringify(entry) + '\n');
}

// The document whose script or listener is running, for errors that surface later.
let current = null;
process.on('uncaughtException', (error) => {
  log({ document: current?.id ?? null, frame: current?.frame ?? null, error: String(error) });
});

function openDocument(message, send) {
  const document = { id: message.id, frame: message.frame };
  const listeners = [];
  const webview = {
    addEventListener(type, listener) {
      if (type === 'message' && typeof listener === 'function') listeners.push(listener);
    },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener);
      if (type === 'message' && at >= 0) listeners.splice(at, 1);
    },
    // The runtime posts the value's JSON form; a value without one is an error for the page.
    postMessage(value) {
      const json = JSON.stringify(value);
      if (json === undefined) throw new TypeError('postMessage takes a JSON value');
      send({ op: 'post', id: document.id, json });
    },
  };
  const address = new URL(message.url);
  const window = new EventTarget();
  window.location = { href: message.url, origin: address.origin };
  window.origin = address.origin;
  window.chrome = { webview };

  document.deliver = (value) => {
    // Listeners added while one runs wait for the next message, as in a browser.
    for (const listener of [...listeners]) {
      current = document;
      try {
        listener.call(webview, { type: 'message', data: value, source: webview });
      } catch (error) {
        log({ document: document.id, frame: document.frame, error: String(error) });
      }
    }
  };
  // The least of a DOM document: it is still loading while the scripts run, and then has no
  // elements.
  const dom = { readyState: 'loading', querySelector: () => null };
  const context = vm.createContext({
    window,
    document: dom,
    EventTarget,
    CustomEvent,
    report: (value) => log({ document: document.id, frame: document.frame, report: value }),
    deliver: (value) => document.deliver(value),
    leave: () => send({ op: 'leave', id: document.id }),
  });
  const scripts = [...message.scripts];
  if (Object.hasOwn(pages, message.frame)) scripts.push(pages[message.frame]);
  log({ document: document.id, frame: document.frame, url: message.url,
        scripts: message.scripts });
  for (const [index, script] of scripts.entries()) {
    current = document;
    try {
      vm.runInContext(script, context, { filename: `${message.frame || 'top'}-${index}.js` });
    } catch (error) {
      log({ document: document.id, frame: document.frame, error: String(error) });
    }
  }
  current = document;
  dom.readyState = 'interactive';
  window.dispatchEvent(new Event('DOMContentLoaded'));
  // The document has loaded once its promises settled meanwhile have run too: a timer's turn
  // comes after them. The stand-in holds the navigation's completion until then.
  setTimeout(() => send({ op: 'loaded', id: document.id }), 0);
  return document;
}

// One connection per process of the program; each numbers its documents from 1.
function serve(socket) {
  const documents = new Map();
  socket.setEncoding('utf8');
  const send = (message) => socket.write(JSON.stringify(message) + '\n');
  let inbox = '';
  socket.on('data', (chunk) => {
    inbox += chunk;
    let end;
    while ((end = inbox.indexOf('\n')) >= 0) {
      const message = JSON.parse(inbox.slice(0, end));
      inbox = inbox.slice(end + 1);
      if (message.op === 'document') {
        documents.set(message.id, openDocument(message, send));
      } else if (message.op === 'message') {
        const document = documents.get(message.id);
        if (!document) continue;
        // The runtime hands the page the value whose JSON form the host posted.
        const value = JSON.parse(message.json);
        log({ document: document.id, frame: document.frame, received: value });
        document.deliver(value);
      }
    }
  });
  socket.on('error', () => {});
}

const server = net.createServer(serve);
server.listen(0, '127.0.0.1', () => {
  console.log(JSON.stringify({ port: server.address().port }));
});
