// The widget on desktops with and without a notification area: without one,
// closing the widget ends the program and it cannot be hidden; with the test
// desktop's notification area (sni_host.py), or an XEmbed tray (trayer) that
// appears after the start, closing hides it and the tray brings it back.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { sleep, startApp, waitFor, x } from './harness.mjs';
import { startTrayHost } from './tray_host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const A11Y = { QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' };

// The context menu's entries with their enabled state, read through the
// accessibility bus once the first item takes the keyboard focus.
async function contextMenuEntries(app, listener) {
  const id = await app.windowId('main', { visibleOnly: true });
  const g = Object.fromEntries(
    (await x('xdotool', 'getwindowgeometry', '--shell', id))
      .trim()
      .split('\n')
      .map((line) => line.split('=')),
  );
  await x('xdotool', 'mousemove', '--sync', String(Number(g.X) + 40), String(Number(g.Y) + 30));
  await x('xdotool', 'click', '3');
  let event;
  for (let i = 0; i < 10 && !event; i++) {
    await sleep(300);
    await x('xdotool', 'key', 'Down');
    event = await waitFor(() => listener.seen.shift(), { timeout: 2000 }).catch(() => undefined);
  }
  assert.ok(event, 'an item of the context menu took the focus');
  await x('xdotool', 'key', 'Escape');
  return Object.fromEntries(event.menu.filter((e) => e.role !== 'separator').map((e) => [e.name, e.enabled]));
}

async function listenToMenus() {
  const child = spawn(PYTHON, [join(here, 'a11y_menus.py'), 'Kelvora'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const seen = [];
  createInterface({ input: child.stdout }).on('line', (line) => seen.push(JSON.parse(line)));
  await waitFor(() => seen.length > 0, { what: 'the accessibility listener' });
  seen.shift();
  return { seen, stop: () => child.stdin.end() };
}

async function closeWidget(app) {
  await x('wmctrl', '-i', '-c', await app.windowId('main', { visibleOnly: true }));
}

test('without a notification area "Hide Widget (Tray Only)" is disabled and closing the widget ends the program with status 0', async () => {
  const listener = await listenToMenus();
  const app = await startApp({ env: A11Y });
  try {
    const entries = await contextMenuEntries(app, listener);
    assert.equal(entries['Hide Widget (Tray Only)'], false);
    assert.ok(
      Object.entries(entries).every(([name, on]) => on || name === 'Hide Widget (Tray Only)'),
      JSON.stringify(entries),
    );
    await closeWidget(app);
    assert.equal(await app.exitCode, 0);
  } finally {
    listener.stop();
    await app.stop();
  }
});

test("with the test desktop's notification area the item is enabled and closing only hides the widget", async () => {
  const host = await startTrayHost();
  const listener = await listenToMenus();
  const app = await startApp({ env: A11Y });
  try {
    const service = await host.itemOf(app.pid);
    const entries = await contextMenuEntries(app, listener);
    assert.equal(entries['Hide Widget (Tray Only)'], true);
    await closeWidget(app);
    await waitFor(async () => !(await app.isViewable('main')), { what: 'the widget hidden' });
    await sleep(500);
    assert.equal(app.exited, false);
    await host.request('activate', { service });
    await waitFor(() => app.isViewable('main'), { what: 'the widget shown by a click on the tray icon' });
  } finally {
    listener.stop();
    await app.stop();
    await host.stop();
  }
});

test('an XEmbed tray that appears after the start brings hiding back', async (t) => {
  if (!existsSync('/usr/bin/trayer')) return t.skip('needs trayer (scripts/deps.sh installs it)');
  const app = await startApp();
  let tray;
  let trayExited;
  try {
    tray = spawn(
      'trayer',
      [
        '--edge',
        'top',
        '--align',
        'left',
        '--widthtype',
        'request',
        '--height',
        '32',
        '--SetDockType',
        'false',
        '--SetPartialStrut',
        'false',
      ],
      { stdio: 'ignore' },
    );
    trayExited = new Promise((done) => tray.once('exit', done));
    // The icon docks: a window of the program inside the tray's window.
    const trayWindow = await waitFor(
      async () =>
        (await x('xdotool', 'search', '--onlyvisible', '--pid', String(tray.pid)).catch(() => ''))
          .trim()
          .split('\n')[0],
      { what: 'the tray on screen' },
    );
    const icon = await waitFor(
      async () => {
        const tree = await x('xwininfo', '-tree', '-id', trayWindow);
        for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)) {
          const pid = await x('xprop', '-id', id, '_NET_WM_PID').catch(() => '');
          if (pid.includes(`= ${app.pid}`)) return id;
        }
        return null;
      },
      { what: "the program's icon in the tray", timeout: 20000 },
    );

    await closeWidget(app);
    await waitFor(async () => !(await app.isViewable('main')), { what: 'the widget hidden' });
    await sleep(500);
    assert.equal(app.exited, false);
    const g = Object.fromEntries(
      (await x('xdotool', 'getwindowgeometry', '--shell', icon))
        .trim()
        .split('\n')
        .map((line) => line.split('=')),
    );
    await x('xdotool', 'mousemove', '--sync', String(Number(g.X) + 4), String(Number(g.Y) + 4));
    await x('xdotool', 'click', '1');
    await waitFor(() => app.isViewable('main'), { what: 'the widget shown by a click on the tray icon' });
  } finally {
    await app.stop();
    if (tray && tray.exitCode === null) {
      tray.kill('SIGTERM');
      await trayExited;
    }
  }
});
