// The person's language and look, chosen in the settings window with real
// clicks and read back from every window: the widget's and calendar's text and
// accessibility tree, the tray item's icon and tooltip over the StatusNotifier
// protocol, the windows' rendered colours with the desktop's light or dark
// from a desktop portal, the text size, and Nepal's date on a computer in New
// York. Everything kept across a restart.
//
// The program, its tray host and the portal share a D-Bus session bus of
// their own, so the portal's dark desktop reaches no other suite's program.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { sleep, startApp, waitFor, x } from './harness.mjs';
import { decodePng } from './png.mjs';
import { startTrayHost } from './tray_host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// 20:00 on Tuesday 2026-12-15 in New York is 06:45 on Wednesday the 16th in
// Kathmandu: Mangsir 29 here, already Poush 1, 2083 in Nepal.
const NEW_YORK = 'America/New_York';
const CLOCK = Date.UTC(2026, 11, 16, 1, 0);
const DRAWN_SIZES = [16, 22, 24, 32, 48, 64];
const DEVANAGARI = /[\u0900-\u097F]/;

let bus;
let portal;
let tray;
let app;
let configDir;

// --- the desktop: a bus, a portal, a notification area ----------------------------

function lines(child) {
  const queue = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (waiting.length) waiting.shift()(line);
    else queue.push(line);
  });
  return () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((done) => waiting.push(done)));
}

async function startBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const address = (await lines(child)()).trim();
  return { child, address };
}

// The portal's color-scheme: 0 no preference, 1 dark, 2 light.
async function startPortal(scheme, ...options) {
  const child = spawn(PYTHON, [join(here, 'fake_portal.py'), String(scheme), ...options], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((done) => child.once('exit', done));
  const next = lines(child);
  assert.equal(await next(), 'ready');
  return {
    async set(value) {
      child.stdin.write(`${value}\n`);
      assert.equal(await next(), 'ok');
    },
    // Resolves once the process has gone, and the bus name with it.
    stop() {
      child.stdin.end();
      child.kill();
      return exited;
    },
  };
}

before(async () => {
  bus = await startBus();
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  portal = await startPortal(1);
  tray = await startTrayHost();
  // Kept across the restart of the last test.
  configDir = mkdtempSync(join(tmpdir(), 'kelvora-e2e-look-'));
  app = await startApp({ tz: NEW_YORK, clock: CLOCK, configDir });
  for (const label of ['main', 'calendar', 'settings']) {
    const page = await app.page(label);
    await waitFor(() => page.evaluate('document.fonts.ready.then(() => true)'), { what: `${label} fonts` });
  }
  const shown = await app.invoke('main', 'show_settings_window', { page: 'look' });
  assert.equal(shown.ok, true, shown.error);
  await waitFor(() => app.isViewable('settings'), { what: 'the settings window' });
  const settings = await app.page('settings');
  await waitFor(() => settings.evaluate(`!document.querySelector('input[name="language"]').disabled`), {
    what: 'the stored preferences in the settings window',
  });
});

after(async () => {
  await app?.stop();
  await tray?.stop();
  await portal?.stop();
  bus?.child.kill();
  if (configDir) rmSync(configDir, { recursive: true, force: true });
});

// --- reading the windows ----------------------------------------------------------

// A real pointer click on the element `expression` finds in the window `label`.
async function pointerClick(label, expression) {
  const page = await app.page(label);
  const box = await page.evaluate(`(() => {
    const element = ${expression};
    element.scrollIntoView({ block: 'center' });
    const r = element.getBoundingClientRect();
    return { x: (r.left + r.width / 2) * devicePixelRatio, y: (r.top + r.height / 2) * devicePixelRatio };
  })()`);
  const id = await app.windowId(label, { visibleOnly: true });
  await x('xdotool', 'windowactivate', '--sync', id);
  const info = await x('xwininfo', '-id', id);
  const corner = (axis) => Number(new RegExp(`Absolute upper-left ${axis}:\\s+(-?\\d+)`).exec(info)[1]);
  await x(
    'xdotool',
    'mousemove',
    '--sync',
    String(corner('X') + Math.round(box.x)),
    String(corner('Y') + Math.round(box.y)),
  );
  await sleep(80);
  await x('xdotool', 'click', '1');
}

const choice = (field, value) =>
  `document.querySelector('input[name="${field}"][value="${value}"]').parentElement`;

// Chooses `value` for `field` in the Language & Look pane and waits for the file.
async function choose(field, value, stored = value) {
  await pointerClick('settings', choice(field, value));
  await waitFor(() => JSON.parse(app.readFile('app-settings.json') ?? '{}')[field] === stored, {
    what: `${field} ${value} stored`,
  });
}

async function widgetText() {
  const main = await app.page('main');
  return main.evaluate(`(() => {
    const $ = (id) => document.getElementById(id);
    return {
      bs: $('nepali-date').textContent,
      lang: $('nepali-date').lang,
      ad: $('english-date').textContent,
      zone: $('widget-zone').hidden ? null : $('widget-zone').textContent,
    };
  })()`);
}

async function calendarText() {
  const calendar = await app.page('calendar');
  return calendar.evaluate(`(() => {
    const $ = (id) => document.getElementById(id);
    const today = document.querySelector('#calendar-grid .calendar-day.today');
    return {
      title: $('month-title').textContent,
      titleLang: $('month-title').lang,
      weekdays: [...document.querySelectorAll('#calendar-grid .weekday')].map((h) => h.textContent),
      today: today ? Number(today.dataset.day) : null,
      todayLabel: today ? today.getAttribute('aria-label') : null,
      footer: $('today-text').textContent,
      grid: $('calendar-grid').textContent,
      inspector: $('day-inspector').textContent,
      highlights: $('monthly-holiday-chips').textContent,
    };
  })()`);
}

async function axNames(label, role) {
  const page = await app.page(label);
  await page.send('Accessibility.enable');
  const { nodes } = await page.send('Accessibility.getFullAXTree');
  return nodes.filter((n) => !n.ignored && n.role?.value === role).map((n) => n.name?.value ?? '');
}

async function trayItem() {
  const service = await tray.itemOf(app.pid);
  const item = await tray.request('item', { service });
  return {
    tooltip: item.ToolTip.title,
    sizes: item.IconPixmap.map(([w]) => w),
    // One digest for the whole set of images.
    picture: item.IconPixmap.map(([w, h, , digest]) => `${w}x${h}:${digest}`).join(' '),
  };
}

// One image of the tray icon as the notification area gets it.
async function trayImage(size) {
  const service = await tray.itemOf(app.pid);
  const { width, height, rgba } = await tray.request('icon', { service, size });
  return { width, height, rgba: Buffer.from(rgba, 'base64') };
}

// The shares of the image's pixels that are the card's crimson and the
// digits' white (antialiased edges are neither).
function inkShares({ rgba }) {
  let card = 0;
  let digits = 0;
  const pixels = rgba.length / 4;
  for (let i = 0; i < rgba.length; i += 4) {
    const [r, g, b, a] = rgba.subarray(i, i + 4);
    if (a < 200) continue;
    if (r > 150 && g < 60 && b < 60) card++;
    else if (r > 215 && g > 215 && b > 215) digits++;
  }
  return { card: card / pixels, digits: digits / pixels };
}

// Every drawn size shows a card with digits on it, and the pictures are kept
// in the temporary folder for a person to look at.
async function expectDrawnDay(name) {
  for (const size of DRAWN_SIZES) {
    const image = await trayImage(size);
    assert.deepEqual([image.width, image.height], [size, size]);
    const { card, digits } = inkShares(image);
    assert.ok(card > 0.3, `${name} ${size} px: the card covers ${card}`);
    assert.ok(digits > 0.06 && digits < 0.5, `${name} ${size} px: the digits cover ${digits}`);
    const raw = join(tmpdir(), `kelvora-tray-${name}-${size}.rgba`);
    writeFileSync(raw, image.rgba);
    await x(
      'convert',
      '-size',
      `${size}x${size}`,
      '-depth',
      '8',
      `rgba:${raw}`,
      raw.replace(/rgba$/, 'png'),
    ).catch(() => {});
  }
}

async function trayShows(check, what, timeout = 20000) {
  let last;
  await waitFor(
    async () => {
      last = await trayItem();
      return check(last);
    },
    { what: `the tray to show ${what}`, timeout, interval: 250 },
  ).catch((error) => {
    throw new Error(`${error.message}; last: ${JSON.stringify(last)}`);
  });
  return last;
}

// The relative luminance of a CSS colour.
function luminance(css) {
  const [r, g, b] = css
    .match(/[\d.]+/g)
    .slice(0, 3)
    .map(Number);
  const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

// The scheme a window shows: its root's mark, its body's colour, and the mean
// luminance of what the engine actually rendered.
async function rendered(label) {
  const page = await app.page(label);
  const body = await page.evaluate(`(() => {
    const style = getComputedStyle(document.body);
    return { scheme: document.documentElement.dataset.scheme, background: style.backgroundColor, color: style.color };
  })()`);
  const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
  const png = decodePng(Buffer.from(data, 'base64'));
  let sum = 0;
  let count = 0;
  for (let i = 0; i < png.rgba.length; i += 4 * 97) {
    sum += luminance(`${png.rgba[i]},${png.rgba[i + 1]},${png.rgba[i + 2]}`);
    count++;
  }
  return { ...body, picture: sum / count };
}

async function showsScheme(scheme) {
  for (const label of ['calendar', 'settings']) {
    let last;
    await waitFor(
      async () => {
        last = await rendered(label);
        return last.scheme === scheme;
      },
      { what: `${label} ${scheme}` },
    ).catch((error) => {
      throw new Error(`${error.message}; last: ${JSON.stringify(last)}`);
    });
    if (scheme === 'dark') {
      assert.ok(luminance(last.background) < 0.05, `${label} background ${last.background}`);
      assert.ok(luminance(last.color) > 0.6, `${label} text ${last.color}`);
      assert.ok(last.picture < 0.3, `${label} rendered mean luminance ${last.picture}`);
    } else {
      assert.ok(luminance(last.background) > 0.85, `${label} background ${last.background}`);
      assert.ok(luminance(last.color) < 0.05, `${label} text ${last.color}`);
      assert.ok(last.picture > 0.6, `${label} rendered mean luminance ${last.picture}`);
    }
  }
}

async function showCalendar() {
  const shown = await app.invoke('main', 'show_calendar_window');
  assert.equal(shown.ok, true, shown.error);
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });
}

// --- the tests ----------------------------------------------------------------------

test('language: the widget, calendar, accessibility tree and tray speak English, then Nepali again', async () => {
  await showCalendar();
  // Nepali by default: the computer's date, Mangsir 29.
  await waitFor(async () => (await widgetText()).bs === 'मंगलबार, २९ मंसिर २०८३', {
    what: 'the Nepali widget',
  });
  const nepali = await trayShows((t) => t.tooltip.startsWith('मंगलबार, २९ मंसिर २०८३\n'), 'the Nepali date');
  assert.deepEqual(nepali.sizes, DRAWN_SIZES);
  assert.match(nepali.tooltip, /\nTuesday, Dec 15, 2026(\n|$)/);
  await expectDrawnDay('ne-29');

  // Personal days of every kind on the day, titled in Latin letters: how each
  // repeats is said in the chosen language too.
  const lunar = await (
    await app.page('calendar')
  ).evaluate(`KelvoraPersonal.lunarDayOf(TovrinDate, 2083, 7, 29)`);
  assert.ok(lunar, 'the lunar day of Mangsir 29');
  const own = (id, repeat) => ({ id, title: `Own ${id}`, note: '', repeat, dayOff: false, remind: null });
  const saved = await app.invoke('calendar', 'save_personal_events', {
    events: [
      own('once', { kind: 'once', year: 2083, month: 8, day: 29 }),
      own('bs', { kind: 'bs', month: 8, day: 29 }),
      own('ad', { kind: 'ad', month: 12, day: 15 }),
      own('tithi', { kind: 'tithi', ...lunar, at: 'aparahna' }),
    ],
  });
  assert.equal(saved.ok, true, saved.error);

  await choose('language', 'en');
  await waitFor(async () => (await widgetText()).bs === 'Tuesday, 29 Mangsir 2083', {
    what: 'the English widget',
  });
  assert.equal((await widgetText()).lang, 'en');

  await waitFor(async () => (await calendarText()).title === 'Mangsir 2083', {
    what: 'the English calendar',
  });
  const calendar = await calendarText();
  assert.equal(calendar.titleLang, 'en');
  assert.deepEqual(calendar.weekdays, ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat']);
  assert.equal(calendar.today, 29);
  assert.match(calendar.footer, /^Today: 29 Mangsir 2083 \([A-Z]/);
  // Not a Devanagari letter or digit left in the grid, the day's details or the month's list.
  for (const part of ['grid', 'inspector', 'highlights', 'footer']) {
    assert.doesNotMatch(calendar[part], DEVANAGARI, `${part}: ${calendar[part]}`);
  }
  for (const kind of ['once', 'bs', 'ad', 'tithi'])
    assert.match(calendar.inspector, new RegExp(`Own ${kind}`));
  assert.match(calendar.inspector, /Every year on Dec 15/);
  const cells = await axNames('calendar', 'gridcell');
  assert.ok(
    cells.some((name) => name.startsWith('29 Mangsir 2083, Tuesday, Tuesday, Dec 15, 2026')),
    cells.join(' | '),
  );

  const english = await trayShows(
    (t) => t.tooltip.startsWith('Tuesday, 29 Mangsir 2083\n'),
    'the English date',
  );
  assert.deepEqual(english.sizes, DRAWN_SIZES);
  assert.notEqual(english.picture, nepali.picture, 'Latin digits are another picture than Devanagari ones');
  await expectDrawnDay('en-29');
  assert.doesNotMatch(english.tooltip, DEVANAGARI);

  await choose('language', 'ne');
  await waitFor(async () => (await widgetText()).bs === 'मंगलबार, २९ मंसिर २०८३', {
    what: 'the widget in Nepali again',
  });
  await waitFor(async () => (await calendarText()).title === 'मंसिर २०८३', {
    what: 'the calendar in Nepali again',
  });
  const again = await trayShows(
    (t) => t.tooltip.startsWith('मंगलबार, २९ मंसिर २०८३\n'),
    'the Nepali date again',
  );
  assert.equal(again.picture, nepali.picture);
  const cleared = await app.invoke('calendar', 'save_personal_events', { events: [] });
  assert.equal(cleared.ok, true, cleared.error);
});

test("Nepal's today: a computer in New York at 20:00 shows Poush 1 and says so", async () => {
  const local = await trayShows((t) => t.tooltip.startsWith('मंगलबार, २९ मंसिर'), "the computer's date");
  await choose('todayIn', 'nepal');
  await waitFor(async () => (await widgetText()).bs === 'बुधबार, १ पुष २०८३', {
    what: "the widget on Nepal's date",
  });
  const widget = await widgetText();
  assert.equal(widget.ad, 'Dec 16, 2026');
  assert.equal(widget.zone, 'नेपालमा');

  await waitFor(async () => (await calendarText()).title === 'पुष २०८३', {
    what: "the calendar on Nepal's month",
  });
  const calendar = await calendarText();
  assert.equal(calendar.today, 1);
  assert.match(calendar.footer, /^आज \(नेपालमा\): १ पुष २०८३/);

  const nepal = await trayShows((t) => t.tooltip.startsWith('बुधबार, १ पुष २०८३\n'), "Nepal's date");
  assert.match(nepal.tooltip, /\nWednesday, Dec 16, 2026\n/);
  assert.match(nepal.tooltip, /नेपालको आजको मिति/);
  assert.notEqual(nepal.picture, local.picture, 'the icon shows the other day');

  await choose('todayIn', 'local');
  await waitFor(async () => (await widgetText()).bs === 'मंगलबार, २९ मंसिर २०८३', {
    what: "the computer's date again",
  });
  assert.equal((await widgetText()).zone, null);
  const back = await trayShows((t) => t.tooltip.startsWith('मंगलबार, २९ मंसिर'), "the computer's date again");
  assert.equal(back.picture, local.picture);
});

test("the tray's date switched off shows the program's icon and name, and on again the day", async () => {
  const day = await trayShows((t) => t.tooltip !== 'Kelvora', 'the date');
  await pointerClick('settings', `document.getElementById('setting-tray-date')`);
  const plain = await trayShows((t) => t.tooltip === 'Kelvora', "the program's name");
  assert.notEqual(plain.picture, day.picture);
  assert.equal(JSON.parse(app.readFile('app-settings.json')).trayShowsDate, false);
  await pointerClick('settings', `document.getElementById('setting-tray-date')`);
  const back = await trayShows((t) => t.tooltip === day.tooltip, 'the date again');
  assert.equal(back.picture, day.picture);
});

test('on a dark desktop the calendar and settings load in their look: nothing fades or slides into it', async () => {
  await showCalendar();
  // The system pane, whose switches would slide.
  const shown = await app.invoke('main', 'show_settings_window', { page: 'system' });
  assert.equal(shown.ok, true, shown.error);
  await showsScheme('dark');
  const record = `window.__transitions = [];
    addEventListener('transitionrun', (event) =>
      window.__transitions.push((event.target.id || event.target.className) + (event.pseudoElement || '') + ' ' + event.propertyName), true);`;
  for (const label of ['calendar', 'settings']) {
    const page = await app.page(label);
    await page.send('Page.enable');
    const { identifier } = await page.send('Page.addScriptToEvaluateOnNewDocument', { source: record });
    await page.send('Page.reload');
    await waitFor(
      () =>
        page.evaluate(`Array.isArray(window.__transitions) && document.readyState === 'complete' &&
          document.documentElement.dataset.scheme === 'dark' && !document.body.classList.contains('settling')`),
      { what: `${label} loaded again` },
    );
    // Longer than any of the pages' transitions.
    await sleep(500);
    assert.deepEqual(await page.evaluate('window.__transitions'), [], label);
    await page.send('Page.removeScriptToEvaluateOnNewDocument', { identifier });
  }
  await showsScheme('dark');
  // The pane the other tests choose in.
  const back = await app.invoke('main', 'show_settings_window', { page: 'look' });
  assert.equal(back.ok, true, back.error);
  await waitFor(
    () =>
      app
        .page('settings')
        .then((page) => page.evaluate(`!!document.querySelector('input[name="language"]')?.offsetParent`)),
    {
      what: 'the Language & Look pane',
    },
  );
});

test('light and dark: the desktop portal decides for "system", live; a choice overrides it; the widget keeps its theme', async () => {
  const main = await app.page('main');
  const widgetLook = () =>
    main.evaluate(
      `(() => { const s = getComputedStyle(document.getElementById('widget-surface')); return s.backgroundColor + ' ' + s.color; })()`,
    );
  const widgetBefore = await widgetLook();
  // The settings window's samples of the widget's themes picture the widget,
  // whose themes do not follow the window's look: Dark Slate stays dark.
  const themeSamples = () =>
    app.page('settings').then((page) =>
      page.evaluate(`[...document.querySelectorAll('.theme-box')].map((box) => {
        const s = getComputedStyle(box.querySelector('.theme-sample'));
        return box.dataset.theme + ' ' + s.backgroundImage + ' ' + s.backgroundColor;
      })`),
    );

  // The portal started with "prefers dark".
  await showsScheme('dark');
  const samplesInDark = await themeSamples();
  await portal.set(2);
  await showsScheme('light');
  assert.deepEqual(samplesInDark, await themeSamples(), 'the theme samples in the dark and the light look');
  assert.match(
    samplesInDark.find((sample) => sample.startsWith('dark ')),
    /rgb\(30, 41, 59\), rgb\(15, 23, 42\)/,
  );
  await portal.set(1);
  await showsScheme('dark');

  await choose('colorScheme', 'light');
  await showsScheme('light');
  await choose('colorScheme', 'dark');
  await portal.set(2);
  await showsScheme('dark');
  await choose('colorScheme', 'system');
  await showsScheme('light');
  // No preference at all reads as light.
  await portal.set(1);
  await showsScheme('dark');
  await portal.set(0);
  await showsScheme('light');
  assert.equal(await widgetLook(), widgetBefore);
});

test('text size: the calendar and settings windows grow their text at every step, fit their screen, and keep their layout', async () => {
  const screens = {};
  const base = {};
  for (const label of ['calendar', 'settings']) {
    const page = await app.page(label);
    base[label] = await page.evaluate('devicePixelRatio');
  }
  for (const [value, scale] of [
    ['1.15', 1.15],
    ['1.3', 1.3],
    ['1.5', 1.5],
    ['1', 1],
  ]) {
    await choose('textScale', value, scale);
    for (const label of ['calendar', 'settings']) {
      const page = await app.page(label);
      await waitFor(
        async () => Math.abs((await page.evaluate('devicePixelRatio')) - base[label] * scale) < 0.01,
        {
          what: `${label} at ${scale}`,
        },
      );
      const layout = await page.evaluate(`(() => {
        const root = document.scrollingElement;
        const overflowing = [...document.querySelectorAll('button, .calendar-day, .card, h1, .nav-item')]
          .filter((e) => e.getClientRects().length > 0)
          .filter((e) => { const r = e.getBoundingClientRect(); return r.left < -1 || r.right > innerWidth + 1; })
          .map((e) => e.id || e.className);
        return {
          sideways: Math.max(root.scrollWidth, document.body.scrollWidth) - innerWidth,
          overflowing,
          window: { x: screenX, y: screenY, width: outerWidth, height: outerHeight },
          screen: { width: screen.width * devicePixelRatio / ${base[label]}, height: screen.height * devicePixelRatio / ${base[label]} },
        };
      })()`);
      assert.ok(layout.sideways <= 1, `${label} at ${scale} scrolls sideways by ${layout.sideways}px`);
      assert.deepEqual(layout.overflowing, [], `${label} at ${scale}`);
      const geometry = await app.geometry(label);
      screens[`${label} ${scale}`] = geometry;
      if (scale === 1.5) {
        const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
        // For a person to look at: each window at the largest text size.
        writeFileSync(join(tmpdir(), `kelvora-look-${label}-1.5.png`), Buffer.from(data, 'base64'));
      }
    }
    // The widget keeps its size whatever the text size.
    const main = await app.page('main');
    assert.equal(await main.evaluate('devicePixelRatio'), base.calendar);
  }
  // The windows keep their size and place: only what is inside them grows.
  for (const label of ['calendar', 'settings']) {
    assert.deepEqual(screens[`${label} 1.5`], screens[`${label} 1`], label);
  }
  const root = await x('xwininfo', '-root');
  const screen = {
    width: Number(/Width: (\d+)/.exec(root)[1]),
    height: Number(/Height: (\d+)/.exec(root)[1]),
  };
  for (const [what, g] of Object.entries(screens)) {
    assert.ok(
      g.x >= 0 && g.y >= 0 && g.x + g.width <= screen.width && g.y + g.height <= screen.height,
      `${what}: ${JSON.stringify(g)}`,
    );
  }
});

test('every choice is kept across a restart', async () => {
  await choose('language', 'en');
  await choose('todayIn', 'nepal');
  await choose('colorScheme', 'dark');
  await choose('textScale', '1.3', 1.3);
  await pointerClick('settings', `document.getElementById('setting-tray-date')`);
  await waitFor(() => JSON.parse(app.readFile('app-settings.json')).trayShowsDate === false, {
    what: 'the tray switch stored',
  });
  await app.stop();

  app = await startApp({ tz: NEW_YORK, clock: CLOCK, configDir });
  await waitFor(async () => (await widgetText()).bs === 'Wednesday, 1 Poush 2083', {
    what: 'the widget as chosen',
  });
  assert.equal((await widgetText()).zone, 'in Nepal');
  await waitFor(async () => (await calendarText()).title === 'Poush 2083', {
    what: 'the calendar as chosen',
  });
  await showCalendar();
  const shown = await app.invoke('main', 'show_settings_window', { page: 'look' });
  assert.equal(shown.ok, true, shown.error);
  await showsScheme('dark');
  const calendar = await app.page('calendar');
  const main = await app.page('main');
  assert.ok(
    Math.abs(
      (await calendar.evaluate('devicePixelRatio')) - 1.3 * (await main.evaluate('devicePixelRatio')),
    ) < 0.01,
  );
  await trayShows((t) => t.tooltip === 'Kelvora', "the program's name");
  const settings = await app.page('settings');
  assert.deepEqual(
    await settings.evaluate(
      `[...document.querySelectorAll('#pane-look input:checked')].map((i) => i.name + '=' + i.value)`,
    ),
    ['language=en', 'colorScheme=dark', 'textScale=1.3', 'todayIn=nepal'],
  );
});

test('the tray, the widget and the calendar turn to the next day at midnight', async () => {
  await app.stop();
  // 23:59:30 on 2026-12-15 in New York; the clock runs on.
  const fresh = mkdtempSync(join(tmpdir(), 'kelvora-e2e-look-'));
  app = await startApp({ tz: NEW_YORK, clock: Date.UTC(2026, 11, 16, 4, 59, 30), configDir: fresh });
  try {
    await trayShows((t) => t.tooltip.startsWith('मंगलबार, २९ मंसिर २०८३\n'), 'the last minutes of Mangsir 29');
    const before = await trayItem();
    const turned = await trayShows(
      (t) => t.tooltip.startsWith('बुधबार, १ पुष २०८३\nWednesday, Dec 16, 2026'),
      'Poush 1 after midnight',
      // The page looks at the date every 15 s; midnight is 30 s away.
      120000,
    );
    assert.notEqual(turned.picture, before.picture);
    await waitFor(async () => (await widgetText()).bs === 'बुधबार, १ पुष २०८३', {
      what: 'the widget on Poush 1',
    });
    await expectDrawnDay('ne-1');
  } finally {
    await app.stop();
    rmSync(fresh, { recursive: true, force: true });
  }
});

test('a portal of the first version, without ReadOne, is asked with Read', async () => {
  await portal.stop();
  portal = await startPortal(1, '--no-read-one');
  const fresh = mkdtempSync(join(tmpdir(), 'kelvora-e2e-look-'));
  app = await startApp({ tz: NEW_YORK, clock: CLOCK, configDir: fresh });
  try {
    await showCalendar();
    const shown = await app.invoke('main', 'show_settings_window', { page: 'look' });
    assert.equal(shown.ok, true, shown.error);
    await showsScheme('dark');
    await portal.set(2);
    await showsScheme('light');
  } finally {
    await app.stop();
    rmSync(fresh, { recursive: true, force: true });
  }
});
