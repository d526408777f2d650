// The widget's size and place on a desktop whose work area is smaller than the
// screen (a panel along the bottom), the settings record on disk, the login
// item, and bringing the settings window forward on a named pane.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import {
  APP_ID,
  programPath,
  sleep,
  startApp,
  waitFor,
  widgetPageReady,
  windowGeometry,
  x,
} from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PANEL_HEIGHT = 40;
const MARGIN = 12;

// ---------------------------------------------------------------- desktop

async function rootWorkArea() {
  const out = await x('xprop', '-root', '_NET_WORKAREA');
  const [left, top, width, height] = out
    .split('=')[1]
    .split(',')
    .map((v) => Number(v.trim()));
  return { left, top, width, height };
}

async function screenSize() {
  const info = await x('xwininfo', '-root');
  return { width: Number(/Width: (\d+)/.exec(info)[1]), height: Number(/Height: (\d+)/.exec(info)[1]) };
}

// A dock with a strut along the bottom; the window manager takes it out of
// the work area as it would a taskbar.
async function startPanel() {
  const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const child = spawn(python, [join(here, 'panel.py'), String(PANEL_HEIGHT)], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  child.stderr.on('data', (chunk) => (err += chunk));
  const exited = new Promise((done) => child.on('exit', done));
  await waitFor(() => out.startsWith('ready') || child.exitCode !== null, {
    what: 'the panel',
    timeout: 30000,
  });
  if (!out.startsWith('ready')) throw new Error(`the panel did not start: ${err}`);
  const screen = await screenSize();
  await waitFor(async () => (await rootWorkArea()).height === screen.height - PANEL_HEIGHT, {
    what: 'the work area to shrink above the panel',
  });
  return {
    async stop() {
      child.kill('SIGTERM');
      await exited;
      await waitFor(async () => (await rootWorkArea()).height === screen.height, {
        what: 'the work area back',
      });
    },
  };
}

// ---------------------------------------------------------------- the widget on screen

// The widget's outer frame as the X server has it, in physical pixels.
async function outerGeometry(app) {
  const id = await app.windowId('main');
  const inner = windowGeometry(await x('xwininfo', '-id', id));
  let [left, right, top, bottom] = [0, 0, 0, 0];
  const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec(await x('xprop', '-id', id, '_NET_FRAME_EXTENTS'));
  if (extents) [left, right, top, bottom] = extents.slice(1).map(Number);
  return {
    x: inner.x - left,
    y: inner.y - top,
    width: inner.width + left + right,
    height: inner.height + top + bottom,
  };
}

// Waits for the window to settle where expected and compares the last reading,
// so a mismatch shows both.
async function expectGeometry(app, want, message) {
  let got;
  const matches = () => Object.keys(want).every((key) => got[key] === want[key]);
  try {
    await waitFor(
      async () => {
        got = await outerGeometry(app);
        return matches();
      },
      { timeout: 5000 },
    );
  } catch {
    // the comparison below reports it
  }
  const shown = Object.fromEntries(Object.keys(want).map((key) => [key, got?.[key]]));
  assert.deepEqual(shown, want, message);
}

// Starts the program and reads the widget's place at the first moment its
// window is on screen, polled from the start.
async function startSeeingFirstPlace(options) {
  const app = await startApp({ ...options, waitForPages: false });
  let first;
  try {
    first = await firstPlaceOnScreen(app);
  } catch (error) {
    await app.stop();
    throw error;
  }
  await widgetPageReady(app);
  return { app, first };
}

async function firstPlaceOnScreen(app) {
  // The window exists before it is mapped; its map state is polled closely.
  const id = await app.windowId('main');
  for (const deadline = Date.now() + 15000; Date.now() < deadline;) {
    const info = await x('xwininfo', '-id', id);
    if (/Map State: IsViewable/.test(info)) {
      const { x: left, y: top } = windowGeometry(info);
      return { x: left, y: top };
    }
    await sleep(5);
  }
  throw new Error('the widget never came on screen');
}

function home(area, width, height) {
  return {
    x: Math.max(area.left + area.width - width - MARGIN, area.left + MARGIN),
    y: Math.max(area.top + area.height - height - MARGIN, area.top + MARGIN),
  };
}

async function isAbove(app) {
  return /_NET_WM_STATE_ABOVE/.test(await x('xprop', '-id', await app.windowId('main'), '_NET_WM_STATE'));
}

// Moves the widget as a drag by the user would, and waits until the program
// sees it there (its snap reads the position the window system reports).
async function moveWidget(app, position) {
  await x('xdotool', 'windowmove', await app.windowId('main'), String(position.x), String(position.y));
  const page = await app.page('main');
  await waitFor(
    async () => {
      const [sx, sy] = await page.evaluate('[screenX, screenY]');
      return sx === position.x && sy === position.y;
    },
    { what: `the widget at ${position.x},${position.y}` },
  );
}

function freshConfig(files = {}) {
  const configDir = mkdtempSync(join(tmpdir(), 'kelvora-placement-'));
  const appDir = join(configDir, APP_ID);
  mkdirSync(appDir, { recursive: true });
  for (const [name, content] of Object.entries(files)) writeFileSync(join(appDir, name), content);
  return configDir;
}

async function positionFile(app, want) {
  await waitFor(() => app.readFile('widget-position.txt') === want, { timeout: 5000 }).catch(() => {});
  assert.equal(app.readFile('widget-position.txt'), want, 'widget-position.txt');
}

// ---------------------------------------------------------------- login item

// An Exec value read back as the freedesktop.org desktop-entry rules have launchers do
// it: first the string escapes of the file, then the argument quoting, then
// "%%" as a literal percent sign.
function execArguments(value) {
  const text = value.replace(
    /\\([sntr\\])/g,
    (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\' })[c],
  );
  const args = [];
  let i = 0;
  while (i < text.length) {
    if (text[i] === ' ') {
      i += 1;
      continue;
    }
    let arg = '';
    if (text[i] === '"') {
      i += 1;
      for (;;) {
        if (i >= text.length) throw new Error(`unterminated quote in ${value}`);
        if (text[i] === '"') break;
        if (text[i] === '\\' && '"`$\\'.includes(text[i + 1])) {
          arg += text[i + 1];
          i += 2;
        } else {
          arg += text[i];
          i += 1;
        }
      }
      i += 1;
    } else {
      while (i < text.length && text[i] !== ' ') arg += text[i++];
    }
    args.push(arg.replace(/%%/g, '%'));
  }
  return args;
}

// ================================================================= tests

describe('on a desktop with a bottom panel', () => {
  let panel;
  let area;
  before(async () => {
    panel = await startPanel();
    area = await rootWorkArea();
  });
  after(() => panel?.stop());

  test('at 200 % the calendar and settings windows fit the work area, frame and all, and can be made smaller', async () => {
    const app = await startApp({ env: { QT_SCALE_FACTOR: '2' } });
    try {
      for (const [label, command, args] of [
        ['calendar', 'show_calendar_window', {}],
        ['settings', 'show_settings_window', { page: 'system' }],
      ]) {
        assert.deepEqual(await app.invoke('main', command, args), { ok: true, value: null });
        await waitFor(() => app.isViewable(label), { what: `the ${label} window` });
        await sleep(300);
        const info = await x('xwininfo', '-frame', '-id', await app.windowId(label, { visibleOnly: true }));
        const [left, top, width, height] = [
          /Absolute upper-left X:\s+(-?\d+)/,
          /Absolute upper-left Y:\s+(-?\d+)/,
          /Width: (\d+)/,
          /Height: (\d+)/,
        ].map((pattern) => Number(pattern.exec(info)[1]));
        const frame = { left, top, right: left + width, bottom: top + height };
        assert.ok(frame.left >= area.left && frame.top >= area.top, `${label} ${JSON.stringify(frame)}`);
        assert.ok(frame.right <= area.left + area.width, `${label} right edge ${frame.right}`);
        assert.ok(frame.bottom <= area.top + area.height, `${label} bottom edge ${frame.bottom}`);
        // What does not fit scrolls instead of being cut off.
        const page = await app.page(label);
        const scrolls = await page.evaluate(`[...document.querySelectorAll('*')].some((e) => {
          const style = getComputedStyle(e);
          return /auto|scroll/.test(style.overflowY) && e.scrollHeight > e.clientHeight;
        })`);
        assert.equal(scrolls, true, `${label} scrolls what does not fit`);
        await x('wmctrl', '-i', '-c', await app.windowId(label, { visibleOnly: true }));
      }
    } finally {
      await app.stop();
    }
  });

  test('first start goes home above the panel and writes the place; the next start restores a saved place', async () => {
    const configDir = freshConfig();
    try {
      let { app, first } = await startSeeingFirstPlace({ configDir });
      try {
        const at = home(area, 254, 70);
        // Where the window manager puts a new window (the middle) is never seen.
        assert.deepEqual(first, at, 'the first place on screen');
        await expectGeometry(app, { ...at, width: 254, height: 70 });
        await positionFile(app, `${at.x},${at.y}`);

        // A place is remembered only through a snap (after a drag).
        await moveWidget(app, { x: area.left + 100, y: area.top + 90 });
        assert.deepEqual(await app.invoke('main', 'snap_widget'), { ok: true, value: null });
        await positionFile(app, `${area.left + MARGIN},${area.top + MARGIN}`);
      } finally {
        await app.stop();
      }

      ({ app, first } = await startSeeingFirstPlace({ configDir }));
      try {
        assert.deepEqual(first, { x: area.left + MARGIN, y: area.top + MARGIN }, 'the first place on screen');
        await expectGeometry(app, { x: area.left + MARGIN, y: area.top + MARGIN });
        await positionFile(app, `${area.left + MARGIN},${area.top + MARGIN}`);
      } finally {
        await app.stop();
      }
    } finally {
      rmSync(configDir, { recursive: true, force: true });
    }
  });

  test('a broken position file sends the widget home at start and is mended', async () => {
    const configDir = freshConfig({ 'widget-position.txt': '812, 640' });
    const app = await startApp({ configDir });
    try {
      const at = home(area, 254, 70);
      await expectGeometry(app, at);
      await positionFile(app, `${at.x},${at.y}`);
    } finally {
      await app.stop();
      rmSync(configDir, { recursive: true, force: true });
    }
  });

  test('restore keeps a remembered place inside the allowed area and never in the top-right band', async () => {
    const app = await startApp();
    try {
      const at = home(area, 254, 70);
      const band = { x: at.x - 120, y: area.top + 112 };
      const cases = [
        ['a place inside the area', [500, 300], [500, 300]],
        ["the band's left-bottom corner", [band.x, band.y], [at.x, at.y]],
        ['just left of the band', [band.x - 1, band.y], [band.x - 1, band.y]],
        ['just below the band', [at.x, band.y + 1], [at.x, band.y + 1]],
        ['below and left of the screen', [-300, 2000], [area.left + MARGIN, at.y]],
        ['on the panel', [700, area.top + area.height + 5], [700, at.y]],
      ];
      for (const [name, [fx, fy], [wx, wy]] of cases) {
        writeFileSync(join(app.appDir, 'widget-position.txt'), `${fx},${fy}`);
        assert.deepEqual(
          await app.invoke('main', 'restore_widget_position'),
          { ok: true, value: null },
          name,
        );
        await expectGeometry(app, { x: wx, y: wy }, name);
        assert.equal(app.readFile('widget-position.txt'), `${wx},${wy}`, name);
      }
    } finally {
      await app.stop();
    }
  });

  test('snap takes the nearest corner of the work area; a centre on the centre goes right and down', async () => {
    const app = await startApp();
    try {
      const at = home(area, 254, 70);
      const centre = {
        x: area.left + Math.trunc(area.width / 2) - Math.trunc(254 / 2),
        y: area.top + Math.trunc(area.height / 2) - Math.trunc(70 / 2),
      };
      const near = { x: area.left + MARGIN, y: area.top + MARGIN };
      const cases = [
        ['upper left', { x: 100, y: 90 }, near],
        ['upper right', { x: area.left + area.width - 400, y: 90 }, { x: at.x, y: near.y }],
        ['lower left', { x: 100, y: 600 }, { x: near.x, y: at.y }],
        ['exactly centred', centre, at],
        ['one pixel up and left of centre', { x: centre.x - 1, y: centre.y - 1 }, near],
      ];
      for (const [name, from, want] of cases) {
        await moveWidget(app, from);
        assert.deepEqual(await app.invoke('main', 'snap_widget'), { ok: true, value: null }, name);
        await expectGeometry(app, want, name);
        assert.equal(app.readFile('widget-position.txt'), `${want.x},${want.y}`, name);
      }
    } finally {
      await app.stop();
    }
  });

  test('save_app_settings sets always-on-top and the size as given and writes the record; a record missing a key changes nothing', async () => {
    const app = await startApp();
    try {
      const at = home(area, 254, 70);
      await expectGeometry(app, { ...at, width: 254, height: 70 });
      assert.equal(await isAbove(app), true);
      const settings = (await app.invoke('settings', 'get_app_settings')).value;
      const file = join(app.appDir, 'app-settings.json');
      // Away from the edges, where the window manager would push a larger
      // window back on screen by itself.
      const place = { x: area.left + 400, y: area.top + 300 };
      await moveWidget(app, place);

      const record = {
        ...settings,
        alwaysOnTop: false,
        widgetWidth: 300,
        widgetHeight: 86,
        widgetSizePreset: 'expanded',
      };
      assert.deepEqual(await app.invoke('settings', 'save_app_settings', { settings: record }), {
        ok: true,
        value: null,
      });
      await waitFor(async () => !(await isAbove(app)), { what: 'always-on-top off' });
      // Saving resizes in place; it does not move the widget.
      await expectGeometry(app, { ...place, width: 300, height: 86 });
      assert.equal(readFileSync(file, 'utf8'), JSON.stringify({ version: 3, ...record }, null, 2));

      const back = { ...record, alwaysOnTop: true };
      assert.deepEqual(await app.invoke('settings', 'save_app_settings', { settings: back }), {
        ok: true,
        value: null,
      });
      await waitFor(() => isAbove(app), { what: 'always-on-top on again' });

      const before = { text: readFileSync(file, 'utf8'), stat: statSync(file) };
      const { showHighlightsRibbon, ...partial } = {
        ...back,
        autostart: true,
        alwaysOnTop: false,
        widgetWidth: 400,
        widgetHeight: 120,
      };
      const rejected = await app.invoke('settings', 'save_app_settings', { settings: partial });
      assert.equal(rejected.ok, false);
      assert.match(rejected.error, /showHighlightsRibbon/);
      await sleep(300);
      const afterStat = statSync(file);
      assert.equal(readFileSync(file, 'utf8'), before.text);
      assert.deepEqual(
        [afterStat.ino, afterStat.mtimeMs],
        [before.stat.ino, before.stat.mtimeMs],
        'the file was not rewritten',
      );
      assert.equal(existsSync(join(app.configDir, 'autostart')), false, 'no login item');
      assert.equal(await isAbove(app), true);
      await expectGeometry(app, { ...place, width: 300, height: 86 });
    } finally {
      await app.stop();
    }
  });

  test('set_widget_size limits the size, names the preset by the request and keeps the widget in its area', async () => {
    const app = await startApp();
    try {
      let place = home(area, 254, 70);
      let size = { width: 254, height: 70 };
      await expectGeometry(app, place);
      const cases = [
        [
          [500, 20],
          [450, 54, 'custom'],
        ],
        [
          [216, 56],
          [216, 56, 'compact'],
        ],
        [
          [100, 400],
          [200, 140, 'custom'],
        ],
        [
          [254, 70],
          [254, 70, 'standard'],
        ],
      ];
      for (const [[width, height], [wantWidth, wantHeight, preset]] of cases) {
        const name = `${width}×${height}`;
        assert.deepEqual(
          await app.invoke('main', 'set_widget_size', { width, height }),
          { ok: true, value: null },
          name,
        );
        // A widget docked at the right or bottom margin stays docked there;
        // otherwise the place is brought into the allowed area for the new size.
        const before = home(area, size.width, size.height);
        const limit = home(area, wantWidth, wantHeight);
        place = {
          x: place.x === before.x ? limit.x : Math.min(Math.max(place.x, area.left + MARGIN), limit.x),
          y: place.y === before.y ? limit.y : Math.min(Math.max(place.y, area.top + MARGIN), limit.y),
        };
        size = { width: wantWidth, height: wantHeight };
        await expectGeometry(app, { ...place, width: wantWidth, height: wantHeight }, name);
        const stored = JSON.parse(app.readFile('app-settings.json'));
        assert.deepEqual(
          [stored.widgetWidth, stored.widgetHeight, stored.widgetSizePreset],
          [wantWidth, wantHeight, preset],
          name,
        );
        assert.equal(app.readFile('widget-position.txt'), `${place.x},${place.y}`, name);
      }
    } finally {
      await app.stop();
    }
  });

  test('at a scale factor of 1.5 the widget is scaled and still sits 12 physical pixels in from the work area', async (t) => {
    const app = await startApp({ env: { QT_SCALE_FACTOR: '1.5' } });
    try {
      const main = await app.page('main');
      // A scale that did not take would test nothing: that is a failure.
      assert.equal(await main.evaluate('devicePixelRatio'), 1.5, 'Qt applied QT_SCALE_FACTOR');
      assert.deepEqual(await main.evaluate('[innerWidth, innerHeight]'), [254, 70]);
      let got;
      await waitFor(
        async () => {
          got = await outerGeometry(app);
          return app.readFile('widget-position.txt') === `${got.x},${got.y}`;
        },
        { timeout: 5000 },
      ).catch(() => {});
      assert.equal(got.height, 105);
      // The margin is physical: the right and bottom edges are 12 px from the
      // work area's, whatever the scale.
      assert.deepEqual(
        [got.x + got.width, got.y + got.height],
        [area.left + area.width - MARGIN, area.top + area.height - MARGIN],
      );
      assert.equal(app.readFile('widget-position.txt'), `${got.x},${got.y}`);

      await t.test('the standard size is exactly 381 × 105 physical pixels at home', async () => {
        const at = home(area, 381, 105);
        await expectGeometry(app, { ...at, width: 381, height: 105 });
        await positionFile(app, `${at.x},${at.y}`);
      });
    } finally {
      await app.stop();
    }
  });

  test('at 125, 150 and 175 % every preset has its exact physical size and every place is kept to the pixel', async () => {
    for (const scale of [1.25, 1.5, 1.75]) {
      const app = await startApp({ env: { QT_SCALE_FACTOR: String(scale) } });
      try {
        const ratio = await (await app.page('main')).evaluate('devicePixelRatio');
        assert.equal(ratio, scale, 'Qt applied QT_SCALE_FACTOR');
        // Physical size: logical × scale, halves rounded up.
        const physical = (logical) => Math.round(logical * scale);
        for (const [width, height] of [
          [216, 56],
          [254, 70],
          [300, 86],
        ]) {
          const name = `${scale}: ${width}×${height}`;
          const size = { width: physical(width), height: physical(height) };
          assert.deepEqual(
            await app.invoke('main', 'set_widget_size', { width, height }),
            { ok: true, value: null },
            name,
          );
          assert.deepEqual(
            await app.invoke('main', 'reset_widget_position'),
            { ok: true, value: null },
            name,
          );
          const at = home(area, size.width, size.height);
          await expectGeometry(app, { ...at, ...size }, name);
          await positionFile(app, `${at.x},${at.y}`);
        }
        for (const place of [
          { x: 501, y: 301 },
          { x: 333, y: 207 },
          { x: 1000, y: 499 },
        ]) {
          const name = `${scale}: ${place.x},${place.y}`;
          writeFileSync(join(app.appDir, 'widget-position.txt'), `${place.x},${place.y}`);
          assert.deepEqual(
            await app.invoke('main', 'restore_widget_position'),
            { ok: true, value: null },
            name,
          );
          await expectGeometry(app, { ...place, width: physical(300), height: physical(86) }, name);
          assert.equal(app.readFile('widget-position.txt'), `${place.x},${place.y}`, name);
        }
        // A snap from an odd place lands on the corner exactly.
        await x('xdotool', 'windowmove', await app.windowId('main'), '1001', '151');
        await expectGeometry(app, { x: 1001, y: 151 }, `${scale}: moved by hand`);
        assert.deepEqual(await app.invoke('main', 'snap_widget'), { ok: true, value: null });
        await expectGeometry(
          app,
          { x: home(area, physical(300), physical(86)).x, y: area.top + MARGIN },
          `${scale}: snap`,
        );
      } finally {
        await app.stop();
      }
    }
  });
});

test('show_settings_window "privacy" shows the hidden settings window and switches its pane', async () => {
  const app = await startApp();
  try {
    // Opened once (its page loads then) and closed again.
    const settings = await app.page('settings');
    await settings.evaluate('kelvora.window.hide()');
    await waitFor(async () => !(await app.isViewable('settings')), { what: 'the settings window hidden' });
    assert.equal(await settings.evaluate(`document.querySelector('.content-pane.active').id`), 'pane-system');
    const address = await settings.evaluate('location.href');
    await settings.evaluate(`window.__heard = [];
      kelvora.listen('navigate-to-page', (event) => window.__heard.push(event.payload))`);

    assert.deepEqual(await app.invoke('main', 'show_settings_window', { page: 'privacy' }), {
      ok: true,
      value: null,
    });
    await waitFor(() => app.isViewable('settings'), { what: 'the settings window shown' });
    await waitFor(() => settings.evaluate('window.__heard.length > 0'), { what: 'navigate-to-page' });
    assert.deepEqual(await settings.evaluate('window.__heard'), ['privacy']);
    assert.equal(
      await settings.evaluate(`document.querySelector('.content-pane.active').id`),
      'pane-privacy',
    );
    assert.equal(await settings.evaluate('location.href'), address, 'the same page, not a new one');
  } finally {
    await app.stop();
  }
});

// A program under `name`, started from there.
async function startFrom(name) {
  const folder = join(realpathSync(mkdtempSync(join(tmpdir(), 'kelvora-exec-'))), name);
  mkdirSync(folder);
  const program = join(folder, 'kelvora');
  try {
    linkSync(programPath(), program);
  } catch {
    copyFileSync(programPath(), program);
  }
  return { folder, program, app: await startApp({ program }) };
}

test('a program path no session can start from is refused with the reason, and nothing is registered', async () => {
  for (const [name, reason] of [
    ['Kel "vora"', '`"`'],
    ['100%', '`%`'],
    ['back \\ slash', '`\\`'],
    ['$HOME `x`', '`$`'],
  ]) {
    const { folder, app } = await startFrom(name);
    const entry = join(app.configDir, 'autostart', 'Kelvora.desktop');
    try {
      const answer = await app.invoke('settings', 'set_autostart', { enable: true });
      assert.equal(answer.ok, false, name);
      assert.ok(answer.error.includes(reason) && answer.error.includes('start at logon'), answer.error);
      const settings = (await app.invoke('settings', 'get_app_settings')).value;
      // A save that asks for the item says it could not be made and stores nothing.
      const saved = await app.invoke('settings', 'save_app_settings', {
        settings: { ...settings, autostart: true },
      });
      assert.equal(saved.ok, false, name);
      assert.ok(saved.error.startsWith('Could not change the login item: ') && saved.error.includes(reason));
      // Taken back: nothing stored says the item exists.
      assert.notEqual(JSON.parse(app.readFile('app-settings.json') ?? '{}').autostart, true, name);
      assert.equal(existsSync(entry), false, name);
      assert.deepEqual(await app.invoke('settings', 'is_autostart_enabled'), { ok: true, value: false });
    } finally {
      await app.stop();
      rmSync(dirname(folder), { recursive: true, force: true });
    }
  }
});

test('saving autostart creates and removes the login item with the full path quoted in Exec', async () => {
  // A program path with spaces and the characters a shell would act on.
  const folder = join(
    realpathSync(mkdtempSync(join(tmpdir(), 'kelvora-exec-'))),
    'Kel vora; 100 & <more> | ünï #~',
  );
  mkdirSync(folder);
  const program = join(folder, 'kelvora');
  try {
    linkSync(programPath(), program);
  } catch {
    copyFileSync(programPath(), program);
  }
  const app = await startApp({ program });
  const entry = join(app.configDir, 'autostart', 'Kelvora.desktop');
  try {
    assert.deepEqual(await app.invoke('settings', 'is_autostart_enabled'), { ok: true, value: false });
    const settings = (await app.invoke('settings', 'get_app_settings')).value;

    assert.deepEqual(
      await app.invoke('settings', 'save_app_settings', { settings: { ...settings, autostart: true } }),
      { ok: true, value: null },
    );
    const text = readFileSync(entry, 'utf8');
    const lines = text.split('\n');
    assert.equal(lines[0], '[Desktop Entry]');
    assert.ok(lines.includes('Type=Application'), text);
    assert.ok(
      !lines.some(
        (line) => /^Hidden\s*=\s*true/.test(line) || /^X-GNOME-Autostart-enabled\s*=\s*false/.test(line),
      ),
      text,
    );
    const exec = lines.find((line) => line.startsWith('Exec='));
    assert.deepEqual(execArguments(exec.slice('Exec='.length)), [program], exec);
    assert.deepEqual(await app.invoke('settings', 'is_autostart_enabled'), { ok: true, value: true });
    assert.equal((await app.invoke('settings', 'get_app_settings')).value.autostart, true);

    assert.deepEqual(
      await app.invoke('settings', 'save_app_settings', { settings: { ...settings, autostart: false } }),
      { ok: true, value: null },
    );
    assert.equal(existsSync(entry), false);
    assert.deepEqual(await app.invoke('settings', 'is_autostart_enabled'), { ok: true, value: false });
    assert.equal((await app.invoke('settings', 'get_app_settings')).value.autostart, false);
  } finally {
    await app.stop();
    rmSync(dirname(folder), { recursive: true, force: true });
  }
});
