// The widget's context menu of the real program, opened with a real right
// click (xdotool) and driven with the keyboard as a user would. The entries
// are read through the accessibility bus (a11y_menus.py), which reports each
// item that takes the focus together with the whole menu it belongs to; the
// tray's toggle comes from sni_host.py, the test desktop's notification area.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { sleep, startApp, waitFor, x } from './harness.mjs';
import { startTrayHost } from './tray_host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const LABELS = ['main', 'calendar', 'settings'];

const CONTEXT_MENU = [
  'Open Calendar',
  'Settings & Preferences...',
  '-',
  'Size: Compact (216\u00D756)',
  'Size: Standard (254\u00D770)',
  'Size: Expanded (300\u00D786)',
  '-',
  'Snap to Corner',
  'Reset to Bottom-Right (Clock)',
  '-',
  'About & Legal...',
  '-',
  'Hide Widget (Tray Only)',
  'Exit Kelvora',
];

// Focus events of the program's menu items, as a screen reader hears them.
async function listenToMenus(name) {
  const child = spawn(PYTHON, [join(here, 'a11y_menus.py'), name], { stdio: ['pipe', 'pipe', 'inherit'] });
  const seen = [];
  createInterface({ input: child.stdout }).on('line', (line) => seen.push(JSON.parse(line)));
  await waitFor(() => seen.length > 0, { what: 'the accessibility listener' });
  seen.shift();
  return {
    // The next item that takes the focus, with its menu.
    async next({ timeout = 15000 } = {}) {
      const event = await waitFor(() => seen.shift(), { what: 'a menu item taking the focus', timeout });
      if (event.error) throw new Error(event.error);
      return event;
    },
    stop() {
      child.stdin.end();
    },
  };
}

async function geometryOf(id) {
  const out = await x('xdotool', 'getwindowgeometry', '--shell', id);
  const g = Object.fromEntries(
    out
      .trim()
      .split('\n')
      .map((line) => line.split('=')),
  );
  return { x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
}

// Pop-up menus of the process on screen: mapped override-redirect windows
// of the program straight under the root (the window manager frames the rest).
async function openMenus(app) {
  const tree = await x('xwininfo', '-root', '-children');
  const menus = [];
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+) .*\("kelvora" "Kelvora"\)/gm)) {
    let props;
    let info;
    try {
      props = await x('xprop', '-id', id, '_NET_WM_PID');
      info = await x('xwininfo', '-id', id);
    } catch {
      continue; // closed meanwhile
    }
    if (!/Map State: IsViewable/.test(info) || !/Override Redirect State: yes/.test(info)) continue;
    if (!props.includes(`_NET_WM_PID(CARDINAL) = ${app.pid}`)) continue;
    menus.push(id);
  }
  return menus;
}

async function rightClickWidget(app) {
  const widget = await geometryOf(await app.windowId('main', { visibleOnly: true }));
  const pointer = { x: widget.x + 40, y: widget.y + 30 };
  await x('xdotool', 'mousemove', '--sync', String(pointer.x), String(pointer.y));
  await x('xdotool', 'click', '3');
  const [menu] = await waitFor(
    async () => {
      const menus = await openMenus(app);
      return menus.length === 1 && menus;
    },
    { what: 'the context menu on screen' },
  );
  return { menu, pointer };
}

// Moves the keyboard focus in the open menu until `text` has it. A key
// pressed while the menu is still taking the keyboard is lost, so the next
// focused item is awaited briefly and the key pressed again; the menu wraps
// around, so overshooting only takes longer.
async function focusItem(listener, key, text) {
  for (let i = 0; i < 3 * CONTEXT_MENU.length; i++) {
    await x('xdotool', 'key', key);
    let event;
    try {
      event = await listener.next({ timeout: 2000 });
    } catch {
      continue;
    }
    if (event.focused === text) return event;
  }
  throw new Error(`"${text}" never took the focus`);
}

async function menuClosed(app) {
  await waitFor(async () => (await openMenus(app)).length === 0, { what: 'the context menu closed' });
}

describe('the widget context menu', () => {
  let host;
  let app;
  let listener;
  before(async () => {
    host = await startTrayHost();
    // Listening first: the program reads the listened-to events as it joins
    // the accessibility bus.
    listener = await listenToMenus('Kelvora');
    app = await startApp({ env: { QT_LINUX_ACCESSIBILITY_ALWAYS_ON: '1' } });
    for (const label of LABELS) {
      await (
        await app.page(label)
      ).evaluate(`window.seenSettings = [],
        kelvora.listen('settings-changed', (event) => window.seenSettings.push(event.payload)).then(() => true)`);
    }
  });
  after(async () => {
    listener?.stop();
    await app?.stop();
    await host?.stop();
  });

  const seenSettings = async () => {
    const seen = {};
    for (const label of LABELS) seen[label] = await (await app.page(label)).evaluate('window.seenSettings');
    return seen;
  };

  test('a right click opens the fourteen entries at the pointer each time; Escape changes nothing', async () => {
    const main = await app.page('main');
    const before = {
      size: await main.evaluate('[innerWidth, innerHeight]'),
      settings: app.readFile('app-settings.json'),
      position: app.readFile('widget-position.txt'),
    };
    for (let round = 0; round < 2; round++) {
      const { menu, pointer } = await rightClickWidget(app);
      const at = await geometryOf(menu);
      assert.ok(
        at.x <= pointer.x && pointer.x <= at.x + at.width,
        `pointer ${pointer.x} within ${at.x}+${at.width}`,
      );
      assert.ok(
        at.y === pointer.y || at.y + at.height === pointer.y,
        `menu edge at the pointer: ${JSON.stringify(at)}`,
      );

      const { menu: entries } = await focusItem(listener, 'Down', 'Open Calendar');
      assert.deepEqual(
        entries.map((e) => (e.role === 'separator' ? '-' : e.name)),
        CONTEXT_MENU,
      );
      assert.ok(
        entries.every((e) => e.role === 'separator' || e.role === 'menu item'),
        'plain items only',
      );

      await x('xdotool', 'key', 'Escape');
      await menuClosed(app);
    }
    await sleep(500);
    assert.deepEqual(await main.evaluate('[innerWidth, innerHeight]'), before.size);
    assert.equal(app.readFile('app-settings.json'), before.settings);
    assert.equal(app.readFile('widget-position.txt'), before.position);
    for (const label of ['calendar', 'settings']) assert.equal(await app.isViewable(label), false, label);
    assert.deepEqual(await seenSettings(), { main: [], calendar: [], settings: [] });

    // The page still reads the pointer rightly: a plain click opens the calendar.
    const widget = await geometryOf(await app.windowId('main', { visibleOnly: true }));
    await x('xdotool', 'mousemove', '--sync', String(widget.x + 40), String(widget.y + 20));
    await x('xdotool', 'click', '1');
    await waitFor(() => app.isViewable('calendar'), { what: 'the calendar after a left click' });
    await x('wmctrl', '-i', '-c', await app.windowId('calendar', { visibleOnly: true }));
    await waitFor(async () => !(await app.isViewable('calendar')), { what: 'the calendar hidden' });
  });

  test('"Size: Compact (216×56)" leaves the widget at 216 × 56, stores "compact" and tells each page once', async () => {
    await rightClickWidget(app);
    await focusItem(listener, 'Down', 'Size: Compact (216\u00D756)');
    await x('xdotool', 'key', 'Return');
    await menuClosed(app);
    const main = await app.page('main');
    await waitFor(
      async () => JSON.stringify(await main.evaluate('[innerWidth, innerHeight]')) === '[216,56]',
      { what: 'the widget at 216 × 56' },
    );
    const stored = JSON.parse(app.readFile('app-settings.json'));
    assert.deepEqual(
      [stored.widgetSizePreset, stored.widgetWidth, stored.widgetHeight],
      ['compact', 216, 56],
    );
    await waitFor(async () => Object.values(await seenSettings()).every((s) => s.length > 0), {
      what: 'the events',
    });
    await sleep(500);
    const seen = await seenSettings();
    for (const label of LABELS) {
      assert.equal(seen[label].length, 1, `${label} heard it once`);
      assert.equal(seen[label][0].widgetSizePreset, 'compact');
    }
  });

  test('"Hide Widget (Tray Only)" hides the widget and the tray\'s toggle brings it back', async () => {
    await rightClickWidget(app);
    await focusItem(listener, 'Up', 'Hide Widget (Tray Only)');
    await x('xdotool', 'key', 'Return');
    await menuClosed(app);
    await waitFor(async () => !(await app.isViewable('main')), { what: 'the widget hidden' });
    assert.equal(app.exited, false);

    const service = await host.itemOf(app.pid);
    const toggle = (await host.request('menu', { service })).find((e) => e.shown === 'Toggle Widget');
    await host.request('event', { service, id: toggle.id });
    await waitFor(() => app.isViewable('main'), { what: 'the widget shown by the tray' });
  });

  test('"Exit Kelvora" ends the program with status 0', async () => {
    await rightClickWidget(app);
    await focusItem(listener, 'Up', 'Exit Kelvora');
    await x('xdotool', 'key', 'Return');
    assert.equal(await app.exitCode, 0);
  });
});
