// The host bridge, injected into the main frame of every page before the
// page's own scripts run. It publishes `window.kelvora`: commands, host events,
// a few operations on the page's own window and the URL opener, and it hands
// link clicks that belong in the default browser to the host.
(() => {
  'use strict';
  if (window.kelvora || window.location.protocol !== 'kelvora:') return;

  const TOKEN = '@BRIDGE_TOKEN@';
  const pending = new Map();
  const listeners = new Map();
  const queued = [];
  let host = null;
  let nextId = 1;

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
            setTimeout(() => { throw error; });
          }
        }
      });
      for (const send of queued.splice(0)) send();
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
    window: Object.freeze({
      startDragging: windowOp('startDragging'),
      outerSize: windowOp('outerSize'),
      scaleFactor: windowOp('scaleFactor'),
      hide: windowOp('hide'),
      composited: windowOp('composited'),
    }),
    openUrl(url) {
      return call('openUrl', String(url));
    },
  });
  Object.defineProperty(window, 'kelvora', { value: api, enumerable: true });

  // Links that leave the program open in the default browser: a primary-button
  // click without Alt or Meta, not cancelled by the page, on a link that opens
  // a new window (target _blank) or is Ctrl/Shift-clicked.
  const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.hasAttribute('href')) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!EXTERNAL_SCHEMES.has(url.protocol)) return;
    event.preventDefault();
    api.openUrl(url.href).catch(() => {});
  });

  connect(0);
})();
