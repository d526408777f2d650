// The widget window of the real program under a virtual X desktop: today's
// BS date, AD date and pill with the clock set by faketime, the display
// switches and themes applied live (compared with kept reference images), the
// date turning over at midnight with no input, and real pointer input through
// xdotool: click versus drag, the corner snap, the gear and the resize grip.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { fakeClockEnv, sleep, startApp, waitFor, windowGeometry, x } from './harness.mjs';
import { decodePng, differingShare } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const REFERENCE_DIR = join(here, 'reference');
const UPDATE_REFERENCES = process.env.KELVORA_UPDATE_REFERENCES === '1';

const EDGE_MARGIN = 12;

// Kathmandu is UTC+5:45 all year; New York is UTC−4 in April (daylight saving).
const KATHMANDU = 'Asia/Kathmandu';
const kathmandu = (y, m, d, hh, mm, ss = 0) => Date.UTC(y, m - 1, d, hh, mm, ss) - (5 * 60 + 45) * 60000;

const NEW_YEAR = {
  bs: 'मंगलबार, १ बैशाख २०८३',
  bsWithoutWeekday: '१ बैशाख २०८३',
  ad: 'Apr 14, 2026',
  pill: {
    text: 'नयाँ वर्ष (नववर्षारम्भ)',
    className: 'widget-tithi-pill is-holiday',
    title: 'सार्वजनिक बिदा: नयाँ वर्ष (नववर्षारम्भ)',
  },
};

// The program's clock, moved by libfaketime. The multi-threaded flavour of the
// library, with the monotonic clock shifted too, is the one under which the
// web engine's processes keep loading pages.
const clockAt = (epochMs) => fakeClockEnv(epochMs);

const startAt = (tz, epochMs) => startApp({ tz, env: clockAt(epochMs) });

let app;
let widget;

// What the widget shows; hidden parts are null.
function readWidget(page = widget) {
  return page.evaluate(`(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (node) => node.getClientRects().length > 0;
    const pill = $('widget-tithi');
    return {
      bs: $('nepali-date').textContent,
      ad: shown($('english-date')) ? $('english-date').textContent : null,
      pill: shown(pill) ? { text: pill.textContent, className: pill.className, title: pill.title } : null,
      // The theme part of the card's classes; the size part is read apart.
      widgetClass: [...$('widget').classList].filter((name) => !name.startsWith('size-')).join(' '),
      size: [...$('widget').classList].filter((name) => name.startsWith('size-')).join(' '),
      grip: shown($('widget-resize-grip')),
    };
  })()`);
}

async function saveSettings(changes) {
  const current = await app.invoke('main', 'get_app_settings');
  assert.ok(current.ok, current.error);
  const record = { ...current.value, ...changes };
  if (!['glass', 'dark', 'flat'].includes(record.widgetTheme)) {
    // A theme this version cannot choose comes only from the file (a newer
    // version wrote it); the next write of the record announces it.
    writeFileSync(join(app.appDir, 'app-settings.json'), JSON.stringify({ version: 2, ...record }, null, 2));
    const set = await app.invoke('main', 'set_widget_always_on_top', { alwaysOnTop: record.alwaysOnTop });
    assert.ok(set.ok, set.error);
    return;
  }
  const saved = await app.invoke('main', 'save_app_settings', { settings: record });
  assert.ok(saved.ok, saved.error);
}

// Saves a change and waits until the widget page shows that it applied it.
async function applySettings(changes, shows, what) {
  await saveSettings(changes);
  return waitFor(
    async () => {
      const state = await readWidget();
      return shows(state) ? state : false;
    },
    { what },
  );
}

// --- the window system's view -------------------------------------------------

async function geometry(label = 'main') {
  return windowGeometry(await x('xwininfo', '-id', await app.windowId(label)));
}

async function workArea() {
  const out = await x('xprop', '-root', '_NET_WORKAREA');
  const [left, top, width, height] = out
    .split('=')[1]
    .split(',')
    .map((value) => Number(value.trim()));
  return { left, top, width, height };
}

// The screen position of the centre of an element of the widget page.
async function screenPoint(selector, dx = 0.5, dy = 0.5) {
  const box = await widget.evaluate(`(() => {
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.left + r.width * ${dx}, y: r.top + r.height * ${dy} };
  })()`);
  const window = await geometry();
  return { x: Math.round(window.x + box.x), y: Math.round(window.y + box.y) };
}

const pointer = {
  async moveTo(point) {
    await x('xdotool', 'mousemove', '--sync', String(point.x), String(point.y));
  },
  async down() {
    await x('xdotool', 'mousedown', '1');
  },
  async up() {
    await x('xdotool', 'mouseup', '1');
  },
  // Moves in small steps, as a hand would, so the window manager follows.
  async glide(from, to, steps = 10) {
    for (let i = 1; i <= steps; i++) {
      await x(
        'xdotool',
        'mousemove',
        String(Math.round(from.x + ((to.x - from.x) * i) / steps)),
        String(Math.round(from.y + ((to.y - from.y) * i) / steps)),
      );
      await sleep(30);
    }
  },
  async park() {
    await x('xdotool', 'mousemove', '0', '0');
  },
};

const positionFile = () => app.readFile('widget-position.txt');
const storedSettings = () => JSON.parse(app.readFile('app-settings.json'));

// --- reference images ---------------------------------------------------------

// The widget window as the X server holds it, transparent corners included.
async function screenshot() {
  const { stdout } = await promisify(execFile)('import', ['-window', await app.windowId('main'), 'png24:-'], {
    encoding: 'buffer',
    maxBuffer: 16 << 20,
  });
  return stdout;
}

async function assertLooksLike(name, t) {
  const actual = await screenshot();
  const file = join(REFERENCE_DIR, name);
  if (UPDATE_REFERENCES) {
    mkdirSync(REFERENCE_DIR, { recursive: true });
    writeFileSync(file, actual);
    t.diagnostic(`wrote ${file}; look at it before keeping it`);
    return;
  }
  assert.ok(existsSync(file), `${file} is missing (KELVORA_UPDATE_REFERENCES=1 writes it)`);
  const got = decodePng(actual);
  const want = decodePng(readFileSync(file));
  assert.deepEqual([got.width, got.height], [want.width, want.height], name);
  // Alpha counts too: the transparent corners are part of the look. Small
  // steps are anti-aliased edges and glyph hinting moving a few pixels.
  const share = differingShare(got, want, { tolerance: 10, channels: 4 });
  if (share >= 0.01) writeFileSync(join(REFERENCE_DIR, `${name}.actual.png`), actual);
  assert.ok(share < 0.01, `${name}: ${(share * 100).toFixed(2)} % of pixels differ`);
}

// The faces that really drew an element's text (DevTools reports the font
// files used, so a fallback to a system font shows here).
async function fontsUsedBy(selector, page = widget) {
  await page.send('DOM.enable');
  await page.send('CSS.enable');
  const { root } = await page.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await page.send('CSS.getPlatformFontsForNode', { nodeId });
  return fonts.filter((font) => font.glyphCount > 0);
}

// --- one program for new year's day 2083 --------------------------------------

before(async () => {
  app = await startAt(KATHMANDU, kathmandu(2026, 4, 14, 10, 0));
  widget = await app.page('main');
  await waitFor(
    () => widget.evaluate('document.fonts.ready.then(() => document.fonts.status === "loaded")'),
    { what: 'the widget fonts' },
  );
  await waitFor(() => positionFile(), { what: 'the restored widget position' });
  await pointer.park();
});

after(async () => {
  await app?.stop();
});

test("new year's day 2083 shows its BS date, AD date and holiday pill in the Noto faces", async () => {
  const state = await waitFor(
    async () => {
      const now = await readWidget();
      return now.bs === NEW_YEAR.bs ? now : false;
    },
    { what: 'the BS date' },
  );
  assert.deepEqual(state, {
    bs: NEW_YEAR.bs,
    ad: NEW_YEAR.ad,
    pill: NEW_YEAR.pill,
    widgetClass: 'widget theme-glass',
    size: 'size-standard',
    grip: true,
  });
  for (const selector of ['#nepali-date', '#widget-tithi']) {
    const fonts = await fontsUsedBy(selector);
    assert.ok(fonts.length > 0, selector);
    for (const font of fonts) {
      assert.match(font.familyName, /^Noto Sans Devanagari UI/, `${selector} drawn with ${font.familyName}`);
      assert.equal(font.isCustomFont, true, `${selector} drawn with the served face, not a system font`);
    }
  }
});

test('the date is laid out once its face is in, and shows without it when the face cannot be had', async () => {
  // The first layout waits for the served face (preloaded with the style sheet)
  // instead of shaping the date in a system face first.
  assert.equal(await widget.evaluate(`document.body.classList.contains('fonts-pending')`), false);
  const other = await startAt(KATHMANDU, kathmandu(2026, 4, 14, 10, 0));
  try {
    const page = await other.page('main');
    await waitFor(
      () =>
        page.evaluate(
          `document.getElementById('nepali-date').textContent === ${JSON.stringify(NEW_YEAR.bs)}`,
        ),
      {
        what: 'the first start',
      },
    );
    await page.send('Network.enable');
    await page.send('Network.setCacheDisabled', { cacheDisabled: true });
    await page.send('Network.setBlockedURLs', { urls: ['*/fonts/NotoSansDevanagariUI-SemiBold.ttf'] });
    await page.send('Page.reload', { ignoreCache: true });
    const faces = await waitFor(
      () =>
        page.evaluate(`document.readyState !== 'loading' &&
          !document.body.classList.contains('fonts-pending') &&
          document.getElementById('nepali-date').textContent === ${JSON.stringify(NEW_YEAR.bs)} &&
          [...document.fonts].map((face) => face.weight + ' ' + face.status).join(', ')`),
      { what: 'the date without its face' },
    );
    assert.match(faces, /600 800 error/, 'the face really was refused');
    const fonts = await fontsUsedBy('#nepali-date', page);
    assert.ok(fonts.length > 0 && fonts.every((font) => !font.isCustomFont), 'drawn in a system face');
  } finally {
    await other.stop();
  }
});

test("a start shows the person's theme from its first frame, without fading into it; a later change of theme fades", async () => {
  await applySettings({ widgetTheme: 'dark' }, (s) => s.widgetClass.includes('theme-dark'), 'dark');
  // The transitions that run, and the card's classes in the first frame that
  // shows it.
  const record = `window.__transitions = [];
    addEventListener('transitionrun', (event) => window.__transitions.push(event.propertyName), true);
    window.__firstShown = null;
    const look = () => {
      const card = document.getElementById('widget');
      if (card && getComputedStyle(card).visibility === 'visible') window.__firstShown = card.className;
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);`;
  await widget.send('Page.enable');
  const { identifier } = await widget.send('Page.addScriptToEvaluateOnNewDocument', { source: record });
  await widget.send('Page.reload');
  await waitFor(
    () =>
      widget.evaluate(`Array.isArray(window.__transitions) &&
        document.getElementById('widget').classList.contains('theme-dark') &&
        !document.body.classList.contains('settling')`),
    { what: 'the page loaded again with its theme' },
  );
  // Longer than any of the card's transitions.
  await sleep(500);
  assert.deepEqual(await widget.evaluate('window.__transitions'), [], 'nothing faded at start');
  assert.match(await widget.evaluate('window.__firstShown'), /theme-dark/, 'shown first in its theme');

  await applySettings({ widgetTheme: 'glass' }, (s) => s.widgetClass.includes('theme-glass'), 'glass');
  const faded = await waitFor(() =>
    widget.evaluate(`window.__transitions.includes('background-color') && window.__transitions`),
  );
  assert.ok(faded.includes('background-color'));
  await widget.send('Page.removeScriptToEvaluateOnNewDocument', { identifier });
});

test('the display switches apply live', async () => {
  let state = await applySettings(
    { showWeekday: false },
    (s) => s.bs === NEW_YEAR.bsWithoutWeekday,
    'no weekday',
  );
  assert.equal(state.bs, '१ बैशाख २०८३');

  state = await applySettings(
    { showWeekday: true, showTithiPill: false },
    (s) => s.bs === NEW_YEAR.bs,
    'weekday back',
  );
  assert.equal(state.pill, null, 'the pill is hidden even on a public holiday');

  state = await applySettings(
    { showTithiPill: true, showEnglishDate: false, showResizeGrip: false },
    (s) => s.pill !== null,
    'pill back',
  );
  assert.deepEqual(state.pill, NEW_YEAR.pill);
  assert.equal(state.ad, null);
  assert.equal(state.grip, false);

  state = await applySettings(
    { showEnglishDate: true, showResizeGrip: true },
    (s) => s.ad !== null && s.grip,
    'all on',
  );
  assert.equal(state.ad, NEW_YEAR.ad);
});

test('each theme matches its reference image; unknown themes get the base look', async (t) => {
  for (const theme of ['glass', 'dark', 'flat']) {
    await applySettings({ widgetTheme: theme }, (s) => s.widgetClass === `widget theme-${theme}`, theme);
    await sleep(400); // let the 200 ms colour transition finish
    await assertLooksLike(`widget-${theme}.png`, t);
  }

  let state = await applySettings(
    { widgetTheme: '' },
    (s) => s.widgetClass === 'widget theme-glass',
    'empty',
  );
  assert.equal(state.widgetClass, 'widget theme-glass');

  state = await applySettings(
    { widgetTheme: 'ocean' },
    (s) => s.widgetClass !== 'widget theme-glass',
    'unknown',
  );
  assert.equal(state.widgetClass, 'widget theme-ocean');
  await sleep(400);
  if (!UPDATE_REFERENCES) await assertLooksLike('widget-glass.png', t);

  await applySettings({ widgetTheme: 'glass' }, (s) => s.widgetClass === 'widget theme-glass', 'glass again');
});

// The date button's name as the accessibility tree gives it to a screen reader.
async function dateButtonName() {
  await widget.send('DOM.enable');
  await widget.send('Accessibility.enable');
  const { root } = await widget.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await widget.send('DOM.querySelector', {
    nodeId: root.nodeId,
    selector: '#open-calendar',
  });
  const { nodes } = await widget.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
  const button = nodes.find((node) => node.role?.value === 'button');
  return button?.name?.value ?? null;
}

test('the date button is announced with the date it shows and what it does', async () => {
  const cases = [
    { changes: {}, name: `${NEW_YEAR.bs} ${NEW_YEAR.ad} ${NEW_YEAR.pill.text} Open Nepali calendar` },
    {
      changes: { showEnglishDate: false },
      name: `${NEW_YEAR.bs} ${NEW_YEAR.pill.text} Open Nepali calendar`,
    },
    {
      changes: { showTithiPill: false, showWeekday: false },
      name: `${NEW_YEAR.bsWithoutWeekday} ${NEW_YEAR.ad} Open Nepali calendar`,
    },
  ];
  try {
    for (const { changes, name } of cases) {
      await saveSettings({ showEnglishDate: true, showTithiPill: true, showWeekday: true, ...changes });
      const heard = await waitFor(async () => ((await dateButtonName()) === name ? name : false), {
        what: `the name "${name}"`,
        timeout: 5000,
      }).catch(async () => dateButtonName());
      assert.equal(heard, name);
    }
  } finally {
    await saveSettings({ showEnglishDate: true, showTithiPill: true, showWeekday: true });
  }
  // The Nepali parts are marked as Nepali, for the screen reader's voice.
  assert.deepEqual(
    await widget.evaluate(`['nepali-date', 'widget-tithi'].map((id) => document.getElementById(id).lang)`),
    ['ne', 'ne'],
  );
});

test('each size preset has its own layout: compact one line, standard two, expanded larger type', async (t) => {
  const PRESETS = {
    compact: { size: [216, 56], lines: 1, ad: false },
    standard: { size: [254, 70], lines: 2, ad: true },
    expanded: { size: [300, 86], lines: 2, ad: true },
  };
  const look = () =>
    widget.evaluate(`(() => {
      const $ = (id) => document.getElementById(id);
      const shown = (node) => node.getClientRects().length > 0;
      const inside = (node) => {
        const r = node.getBoundingClientRect();
        const box = document.querySelector('.widget-date-content').getBoundingClientRect();
        return r.bottom <= box.bottom + 0.5 && r.top >= box.top - 0.5;
      };
      const parts = [$('nepali-date'), $('english-date'), $('widget-tithi')].filter((node) => shown(node) && inside(node));
      return {
        size: [...$('widget').classList].filter((name) => name.startsWith('size-')).join(' '),
        // Parts side by side share a line even where their heights differ.
        lines: parts
          .map((node) => node.getBoundingClientRect())
          .sort((a, b) => a.top - b.top)
          .reduce((lines, r) => (lines.length && r.top < lines[lines.length - 1] ? lines : [...lines, r.bottom]), []).length,
        ad: shown($('english-date')),
        bs: parseFloat(getComputedStyle($('nepali-date')).fontSize),
        pill: parseFloat(getComputedStyle($('widget-tithi')).fontSize),
        dateClipped: $('nepali-date').scrollWidth > $('nepali-date').clientWidth,
      };
    })()`);
  const seen = {};
  try {
    for (const [preset, want] of Object.entries(PRESETS)) {
      const [width, height] = want.size;
      const resized = await app.invoke('settings', 'set_widget_size', { width, height });
      assert.ok(resized.ok, resized.error);
      seen[preset] = await waitFor(
        async () => {
          const now = await look();
          return now.size === `size-${preset}` ? now : false;
        },
        { what: `the ${preset} layout` },
      );
      const what = `${preset} ${width} × ${height}`;
      assert.equal(seen[preset].lines, want.lines, `${what}: lines`);
      assert.equal(seen[preset].ad, want.ad, `${what}: AD date`);
      assert.equal(seen[preset].dateClipped, false, `${what}: the BS date is whole`);
      await sleep(400);
      if (preset !== 'standard') await assertLooksLike(`widget-${preset}.png`, t);
    }
    // Larger presets, larger type.
    assert.ok(
      seen.compact.bs < seen.standard.bs && seen.standard.bs < seen.expanded.bs,
      JSON.stringify(seen),
    );
    assert.ok(seen.standard.pill < seen.expanded.pill, JSON.stringify(seen));
  } finally {
    await app.invoke('settings', 'set_widget_size', { width: 254, height: 70 });
    await waitFor(async () => (await look()).size === 'size-standard', { what: 'the standard layout again' });
  }
});

test('a press that moves 5 px is a click and opens the calendar', async () => {
  assert.equal(await app.isViewable('calendar'), false);
  const start = await geometry();
  const press = await screenPoint('#nepali-date', 0.3);
  await pointer.moveTo(press);
  await pointer.down();
  await pointer.moveTo({ x: press.x + 5, y: press.y });
  await pointer.up();
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });
  assert.deepEqual(await geometry(), start, 'the widget did not move');

  await (await app.page('calendar')).evaluate('kelvora.window.hide()');
  await waitFor(async () => !(await app.isViewable('calendar')), { what: 'the calendar hidden again' });
});

test("on a tall widget a click near the card's top edge opens the calendar too", async () => {
  const set = await app.invoke('main', 'set_widget_size', { width: 450, height: 140 });
  assert.ok(set.ok, set.error);
  await waitFor(async () => (await geometry()).height === 140, { what: 'the tallest size' });
  const press = await screenPoint('#widget-surface', 0.3, 0.03);
  const lines = await screenPoint('.widget-date-content', 0.3, 0);
  assert.ok(press.y < lines.y, `the press (y ${press.y}) lies above the date lines (from y ${lines.y})`);
  await pointer.moveTo(press);
  await pointer.down();
  await pointer.up();
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });

  await (await app.page('calendar')).evaluate('kelvora.window.hide()');
  await waitFor(async () => !(await app.isViewable('calendar')), { what: 'the calendar hidden again' });
  assert.ok((await app.invoke('main', 'set_widget_size', { width: 254, height: 70 })).ok);
  await waitFor(async () => (await geometry()).height === 70, { what: 'the standard size' });
});

test('a press that moves 6 px drags the window, which snaps to the nearest corner on release', async () => {
  const area = await workArea();
  const start = await geometry();
  const press = await screenPoint('#nepali-date', 0.3);
  await pointer.moveTo(press);
  await pointer.down();
  await pointer.moveTo({ x: press.x + 6, y: press.y });
  await sleep(500); // the window manager takes the pointer over
  const drop = { x: area.left + Math.round(area.width / 4), y: area.top + Math.round(area.height / 4) };
  await pointer.glide({ x: press.x + 6, y: press.y }, drop);
  const moving = await waitFor(
    async () => {
      const now = await geometry();
      return now.x < start.x - 200 && now.y < start.y - 200 ? now : false;
    },
    { what: 'the window following the pointer' },
  );
  assert.equal(positionFile(), `${start.x},${start.y}`, 'nothing is stored while dragging');
  assert.ok(moving.x > area.left + EDGE_MARGIN, 'not snapped before the release');

  await pointer.up();
  const corner = { x: area.left + EDGE_MARGIN, y: area.top + EDGE_MARGIN };
  await waitFor(() => positionFile() === `${corner.x},${corner.y}`, { what: 'the top-left corner stored' });
  const end = await geometry();
  assert.deepEqual({ x: end.x, y: end.y }, corner);
});

test('with autoSnap off the widget stays where it was dropped', async () => {
  await applySettings(
    { autoSnap: false, widgetTheme: 'flat' },
    (s) => s.widgetClass.includes('theme-flat'),
    'autoSnap off',
  );
  const area = await workArea();
  const before = positionFile();
  const press = await screenPoint('#nepali-date', 0.3);
  await pointer.moveTo(press);
  await pointer.down();
  await pointer.moveTo({ x: press.x + 8, y: press.y + 2 });
  await sleep(500);
  const drop = { x: area.left + Math.round(area.width * 0.55), y: area.top + Math.round(area.height * 0.5) };
  await pointer.glide({ x: press.x + 8, y: press.y + 2 }, drop);
  const dropped = await waitFor(
    async () => {
      const now = await geometry();
      return now.x > area.left + 300 && now.y > area.top + 200 ? now : false;
    },
    { what: 'the window following the pointer' },
  );
  await pointer.up();
  await sleep(1500); // a snap, if one were sent, would have landed by now
  const end = await geometry();
  assert.deepEqual({ x: end.x, y: end.y }, { x: dropped.x, y: dropped.y }, 'left where dropped');
  assert.notEqual(positionFile(), before);
  assert.equal(positionFile(), `${end.x},${end.y}`, 'the dropped place is remembered');
  // What the next start does with it: the widget stays where it was dropped.
  assert.deepEqual(await app.invoke('main', 'restore_widget_position'), { ok: true, value: null });
  const restored = await geometry();
  assert.deepEqual({ x: restored.x, y: restored.y }, { x: end.x, y: end.y }, 'restored where dropped');
});

test('pressing on the gear and moving does not drag the widget', async () => {
  const start = await geometry();
  const gear = await screenPoint('#open-settings');
  await pointer.moveTo(gear);
  await pointer.down();
  await pointer.glide(gear, { x: gear.x - 120, y: gear.y + 60 });
  await pointer.up();
  await sleep(1000);
  assert.deepEqual(await geometry(), start);
});

test('the resize grip sends sizes within the limits and the host stores them as custom', async () => {
  for (const travel of [
    { dx: -100, dy: -100, width: 200, height: 54 },
    { dx: 300, dy: 300, width: 450, height: 140 },
  ]) {
    const set = await app.invoke('main', 'set_widget_size', { width: 254, height: 70 });
    assert.ok(set.ok, set.error);
    await waitFor(async () => (await geometry()).width === 254, { what: 'the standard size' });
    const grip = await screenPoint('#widget-resize-grip');
    await pointer.moveTo(grip);
    await pointer.down();
    await sleep(300); // the grip reads the window size before it follows the pointer
    await pointer.moveTo({ x: grip.x + travel.dx, y: grip.y + travel.dy });
    await sleep(300);
    await pointer.up();
    await waitFor(
      async () => {
        const stored = storedSettings();
        const size = await geometry();
        return (
          stored.widgetWidth === travel.width &&
          stored.widgetHeight === travel.height &&
          size.width === travel.width &&
          size.height === travel.height
        );
      },
      { what: `${travel.width} × ${travel.height}` },
    );
    assert.equal(storedSettings().widgetSizePreset, 'custom');
  }
});

test('a quick grip drag sends at most one size per frame, one at a time, and ends at the pointer', async () => {
  // From the largest size inwards, so the pointer stays on the screen wherever the widget is.
  const set = await app.invoke('main', 'set_widget_size', { width: 450, height: 140 });
  assert.ok(set.ok, set.error);
  await waitFor(async () => (await geometry()).width === 450, { what: 'the largest size' });
  // Every size call the page sends, with the animation frame it went out in
  // and the size calls still unanswered at that moment (read off the web
  // channel's messages: a call carries the bridge's call id, a reply names it).
  // Answers to size calls reach the page 150 ms late, as from a busy host.
  await widget.evaluate(`(() => {
    const transport = qt.webChannelTransport;
    const send = transport.send.bind(transport);
    const receive = transport.onmessage;
    const open = new Set();
    let frame = 0;
    const count = () => { frame++; requestAnimationFrame(count); };
    requestAnimationFrame(count);
    window.__sizeCalls = [];
    transport.send = (message) => {
      const data = JSON.parse(message);
      if (Array.isArray(data.args) && data.args[2] === 'set_widget_size') {
        window.__sizeCalls.push({ frame, open: open.size });
        open.add(data.args[1]);
      }
      send(message);
    };
    transport.onmessage = (message) => {
      const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
      if (data && Array.isArray(data.args) && open.has(data.args[0])) {
        setTimeout(() => {
          open.delete(data.args[0]);
          receive(message);
        }, 150);
        return;
      }
      receive(message);
    };
  })()`);
  const grip = await screenPoint('#widget-resize-grip');
  await pointer.moveTo(grip);
  await pointer.down();
  await sleep(300); // the grip reads the window size before it follows the pointer
  // 60 moves with no pause: far more than one per frame.
  const moves = [];
  for (let i = 1; i <= 60; i++) moves.push('mousemove', String(grip.x - i * 3), String(grip.y - i));
  await x('xdotool', ...moves);
  await sleep(300);
  await pointer.up();
  await waitFor(
    async () => {
      const stored = storedSettings();
      const size = await geometry();
      return (
        stored.widgetWidth === 450 - 180 &&
        stored.widgetHeight === 140 - 60 &&
        size.width === 270 &&
        size.height === 80
      );
    },
    { what: 'the widget at the pointer, 270 × 80' },
  );
  const calls = await widget.evaluate('window.__sizeCalls');
  assert.ok(calls.length > 0, 'sizes were sent');
  assert.deepEqual(
    calls.filter((call, i) => i > 0 && call.frame === calls[i - 1].frame),
    [],
    'two sizes in one frame',
  );
  assert.deepEqual(
    calls.filter((call) => call.open > 0),
    [],
    'a size sent while another was unanswered',
  );
});

// --- other days, each with its own clock --------------------------------------

test('other days show their dates and pills', async () => {
  const days = [
    {
      what: 'a Monday with only a tithi',
      tz: KATHMANDU,
      clock: kathmandu(2026, 12, 14, 10, 0),
      bs: 'सोमबार, २८ मंसिर २०८३',
      ad: 'Dec 14, 2026',
      pill: { text: 'पञ्चमी', className: 'widget-tithi-pill', title: 'तिथि: पञ्चमी' },
    },
    {
      what: 'a Sunday of 2083 with its festival',
      tz: KATHMANDU,
      clock: kathmandu(2026, 12, 13, 10, 0),
      bs: 'आइतबार, २७ मंसिर २०८३',
      ad: 'Dec 13, 2026',
      pill: {
        text: 'सार्वजनिक बिदा',
        className: 'widget-tithi-pill is-festival',
        title: 'चाडपर्व: सार्वजनिक बिदा',
      },
    },
    {
      // 23:50 on 13 April in New York is already 14 April in UTC and in Nepal.
      what: 'late evening in New York',
      tz: 'America/New_York',
      clock: Date.UTC(2026, 3, 14, 3, 50),
      bs: 'सोमबार, ३० चैत्र २०८२',
      ad: 'Apr 13, 2026',
    },
  ];
  for (const day of days) {
    const other = await startAt(day.tz, day.clock);
    try {
      const page = await other.page('main');
      const state = await waitFor(
        async () => {
          const now = await readWidget(page);
          return now.bs !== 'नेपाली मिति' ? now : false;
        },
        { what: day.what },
      );
      assert.equal(state.bs, day.bs, day.what);
      assert.equal(state.ad, day.ad, day.what);
      if (day.pill) assert.deepEqual(state.pill, day.pill, day.what);
    } finally {
      await other.stop();
    }
  }
});

test('the date turns over at midnight without any input', async () => {
  const night = await startAt(KATHMANDU, kathmandu(2026, 4, 13, 23, 59, 50));
  try {
    const page = await night.page('main');
    const before = await readWidget(page);
    assert.equal(before.bs, 'सोमबार, ३० चैत्र २०८२');
    const turned = await waitFor(
      async () => {
        const now = await page.evaluate(`({ bs: document.getElementById('nepali-date').textContent,
        seconds: (() => { const d = new Date(); return d.getDate() === 14 ? d.getMinutes() * 60 + d.getSeconds() : -1; })() })`);
        return now.bs === NEW_YEAR.bs ? now : false;
      },
      { timeout: 45000, interval: 200, what: 'the new day' },
    );
    assert.ok(turned.seconds >= 0 && turned.seconds <= 15, `new date seen at 00:00:${turned.seconds}`);
  } finally {
    await night.stop();
  }
});
