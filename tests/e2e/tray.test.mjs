// The tray icon of the real program in a desktop session whose notification
// area is sni_host.py: the icon registers as a StatusNotifierItem, its menu is
// read and its items chosen over com.canonical.dbusmenu, and left clicks come
// as Activate calls, the way a panel sends them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { sleep, startApp, waitFor, x } from './harness.mjs';
import { startTrayHost } from './tray_host.mjs';

const TRAY_MENU = [
  'Toggle Widget',
  'Open Calendar',
  'Settings & Preferences...',
  'Snap Widget to Corner',
  'Reset to Bottom-Right (Clock)',
  '-',
  'Start at Login',
  'About & Legal...',
  '-',
  'Exit Kelvora',
];

// What the program itself says; the web engine's DevTools notice and its
// processes' own log lines ("[pid:tid:time:LEVEL:file(line)] ...") are left out.
const programOutput = (text) =>
  text
    .split('\n')
    .filter(
      (line) =>
        !/^\s*DevTools listening on \S+\s*$/.test(line) && !/^\[\d+:\d+:\d+\/\d+\.\d+:[A-Z]+:/.test(line),
    )
    .join('\n')
    .trim();

async function activeWindow() {
  try {
    return (await x('xdotool', 'getactivewindow')).trim();
  } catch {
    return '';
  }
}

// The menu as the panel shows it: '-' for a separator, else the shown text.
async function readMenu(host, service) {
  const entries = await host.request('menu', { service });
  return entries.filter((e) => e.visible);
}

async function choose(host, service, text) {
  const entry = (await readMenu(host, service)).find((e) => e.shown === text);
  assert.ok(entry, `the tray menu has "${text}"`);
  await host.request('event', { service, id: entry.id });
}

const loginItem = (app) => `${app.configDir}/autostart/Kelvora.desktop`;

async function autostartState(app) {
  const { existsSync } = await import('node:fs');
  const answer = await app.invoke('settings', 'is_autostart_enabled');
  assert.equal(answer.ok, true, answer.error);
  return { file: existsSync(loginItem(app)), enabled: answer.value };
}

async function checkMark(host, service) {
  const entry = (await readMenu(host, service)).find((e) => e.shown === 'Start at Login');
  return entry['toggle-state'];
}

// Must run before the notification area starts: Qt asks once per process.
test('without a notification area the program starts silently and works from the widget', async () => {
  const app = await startApp();
  try {
    assert.equal(await app.isViewable('main'), true);
    assert.deepEqual(await app.invoke('main', 'show_calendar_window'), { ok: true, value: null });
    await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });
    await sleep(300);
    assert.equal(app.exited, false);
    assert.equal(app.stdout, '');
    assert.equal(programOutput(app.stderr), '');
  } finally {
    await app.stop();
  }
});

describe('with a notification area', () => {
  let host;
  before(async () => {
    host = await startTrayHost();
  });
  after(() => host?.stop());

  describe('a running program', () => {
    let app;
    let service;
    before(async () => {
      app = await startApp();
      service = await host.itemOf(app.pid);
    });
    after(() => app?.stop());

    test("registers its icon with today's date as its tooltip", async () => {
      // The widget's page tells the tray today's date once it has it; the
      // program's name and image stand until then (and with the date switched off).
      const main = await app.page('main');
      const date = await main.evaluate(`document.getElementById('nepali-date').textContent`);
      const item = await waitFor(
        async () => {
          const now = await host.request('item', { service });
          return now.ToolTip.title.startsWith(`${date}\n`) && now;
        },
        { what: "today's date in the tray's tooltip" },
      );
      assert.equal(item.Status, 'Active');
      assert.equal(item.ItemIsMenu, false, 'a left click is not a menu click');
      // Qt hands the panel the image scaled to the sizes panels draw (ARGB).
      assert.ok(item.IconPixmap.length > 0, 'the icon has an image');
      for (const [w, h, bytes] of item.IconPixmap) assert.ok(w > 0 && w === h && bytes === w * h * 4);
      assert.notEqual(item.Menu, '/');
    });

    test('exports the ten menu entries in order with exactly the texts users read', async () => {
      const menu = await readMenu(host, service);
      assert.deepEqual(
        menu.map((e) => (e.type === 'separator' ? '-' : e.shown)),
        TRAY_MENU,
      );
      for (const entry of menu.filter((e) => e.type !== 'separator')) {
        assert.equal(entry.enabled, true, entry.shown);
        // Panels underline the letter after '_'; no entry has an access key.
        assert.equal(entry.label, entry.shown, `"${entry.label}" is exported as written`);
        assert.equal(entry.shortcut, undefined, `${entry.shown} has no shortcut`);
        if (entry.shown === 'Start at Login') {
          assert.deepEqual([entry['toggle-type'], entry['toggle-state']], ['checkmark', 0]);
        } else {
          assert.equal(entry['toggle-type'] ?? '', '', `${entry.shown} is a plain item`);
        }
      }
    });

    test('Activate shows and focuses the hidden widget, and only focuses it when shown', async () => {
      const widget = await app.windowId('main');
      await x('wmctrl', '-i', '-c', widget);
      await waitFor(async () => !(await app.isViewable('main')), { what: 'the widget hidden' });
      // A right click on the icon is the panel's business (it opens the menu).
      await host.request('context', { service });
      await sleep(300);
      assert.equal(await app.isViewable('main'), false, 'ContextMenu does not show the widget');

      await host.request('activate', { service });
      await waitFor(() => app.isViewable('main'), { what: 'the widget shown' });
      await waitFor(async () => (await activeWindow()) === widget, { what: 'the widget focused' });

      assert.deepEqual(await app.invoke('main', 'show_calendar_window'), { ok: true, value: null });
      const calendar = await app.windowId('calendar', { visibleOnly: true });
      await waitFor(async () => (await activeWindow()) === calendar, { what: 'the calendar focused' });
      await host.request('activate', { service });
      await waitFor(async () => (await activeWindow()) === widget, { what: 'the widget focused again' });
      assert.equal(await app.isViewable('main'), true, 'a visible widget is not hidden');
      assert.equal(await app.isViewable('calendar'), true);
      await x('wmctrl', '-i', '-c', calendar);
    });

    test('"Toggle Widget" chosen twice hides the widget, then shows and focuses it', async () => {
      const widget = await app.windowId('main');
      await choose(host, service, 'Toggle Widget');
      await waitFor(async () => !(await app.isViewable('main')), { what: 'the widget hidden' });
      await choose(host, service, 'Toggle Widget');
      await waitFor(() => app.isViewable('main'), { what: 'the widget shown' });
      await waitFor(async () => (await activeWindow()) === widget, { what: 'the widget focused' });
    });

    test('"Start at Login" switches the login item on and off with its check mark', async () => {
      assert.deepEqual(await autostartState(app), { file: false, enabled: false });
      await choose(host, service, 'Start at Login');
      await waitFor(async () => (await autostartState(app)).file, { what: 'the login item' });
      assert.deepEqual(await autostartState(app), { file: true, enabled: true });
      assert.equal(await checkMark(host, service), 1);
      const { readFileSync } = await import('node:fs');
      assert.match(readFileSync(loginItem(app), 'utf8'), /^Exec=".*\/kelvora"$/m);

      await choose(host, service, 'Start at Login');
      await waitFor(async () => !(await autostartState(app)).file, { what: 'the login item removed' });
      assert.deepEqual(await autostartState(app), { file: false, enabled: false });
      assert.equal(await checkMark(host, service), 0);
      assert.equal(app.readFile('app-settings.json'), null, 'the tray writes no settings');
    });

    const place = async () => {
      const out = await x('xdotool', 'getwindowgeometry', await app.windowId('main'));
      const [, px, py] = out.match(/Position: (-?\d+),(-?\d+)/);
      return { x: Number(px), y: Number(py) };
    };

    test('the widget comes back exactly where it was after every way of hiding it', async () => {
      // Somewhere a window manager would never choose by itself.
      assert.deepEqual(await app.invoke('main', 'snap_widget'), { ok: true, value: null });
      await x('xdotool', 'windowmove', '--sync', await app.windowId('main'), '301', '187');
      assert.deepEqual(await app.invoke('main', 'remember_widget_position'), { ok: true, value: null });
      const home = await place();
      assert.deepEqual(home, { x: 301, y: 187 });
      const hidden = () =>
        waitFor(async () => !(await app.isViewable('main')), { what: 'the widget hidden' });
      const shown = () => waitFor(() => app.isViewable('main'), { what: 'the widget shown' });
      const ways = {
        'Toggle Widget twice': async () => {
          await choose(host, service, 'Toggle Widget');
          await hidden();
          await choose(host, service, 'Toggle Widget');
        },
        'closed (Alt+F4), then a tray click': async () => {
          await x('wmctrl', '-i', '-c', await app.windowId('main'));
          await hidden();
          await host.request('activate', { service });
        },
        'hidden by its page, then Toggle Widget': async () => {
          await (await app.page('main')).evaluate('kelvora.window.hide()');
          await hidden();
          await choose(host, service, 'Toggle Widget');
        },
        'on-top switched off and on while hidden': async () => {
          await choose(host, service, 'Toggle Widget');
          await hidden();
          for (const alwaysOnTop of [false, true]) {
            const set = await app.invoke('settings', 'set_widget_always_on_top', { alwaysOnTop });
            assert.equal(set.ok, true, set.error);
          }
          await host.request('activate', { service });
        },
      };
      for (const [name, hideAndShow] of Object.entries(ways)) {
        await hideAndShow();
        await shown();
        await sleep(300); // a window manager's own placement would have landed
        assert.deepEqual(await place(), home, name);
      }
    });

    test('the login item mark follows every change and choosing it does what it offers', async () => {
      const settings = (await app.invoke('settings', 'get_app_settings')).value;
      const saved = await app.invoke('settings', 'save_app_settings', {
        settings: { ...settings, autostart: true },
      });
      assert.equal(saved.ok, true, saved.error);
      assert.equal((await autostartState(app)).file, true);
      assert.equal(await checkMark(host, service), 1, 'ticked after the settings page turned it on');

      await choose(host, service, 'Start at Login');
      await waitFor(async () => !(await autostartState(app)).file, { what: 'the login item removed' });
      assert.equal(await checkMark(host, service), 0);

      await choose(host, service, 'Start at Login');
      await waitFor(async () => (await autostartState(app)).file, { what: 'the login item again' });
      assert.equal(await checkMark(host, service), 1);
      const { rmSync } = await import('node:fs');
      rmSync(loginItem(app));
      assert.equal(await checkMark(host, service), 0, 'unticked once the file is removed by hand');
      await choose(host, service, 'Start at Login');
      await waitFor(async () => (await autostartState(app)).file, { what: 'the login item made again' });
      assert.equal(await checkMark(host, service), 1);
      await choose(host, service, 'Start at Login');
      await waitFor(async () => !(await autostartState(app)).file, { what: 'the login item removed' });
    });
  });

  test('with the widget destroyed, Toggle Widget and Activate do nothing and the other items work', async () => {
    const app = await startApp();
    try {
      const service = await host.itemOf(app.pid);
      const settings = (await app.invoke('settings', 'get_app_settings')).value;
      const saved = await app.invoke('settings', 'save_app_settings', {
        settings: { ...settings, closeToTray: false },
      });
      assert.equal(saved.ok, true, saved.error);
      await x('wmctrl', '-i', '-c', await app.windowId('main'));
      await waitFor(
        async () => !(await app.targets()).some((t) => t.url.startsWith('kelvora://app/index.html')),
        { what: 'the widget page gone' },
      );

      await choose(host, service, 'Toggle Widget');
      await host.request('activate', { service });
      await sleep(500);
      assert.equal(app.exited, false);
      assert.equal(await app.isViewable('main'), false);
      assert.ok(
        !(await app.targets()).some((t) => t.url.startsWith('kelvora://app/index.html')),
        'no widget again',
      );

      await choose(host, service, 'Open Calendar');
      await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });
      await choose(host, service, 'Start at Login');
      await waitFor(async () => (await autostartState(app)).enabled, { what: 'the login item' });

      await choose(host, service, 'Exit Kelvora');
      assert.equal(await app.exitCode, 0);
      assert.equal(programOutput(app.stderr), '');
    } finally {
      await app.stop();
    }
  });
});
