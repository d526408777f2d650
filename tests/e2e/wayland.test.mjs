// The program in a Wayland session (weston, headless, with Xwayland): with a
// DISPLAY offered it runs through X11 and places itself as on any X11
// desktop; without one it runs as a Wayland client, claims no place and
// leaves the remembered one alone.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, sleep, startApp, waitFor } from './harness.mjs';
import { startWeston } from './desktops.mjs';

const MARGIN = 12;

function sessionEnv(weston, { display }) {
  // A Wayland session as a desktop starts it; the user chose no plugin.
  const env = {
    XDG_RUNTIME_DIR: weston.runtimeDir,
    WAYLAND_DISPLAY: weston.socket,
    XDG_SESSION_TYPE: 'wayland',
    QT_QPA_PLATFORM: undefined,
    DISPLAY: display ? weston.display : undefined,
  };
  return env;
}

function configWith(files) {
  const configDir = mkdtempSync(join(tmpdir(), 'kelvora-wayland-'));
  mkdirSync(join(configDir, APP_ID), { recursive: true });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(configDir, APP_ID, name), text);
  return configDir;
}

describe('in a Wayland session', () => {
  let weston;
  before(async () => {
    weston = await startWeston({ width: 1600, height: 900 });
  });
  after(() => weston?.stop?.());

  test('with Xwayland offered the widget runs as an X11 window and takes its home place', async (t) => {
    if (weston.skip) return t.skip(weston.skip);
    const app = await startApp({ env: sessionEnv(weston, { display: true }) });
    try {
      const { x } = weston;
      const id = await waitFor(
        async () =>
          (
            await x(
              'xdotool',
              'search',
              '--all',
              '--onlyvisible',
              '--pid',
              String(app.pid),
              '--name',
              '^Kelvora$',
            ).catch(() => '')
          )
            .trim()
            .split('\n')[0],
        { what: 'the widget as an X11 window' },
      );
      const root = await x('xwininfo', '-root');
      const screen = {
        width: Number(/Width: (\d+)/.exec(root)[1]),
        height: Number(/Height: (\d+)/.exec(root)[1]),
      };
      // weston's X11 window manager keeps its frames at the root's origin
      // and shows the window where the compositor chooses, so X reports no
      // place to compare; what the program asked for is the home position
      // of the Xwayland screen, and it remembers exactly that.
      const at = { x: screen.width - 254 - MARGIN, y: screen.height - 70 - MARGIN };
      await waitFor(() => app.readFile('widget-position.txt') === `${at.x},${at.y}`, {
        timeout: 10000,
      }).catch(() => {});
      assert.equal(app.readFile('widget-position.txt'), `${at.x},${at.y}`);
      const info = await x('xwininfo', '-id', id);
      assert.deepEqual([/Width: (\d+)/.exec(info)[1], /Height: (\d+)/.exec(info)[1]].map(Number), [254, 70]);
      assert.equal(await (await app.page('main')).evaluate('navigator.userAgent.includes("X11")'), true);
      // On top and off the taskbar, as far as this window manager keeps
      // such states (weston's keeps only the ones it supports).
      const supported = await x('xprop', '-root', '_NET_SUPPORTED').catch(() => '');
      const state = await x('xprop', '-id', id, '_NET_WM_STATE');
      for (const wanted of ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR']) {
        if (supported.includes(wanted)) assert.ok(state.includes(wanted), `${wanted} in ${state}`);
      }
    } finally {
      await app.stop();
    }
  });

  test('without Xwayland it runs natively, moves nothing and keeps the remembered place', async (t) => {
    if (weston.skip) return t.skip(weston.skip);
    const configDir = configWith({ 'widget-position.txt': '2000,300' });
    const app = await startApp({ configDir, env: sessionEnv(weston, { display: false }) });
    try {
      const main = await app.page('main');
      await waitFor(() => main.evaluate('document.readyState === "complete"'));
      assert.deepEqual(await app.invoke('main', 'restore_widget_position'), { ok: true, value: null });
      for (const command of ['snap_widget', 'reset_widget_position']) {
        const answer = await app.invoke('main', command);
        assert.equal(answer.ok, false, command);
        assert.match(answer.error, /does not let programs place/, command);
      }
      // Sizes still apply.
      assert.deepEqual(await app.invoke('main', 'set_widget_size', { width: 300, height: 86 }), {
        ok: true,
        value: null,
      });
      await waitFor(
        async () => JSON.stringify(await main.evaluate('[innerWidth, innerHeight]')) === '[300,86]',
        { what: 'the widget at 300 × 86' },
      );
      await sleep(300);
      assert.equal(app.readFile('widget-position.txt'), '2000,300');
      assert.equal(app.exited, false);
    } finally {
      await app.stop();
      rmSync(configDir, { recursive: true, force: true });
    }
  });
});
