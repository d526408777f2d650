// The host bridge, injected into the main frame of every page before the
// page's own scripts run. It publishes `window.kelvora`: commands, host events,
// a few operations on the page's own window and the URL opener. Links with
// target _blank are left to the engine, which reports them to the host with
// whether the user clicked.
(() => {
  'use strict';
  if (window.kelvora || window.location.protocol !== 'kelvora:') return;

  const TOKEN = '@BRIDGE_TOKEN@';
  const pending = new Map();
  const listeners = new Map();
  const queued = [];
  // The host's list of schemes that open in the default handler, and its refusal text.
  const EXTERNAL = JSON.parse('@EXTERNAL_URLS@');
  const EXTERNAL_SCHEMES = new Set(EXTERNAL.schemes);
  // What the program tells every page before its scripts run (the preferences'
  // defaults, the names of its events).
  const CONSTANTS = deepFreeze(JSON.parse('@PAGE_CONSTANTS@'));
  let host = null;
  let nextId = 1;

  function deepFreeze(value) {
    if (value && typeof value === 'object') {
      for (const inner of Object.values(value)) deepFreeze(inner);
      Object.freeze(value);
    }
    return value;
  }

  function connect(attempt) {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (attempt < 500) setTimeout(() => connect(attempt + 1), 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      host = channel.objects.kelvora;
      host.reply.connect((id, ok, text) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok) call.resolve(text === '' ? null : JSON.parse(text));
        else call.reject(text);
      });
      host.hostEvent.connect((event, text) => {
        const handlers = listeners.get(event);
        if (!handlers) return;
        for (const handler of [...handlers]) {
          try {
            handler({ event, payload: JSON.parse(text) });
          } catch (error) {
            setTimeout(() => {
              throw error;
            });
          }
        }
      });
      for (const send of queued.splice(0)) send();
      // A window shown again stays veiled until its page has drawn what
      // changed while it was hidden: the third frame begins once the first,
      // drawn after the page became visible, is on its way to the screen.
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState !== 'visible') return;
        requestAnimationFrame(() =>
          requestAnimationFrame(() => requestAnimationFrame(() => host.drawn(TOKEN))),
        );
      });
      // The host holds the events for a page that is still loading (the pane
      // the settings window was asked for, say) until the page has set up
      // its listeners, which it does by its load event.
      const ready = () => setTimeout(() => host.ready(TOKEN));
      if (document.readyState === 'complete') ready();
      else window.addEventListener('load', ready, { once: true });
    });
  }

  function call(method, ...args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const send = () => host[method](TOKEN, id, ...args);
      if (host) send();
      else queued.push(send);
    });
  }

  function windowOp(name) {
    return () => call('windowOp', name);
  }

  const api = Object.freeze({
    invoke(command, args) {
      let text;
      try {
        text = args === undefined || args === null ? '{}' : JSON.stringify(args);
      } catch (error) {
        return Promise.reject(`invalid args for command \`${command}\`: ${error.message}`);
      }
      return call('invoke', String(command), text);
    },
    listen(event, handler) {
      if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (e) => handler(e);
      listeners.get(name).add(entry);
      return Promise.resolve(() => listeners.get(name)?.delete(entry));
    },
    constants: CONSTANTS,
    window: Object.freeze({
      startDragging: windowOp('startDragging'),
      outerSize: windowOp('outerSize'),
      scaleFactor: windowOp('scaleFactor'),
      hide: windowOp('hide'),
      composited: windowOp('composited'),
    }),
    // Opens an address in the default browser, through a link, so that the
    // engine tells the host whether the user's own click or key press led to
    // it; the host opens only the maker pane's home page, and only then.
    openUrl(url) {
      let parsed;
      try {
        parsed = new URL(String(url));
      } catch {
        return Promise.reject(`not a valid URL: ${String(url)}`);
      }
      if (!EXTERNAL_SCHEMES.has(parsed.protocol)) {
        return Promise.reject(EXTERNAL.refusal.replace('{scheme}', parsed.protocol.slice(0, -1)));
      }
      if (!navigator.userActivation || !navigator.userActivation.isActive) {
        return Promise.reject('refused: addresses open only on a click or key press of the user');
      }
      const link = document.createElement('a');
      link.href = parsed.href;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      link.click();
      return Promise.resolve(null);
    },
  });
  Object.defineProperty(window, 'kelvora', { value: api, enumerable: true });

  connect(0);
})();
