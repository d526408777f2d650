// The widget on a desktop with two monitors side by side (Xorg's dummy
// driver split with xrandr --setmonitor, openbox), also with a different
// scale on each: a remembered place keeps its monitor across starts.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, startApp, waitFor, windowGeometry } from './harness.mjs';
import { startTwoMonitorDesktop } from './desktops.mjs';

const MARGIN = 12;
const LEFT = { name: 'LEFT', x: 0, y: 0, width: 1600, height: 900 };
const RIGHT = { name: 'RIGHT', x: 1600, y: 0, width: 1600, height: 900 };

const home = (m, width, height) => ({
  x: m.x + m.width - width - MARGIN,
  y: m.y + m.height - height - MARGIN,
});

async function geometry(desk, app) {
  const pattern = '^Kelvora$';
  const id = await waitFor(
    async () =>
      (
        await desk
          .x('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', pattern)
          .catch(() => '')
      )
        .trim()
        .split('\n')[0],
    { what: 'the widget window' },
  );
  return windowGeometry(await desk.x('xwininfo', '-id', id));
}

// Starts the program on the two-monitor desktop with `file` as the
// remembered place and waits until it has restored and rewritten it.
async function startWith(desk, file, env = {}) {
  const configDir = mkdtempSync(join(tmpdir(), 'kelvora-monitors-'));
  mkdirSync(join(configDir, APP_ID), { recursive: true });
  writeFileSync(join(configDir, APP_ID, 'widget-position.txt'), file);
  // The window manager opens new windows on the monitor under the pointer.
  await desk.x('xdotool', 'mousemove', '200', '200');
  const app = await startApp({ configDir, env: { DISPLAY: desk.display, ...env } });
  app.cleanup = () => rmSync(configDir, { recursive: true, force: true });
  return app;
}

async function expectPlaced(desk, app, want, name) {
  let got;
  await waitFor(
    async () => {
      got = await geometry(desk, app);
      return (
        Object.keys(want).every((k) => got[k] === want[k]) &&
        app.readFile('widget-position.txt') === `${want.x},${want.y}`
      );
    },
    { timeout: 10000 },
  ).catch(() => {});
  assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, got?.[k]])), want, name);
  assert.equal(app.readFile('widget-position.txt'), `${want.x},${want.y}`, name);
}

describe('two monitors side by side', () => {
  let desk;
  before(async () => {
    desk = await startTwoMonitorDesktop([LEFT, RIGHT]);
  });
  after(() => desk?.stop?.());

  test("restore uses the monitor that holds the remembered place, else the widget's own", async (t) => {
    if (desk.skip) return t.skip(desk.skip);
    const cases = [
      ['inside the second monitor', '2000,300', { x: 2000, y: 300 }],
      ["past the second monitor's home", '3190,890', home(RIGHT, 254, 70)],
      ["the second monitor's top-left margin", '1600,0', { x: RIGHT.x + MARGIN, y: MARGIN }],
      [
        'below both monitors (one since removed)',
        '2000,1500',
        { x: home(LEFT, 254, 70).x, y: home(LEFT, 254, 70).y },
      ],
      ['inside the first monitor', '700,400', { x: 700, y: 400 }],
    ];
    for (const [name, file, want] of cases) {
      const app = await startWith(desk, file);
      try {
        await expectPlaced(desk, app, { ...want, width: 254, height: 70 }, name);
      } finally {
        await app.stop();
        app.cleanup();
      }
    }
  });

  test('snap and reset use the monitor the widget is on', async (t) => {
    if (desk.skip) return t.skip(desk.skip);
    const app = await startWith(desk, '2000,300');
    try {
      await expectPlaced(desk, app, { x: 2000, y: 300 }, 'restored on the second monitor');
      assert.deepEqual(await app.invoke('main', 'snap_widget'), { ok: true, value: null });
      await expectPlaced(desk, app, { x: RIGHT.x + MARGIN, y: MARGIN }, 'snapped to its top-left corner');
      assert.deepEqual(await app.invoke('main', 'reset_widget_position'), { ok: true, value: null });
      await expectPlaced(desk, app, home(RIGHT, 254, 70), 'reset to its home');
    } finally {
      await app.stop();
      app.cleanup();
    }
  });

  test('with the second monitor at 150 % a place there is restored to the pixel at its scaled size', async (t) => {
    if (desk.skip) return t.skip(desk.skip);
    const env = { QT_SCREEN_SCALE_FACTORS: 'LEFT=1;RIGHT=1.5' };
    const cases = [
      ['an odd place on the scaled monitor', '2001,301', { x: 2001, y: 301, width: 381, height: 105 }],
      ["past the scaled monitor's home", '3190,890', { ...home(RIGHT, 381, 105), width: 381, height: 105 }],
      ['on the unscaled monitor', '701,401', { x: 701, y: 401, width: 254, height: 70 }],
    ];
    for (const [name, file, want] of cases) {
      const app = await startWith(desk, file, env);
      try {
        const ratio = await (await app.page('main')).evaluate('devicePixelRatio');
        if (want.width === 381 && ratio !== 1.5) {
          // Qt learns the move to the other monitor a moment later.
          await waitFor(async () => (await (await app.page('main')).evaluate('devicePixelRatio')) === 1.5, {
            what: 'the widget on the scaled monitor',
            timeout: 10000,
          });
        }
        await expectPlaced(desk, app, want, name);
        // The page keeps its logical size on either monitor.
        const main = await app.page('main');
        await waitFor(
          async () => JSON.stringify(await main.evaluate('[innerWidth, innerHeight]')) === '[254,70]',
          { timeout: 5000 },
        ).catch(() => {});
        assert.deepEqual(await main.evaluate('[innerWidth, innerHeight]'), [254, 70], name);
      } finally {
        await app.stop();
        app.cleanup();
      }
    }
  });
  // Last: it takes the second monitor away.
  test('a calendar left on a monitor that goes away comes back inside the one that stays', async (t) => {
    if (desk.skip) return t.skip(desk.skip);
    const app = await startWith(desk, '700,400');
    try {
      assert.deepEqual(await app.invoke('main', 'show_calendar_window'), { ok: true, value: null });
      const search = [
        'search',
        '--all',
        '--onlyvisible',
        '--pid',
        String(app.pid),
        '--name',
        '^Kelvora - Calendar$',
      ];
      const id = await waitFor(
        async () => (await desk.x('xdotool', ...search).catch(() => '')).trim().split('\n')[0],
        {
          what: 'the calendar window',
        },
      );
      const frame = async () => {
        const info = await desk.x('xwininfo', '-frame', '-id', id);
        const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
        return { x: field('Absolute upper-left X'), width: field('Width') };
      };
      await desk.x('xdotool', 'windowmove', id, '2000', '100');
      await waitFor(async () => (await frame()).x >= RIGHT.x, { what: 'the calendar on the second monitor' });
      await desk.x('xrandr', '--delmonitor', RIGHT.name);
      await waitFor(
        async () => {
          const now = await frame();
          return now.x >= LEFT.x && now.x + now.width <= LEFT.x + LEFT.width;
        },
        { what: 'the calendar back inside the first monitor' },
      );
    } finally {
      await app.stop();
      app.cleanup();
    }
  });
});
