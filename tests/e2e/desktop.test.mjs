// The widget as the window system treats it, driven as a user drives it: a
// real pointer (xdotool) for drags and clicks, the tray of the test desktop
// (sni_host.py) and the settings window's switches, with what the window
// manager holds read back through xprop.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { sleep, startApp, waitFor, x } from './harness.mjs';
import { startTrayHost } from './tray_host.mjs';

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

async function netWmState(id) {
  const out = await x('xprop', '-id', id, '_NET_WM_STATE');
  return out.includes('=')
    ? out
        .split('=')[1]
        .split(',')
        .map((atom) => atom.trim())
    : [];
}

describe('a press that becomes a drag', () => {
  let app;
  let widget;

  before(async () => {
    app = await startApp();
    widget = await app.page('main');
    // Every click the date button acts on; a swallowed click stops before
    // reaching the window.
    await widget.evaluate(`(() => {
      window.__opens = [];
      window.__phase = '';
      window.addEventListener('click', (event) => {
        if (event.target instanceof Element && event.target.closest('#open-calendar')) window.__opens.push(window.__phase);
      });
    })()`);
  });
  after(() => app?.stop());

  async function datePoint() {
    const id = await app.windowId('main', { visibleOnly: true });
    const box = await widget.evaluate(`(() => {
      const r = document.getElementById('nepali-date').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`);
    const window = await geometryOf(id);
    return { x: Math.round(window.x + box.x), y: Math.round(window.y + box.y) };
  }

  async function moveTo(point) {
    await x('xdotool', 'mousemove', '--sync', String(point.x), String(point.y));
  }

  // Drags toward the screen's middle so that every drag really moves.
  const DRAGS = [
    { name: 'slow: 40 px in about 1.5 s', distance: 40, steps: 30, pause: 50, hold: 0 },
    { name: 'fast: 40 px in two jumps', distance: 40, steps: 2, pause: 0, hold: 0 },
    { name: 'short: 10 px', distance: 10, steps: 5, pause: 20, hold: 0 },
    { name: 'long: 400 px, then held still for 2 s', distance: 400, steps: 40, pause: 25, hold: 2000 },
  ];

  for (const drag of DRAGS) {
    test(`${drag.name}, then a click: only the click opens the calendar`, async () => {
      await x('xdotool', 'mousemove', '0', '0');
      if (await app.isViewable('calendar')) {
        await x('wmctrl', '-i', '-c', await app.windowId('calendar', { visibleOnly: true }));
        await waitFor(async () => !(await app.isViewable('calendar')), { what: 'the calendar closed' });
      }
      await widget.evaluate('window.__opens = []; window.__phase = "drag"');
      const start = await datePoint();
      const towardsMiddle = start.x > 800 ? -1 : 1;
      const end = {
        x: start.x + towardsMiddle * drag.distance,
        y: start.y + (start.y > 450 ? -1 : 1) * Math.round(drag.distance / 2),
      };

      const id = await app.windowId('main', { visibleOnly: true });
      const origin = await geometryOf(id);
      await moveTo(start);
      await x('xdotool', 'mousedown', '1');
      for (let i = 1; i <= drag.steps; i++) {
        await x(
          'xdotool',
          'mousemove',
          String(Math.round(start.x + ((end.x - start.x) * i) / drag.steps)),
          String(Math.round(start.y + ((end.y - start.y) * i) / drag.steps)),
        );
        if (drag.pause) await sleep(drag.pause);
      }
      // The window manager takes the pointer over once the page asked for the
      // move; until the window follows, the hand keeps wiggling at the end.
      let wiggle = 0;
      await waitFor(
        async () => {
          const now = await geometryOf(id);
          if (now.x !== origin.x || now.y !== origin.y) return true;
          wiggle = 1 - wiggle;
          await x('xdotool', 'mousemove', String(end.x + wiggle), String(end.y));
          return false;
        },
        { what: 'the window following the pointer', interval: 100 },
      );
      if (drag.hold) await sleep(drag.hold);
      await x('xdotool', 'mouseup', '1');
      // The drag ends with the corner snap, which stores the new position.
      // The drag ends with the corner snap: the window lands where the stored
      // position says (the drop point never is a corner).
      let seen = '';
      await waitFor(
        async () => {
          const stored = app.readFile('widget-position.txt') ?? '';
          const [px, py] = stored.split(',').map(Number);
          const now = await geometryOf(id);
          seen = `stored ${stored}, window at ${now.x},${now.y}`;
          return now.x === px && now.y === py;
        },
        { what: 'the widget snapped to a corner' },
      ).catch((error) => {
        throw new Error(`${error.message}: ${seen}`);
      });

      // The click of a user who now wants the calendar.
      await widget.evaluate('window.__phase = "click"');
      const target = await datePoint();
      await moveTo(target);
      await sleep(150);
      await x('xdotool', 'click', '1');
      await waitFor(() => app.isViewable('calendar'), { what: 'the calendar opened by the click' });
      assert.deepEqual(
        await widget.evaluate('window.__opens'),
        ['click'],
        'the release that ended the drag opened nothing',
      );
    });
  }
});

describe('the widget stays off the taskbar and pager', () => {
  let host;
  let app;
  let service;
  let settings;

  before(async () => {
    host = await startTrayHost();
    app = await startApp();
    service = await host.itemOf(app.pid);
    settings = await app.page('settings');
    await waitFor(() => settings.evaluate('!document.getElementById("setting-always-on-top").disabled'), {
      what: 'the settings record loaded',
    });
  });
  after(async () => {
    await app?.stop();
    host?.stop();
  });

  async function trayItem(text) {
    const entry = (await host.request('menu', { service })).find((e) => e.shown === text);
    assert.ok(entry, `the tray menu has "${text}"`);
    await host.request('event', { service, id: entry.id });
  }

  async function widgetShown(shown) {
    await waitFor(async () => (await app.isViewable('main')) === shown, {
      what: shown ? 'the widget shown' : 'the widget hidden',
    });
  }

  const STEPS = {
    // The settings window's "Keep Widget on Top" switch, as a click flips it.
    async onTop(wanted) {
      const id = 'setting-always-on-top';
      if ((await settings.evaluate(`document.getElementById(${JSON.stringify(id)}).checked`)) !== wanted) {
        await settings.evaluate(`document.getElementById(${JSON.stringify(id)}).click()`);
      }
      await waitFor(
        async () => JSON.parse(app.readFile('app-settings.json') ?? '{}').alwaysOnTop === wanted,
        { what: `always on top ${wanted}` },
      );
    },
    async toggle() {
      const shown = await app.isViewable('main');
      await trayItem('Toggle Widget');
      await widgetShown(!shown);
    },
    async trayClick() {
      await host.request('activate', { service });
      await widgetShown(true);
    },
  };

  const ORDERS = [
    ['on top off', 'on top on', 'toggle', 'toggle'],
    ['toggle', 'on top off', 'toggle', 'on top on'],
    ['on top off', 'toggle', 'on top on', 'toggle'],
    ['toggle', 'tray click', 'on top off', 'toggle', 'on top on', 'tray click'],
    ['on top off', 'on top on', 'toggle', 'tray click', 'toggle', 'toggle'],
  ];
  const run = {
    'on top off': () => STEPS.onTop(false),
    'on top on': () => STEPS.onTop(true),
    toggle: () => STEPS.toggle(),
    'tray click': () => STEPS.trayClick(),
  };

  for (const order of ORDERS) {
    test(order.join(', '), async () => {
      for (const step of order) {
        await run[step]();
        if (!(await app.isViewable('main'))) continue;
        const id = await app.windowId('main', { visibleOnly: true });
        // Every X window the widget has ever had is checked: a new native
        // window must carry the states as well.
        const state = await waitFor(
          async () => {
            const now = await netWmState(id);
            return (
              now.includes('_NET_WM_STATE_SKIP_TASKBAR') && now.includes('_NET_WM_STATE_SKIP_PAGER') && now
            );
          },
          { what: `the skip states after "${step}"`, timeout: 5000 },
        ).catch(async () => netWmState(id));
        assert.ok(state.includes('_NET_WM_STATE_SKIP_TASKBAR'), `after "${step}": ${state.join(' ')}`);
        assert.ok(state.includes('_NET_WM_STATE_SKIP_PAGER'), `after "${step}": ${state.join(' ')}`);
      }
      assert.equal(await app.isViewable('main'), true);
    });
  }
});

describe('with the widget window gone', () => {
  test('a size preset and "Reset to Bottom-Right" answer with a failure and store nothing', async () => {
    // With a notification area: without one, closing the widget ends the program.
    const host = await startTrayHost();
    const app = await startApp();
    try {
      await host.itemOf(app.pid);
      const record = (await app.invoke('settings', 'get_app_settings')).value;
      const saved = await app.invoke('settings', 'save_app_settings', {
        settings: { ...record, closeToTray: false },
      });
      assert.equal(saved.ok, true, saved.error);
      await x('wmctrl', '-i', '-c', await app.windowId('main'));
      await waitFor(
        async () => !(await app.targets()).some((t) => t.url.startsWith('kelvora://app/index.html')),
        { what: 'the widget page gone' },
      );
      const before = app.readFile('app-settings.json');
      const position = app.readFile('widget-position.txt');

      for (const [command, args] of [
        ['set_widget_size', { width: 300, height: 86 }],
        ['set_widget_size', { width: 216, height: 56 }],
        ['reset_widget_position', {}],
      ]) {
        const answer = await app.invoke('settings', command, args);
        assert.equal(answer.ok, false, `${command} ${JSON.stringify(args)} reports that it did nothing`);
        assert.match(answer.error, /widget window/i);
      }
      assert.equal(app.readFile('app-settings.json'), before, 'the stored record is unchanged');
      assert.equal(app.readFile('widget-position.txt'), position);
      assert.equal(app.exited, false);
    } finally {
      await app.stop();
      await host.stop();
    }
  });
});

describe('the tray menu as a panel reads it', () => {
  test('every text is exported as written, also after the panel restarts, and the entries still act', async () => {
    let host = await startTrayHost();
    const app = await startApp();
    try {
      const labels = async (service) =>
        (await host.request('menu', { service })).filter((e) => e.type !== 'separator').map((e) => e.label);
      const WRITTEN = [
        'Toggle Widget',
        'Open Calendar',
        'Settings & Preferences...',
        'Snap Widget to Corner',
        'Reset to Bottom-Right (Clock)',
        'Start at Login',
        'About & Legal...',
        'Exit Kelvora',
      ];
      assert.deepEqual(await labels(await host.itemOf(app.pid)), WRITTEN);

      // The panel goes away and comes back: the icon and its menu register again.
      await host.stop();
      host = await startTrayHost();
      const service = await host.itemOf(app.pid);
      assert.deepEqual(await labels(service), WRITTEN);
      const entry = (await host.request('menu', { service })).find((e) => e.label === 'Open Calendar');
      await host.request('event', { service, id: entry.id });
      await waitFor(() => app.isViewable('calendar'), { what: 'the calendar opened from the tray' });
    } finally {
      await app.stop();
      await host.stop();
    }
  });
});
