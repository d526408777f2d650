// The settings window of the real program, driven over DevTools: the first pane
// from the address, "navigate-to-page", every switch saving the whole record,
// the size presets and themes acting on the real widget, a failed save, the
// about.html redirect, the portfolio button and the look of three panes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { APP_ID, clickElement, sleep, startApp, waitFor } from './harness.mjs';
import { fakeOpener } from './opener.mjs';
import { decodePng, differingShare } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const REFERENCE_DIR = join(here, 'reference');
const UPDATE_REFERENCES = process.env.KELVORA_UPDATE_REFERENCES === '1';
// The build setting the program was configured with; CTest passes it on.
const PORTFOLIO_URL = process.env.KELVORA_PORTFOLIO_URL || 'https://kelvora.github.io/';

// Every field differs from its default where it can, so a save that fell back to
// start values (or lost closeToTray, which has no control) shows in the file.
const STORED = {
  autostart: false,
  alwaysOnTop: true,
  autoSnap: false,
  closeToTray: false,
  widgetSizePreset: 'standard',
  widgetWidth: 254,
  widgetHeight: 70,
  widgetTheme: 'glass',
  showResizeGrip: false,
  showTithiPill: true,
  showEnglishDate: false,
  showWeekday: true,
  highlightHolidays: false,
  showGridTithi: true,
  showHighlightsRibbon: false,
  // Light, English and at 100 %, as the reference images were taken.
  language: 'en',
  colorScheme: 'light',
  textScale: 1,
  trayShowsDate: false,
  todayIn: 'nepal',
  remindHolidayEve: true,
  holidayEveTime: '19:45',
};

const SWITCHES = [
  { pane: 'system', id: 'setting-autostart', field: 'autostart', label: 'Startup preference' },
  { pane: 'system', id: 'setting-always-on-top', field: 'alwaysOnTop', label: 'Window pinning' },
  { pane: 'system', id: 'setting-auto-snap', field: 'autoSnap', label: 'Auto-snap' },
  { pane: 'widget', id: 'setting-resize-grip', field: 'showResizeGrip', label: 'Resize handle' },
  { pane: 'widget', id: 'setting-show-tithi', field: 'showTithiPill', label: 'Tithi pill display' },
  { pane: 'widget', id: 'setting-show-english', field: 'showEnglishDate', label: 'English date display' },
  { pane: 'widget', id: 'setting-show-weekday', field: 'showWeekday', label: 'Weekday display' },
  {
    pane: 'calendar',
    id: 'setting-highlight-holidays',
    field: 'highlightHolidays',
    label: 'Holiday highlighting',
  },
  { pane: 'calendar', id: 'setting-grid-tithi', field: 'showGridTithi', label: 'Grid Tithi display' },
  {
    pane: 'calendar',
    id: 'setting-highlights-ribbon',
    field: 'showHighlightsRibbon',
    label: 'Highlights ribbon',
  },
  { pane: 'look', id: 'setting-tray-date', field: 'trayShowsDate', label: "Tray's date" },
  {
    pane: 'reminders',
    id: 'setting-remind-holiday-eve',
    field: 'remindHolidayEve',
    label: 'Holiday reminder',
  },
];

const LABELS = ['main', 'calendar', 'settings'];

let app;
let page;
let opener;

// --- helpers -------------------------------------------------------------------

function storedRecord() {
  const text = app.readFile('app-settings.json');
  if (text === null) return null;
  // The file's version is no field of the record the pages see.
  const { version, ...record } = JSON.parse(text);
  return record;
}

async function paneState() {
  return page.evaluate(`(() => {
    const shown = [...document.querySelectorAll('.content-pane')].filter((pane) => !pane.hidden);
    return {
      panes: shown.map((pane) => pane.id),
      active: [...document.querySelectorAll('.content-pane.active')].map((pane) => pane.id),
      nav: [...document.querySelectorAll('.nav-item.active')].map((button) => button.dataset.page),
      scrollTop: document.getElementById('settings-main').scrollTop,
      title: document.title,
    };
  })()`);
}

function expectPane(state, name, what) {
  assert.deepEqual(
    { panes: state.panes, active: state.active, nav: state.nav },
    { panes: [`pane-${name}`], active: [`pane-${name}`], nav: [name] },
    what,
  );
}

// Loads an address in the settings window and waits for the new document.
async function load(address) {
  await page.evaluate('window.previousDocument = true');
  await page.evaluate(`location.replace(${JSON.stringify(address)})`);
  await waitFor(() => page.evaluate('!window.previousDocument && document.readyState === "complete"'), {
    what: `the settings page at ${address}`,
  });
  await waitFor(() => page.evaluate('!document.querySelector(".switch input:disabled")'), {
    what: 'the stored preferences to reach the page',
  });
}

// A real pointer click in the middle of an element, scrolled into view first.
const click = (selector) => clickElement(page, selector);

function toast() {
  return page.evaluate(`(() => {
    const t = document.getElementById('save-toast');
    return { text: t.textContent, visible: t.classList.contains('visible') };
  })()`);
}

async function expectToast(text) {
  await waitFor(
    async () => {
      const t = await toast();
      return t.visible && t.text === text;
    },
    { what: `the toast "${text}"` },
  );
}

// Each page records every "settings-changed" payload it receives from here on.
async function recordEvents() {
  for (const label of LABELS) {
    const session = await app.page(label);
    await session.evaluate(`window.seenSettings ??= [],
      window.seenSettingsListener ??= kelvora.listen('settings-changed', (event) => window.seenSettings.push(event.payload)),
      window.seenSettingsListener.then(() => true)`);
  }
}

async function eventsSeen() {
  const seen = {};
  for (const label of LABELS) seen[label] = await (await app.page(label)).evaluate('window.seenSettings');
  return seen;
}

async function showSettings(name) {
  const result = await app.invoke('main', 'show_settings_window', { page: name });
  assert.deepEqual(result, { ok: true, value: null });
  await waitFor(() => app.isViewable('settings'), { what: 'the settings window to show' });
}

// Every file under the program's folder with its content, to show nothing moved.
function snapshot(folder) {
  const entries = {};
  const walk = (path, name) => {
    const info = statSync(path);
    if (info.isDirectory()) {
      entries[`${name}/`] = info.mode;
      for (const child of readdirSync(path).sort()) walk(join(path, child), `${name}/${child}`);
    } else {
      entries[name] = readFileSync(path, 'latin1');
    }
  };
  walk(folder, '.');
  return entries;
}

// --- set-up --------------------------------------------------------------------

before(async () => {
  // A stand-in for the desktop's URL opener, first on PATH: it only notes its arguments.
  opener = fakeOpener();

  const configDir = mkdtempSync(join(tmpdir(), 'kelvora-e2e-settings-'));
  mkdirSync(join(configDir, APP_ID));
  writeFileSync(join(configDir, APP_ID, 'app-settings.json'), `${JSON.stringify(STORED, null, 2)}\n`);

  app = await startApp({ configDir, env: opener.env });
  page = await app.page('settings');
  await waitFor(() => page.evaluate('!document.querySelector(".switch input:disabled")'), {
    what: 'the stored preferences to reach the settings page',
  });
  await showSettings('system');
  await waitFor(async () => (await paneState()).panes[0] === 'pane-system', { what: 'the system pane' });
});

after(async () => {
  if (app) {
    const configDir = app.configDir;
    await app.stop();
    rmSync(configDir, { recursive: true, force: true });
  }
});

// --- reference images (first, while the stored record is the one written above) ---

test('the system, widget and about panes look like the reference images', async (t) => {
  for (const name of ['system', 'widget', 'about']) {
    await click(`.nav-item[data-page="${name}"]`);
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 600, y: 2 });
    // Let the hover and the switch transitions settle before the picture is taken.
    await new Promise((done) => setTimeout(done, 300));
    expectPane(await paneState(), name, name);
    const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
    const actual = Buffer.from(data, 'base64');
    const file = join(REFERENCE_DIR, `settings-${name}.png`);
    if (UPDATE_REFERENCES) {
      mkdirSync(REFERENCE_DIR, { recursive: true });
      writeFileSync(file, actual);
      t.diagnostic(`wrote ${file}; look at it before keeping it`);
      continue;
    }
    // A missing image fails: writing it here would pass whatever is drawn.
    assert.ok(existsSync(file), `${file} is missing (KELVORA_UPDATE_REFERENCES=1 writes it)`);
    const got = decodePng(actual);
    const want = decodePng(readFileSync(file));
    assert.deepEqual([got.width, got.height], [want.width, want.height], file);
    // Colour only; anti-aliasing moves a few pixels.
    const share = differingShare(got, want, { tolerance: 40, channels: 3 });
    if (share >= 0.005) writeFileSync(join(REFERENCE_DIR, `settings-${name}.png.actual.png`), actual);
    assert.ok(share < 0.005, `settings-${name}.png: ${(share * 100).toFixed(2)} % of pixels differ`);
  }
});

// --- navigation ----------------------------------------------------------------

test('the address picks the first pane: tab, else page, else the fragment', async () => {
  const cases = [
    ['settings.html?tab=about', 'about'],
    ['settings.html?page=developer', 'developer'],
    ['settings.html#privacy', 'privacy'],
    ['settings.html', 'system'],
    ['settings.html?tab=nosuchpane', 'system'],
    ['settings.html?page=terms', 'terms'],
    ['settings.html?tab=nosuchpane&page=developer#privacy', 'system'],
    ['settings.html?tab=disclaimer&page=developer#privacy', 'disclaimer'],
    ['settings.html?page=nosuchpane', 'system'],
  ];
  for (const [address, name] of cases) {
    await load(address);
    const state = await paneState();
    expectPane(state, name, address);
    assert.equal(state.title, 'Kelvora - Settings & Information', address);
  }
  // The switches show the stored record once it has arrived.
  const checked = await page.evaluate(`Object.fromEntries([...document.querySelectorAll('.switch input')]
    .map((input) => [input.id, input.checked]))`);
  assert.deepEqual(checked, Object.fromEntries(SWITCHES.map(({ id, field }) => [id, STORED[field]])));
});

test('on Linux the page names the program and says what is true here, never Windows-only things', async () => {
  await load('settings.html');
  const text = await page.evaluate('document.body.textContent');
  for (const wanted of ['About Kelvora', 'Start at Login', 'above the taskbar or panel', 'Linux desktops'])
    assert.ok(text.includes(wanted), `"${wanted}" is shown`);
  for (const wrong of ['Tovrin', 'Start with Windows', 'Windows 11 taskbar', 'Windows background'])
    assert.ok(!text.includes(wrong), `"${wrong}" is not shown`);
  const label = await page.evaluate(`document.querySelector('label[for="setting-autostart"]').textContent`);
  assert.equal(label, 'Start at Login');
  // The version shown is the project's, as the build gives it, and no placeholder is left.
  const version = readFileSync(join(here, '..', '..', 'CMakeLists.txt'), 'utf8').match(
    /project\(Kelvora VERSION (\d+\.\d+\.\d+)/,
  )[1];
  assert.ok(!text.includes('@KELVORA_'), 'no build placeholder is left in the page');
  assert.equal(
    await page.evaluate(`document.querySelector('.sidebar-version').textContent`),
    `Version ${version} • Official Release`,
  );
});

test('about.html ends on the settings page with the About pane shown', async () => {
  await page.evaluate('window.previousDocument = true; location.replace("about.html")');
  await waitFor(
    () =>
      page.evaluate(`!window.previousDocument && document.readyState === 'complete'
    && location.href === 'kelvora://app/settings.html?tab=about'`),
    { what: 'the redirect to the About pane' },
  );
  expectPane(await paneState(), 'about', 'after about.html');
});

test('"navigate-to-page" switches to a known pane scrolled to the top and ignores other names', async () => {
  await load('settings.html?tab=privacy');
  await page.evaluate('document.getElementById("settings-main").scrollTop = 400');
  assert.ok((await paneState()).scrollTop > 0, 'the privacy pane scrolls');

  await showSettings('terms');
  await waitFor(async () => (await paneState()).panes[0] === 'pane-terms', { what: 'the terms pane' });
  const terms = await paneState();
  expectPane(terms, 'terms', 'after navigate-to-page "terms"');
  assert.equal(terms.scrollTop, 0);

  await page.evaluate('document.getElementById("settings-main").scrollTop = 100');
  const before = await paneState();
  assert.ok(before.scrollTop > 0, 'the terms pane scrolls');
  await showSettings('nosuchpane');
  // A reply on the same channel arrives after the event sent before it.
  await page.evaluate('kelvora.invoke("get_app_settings").then(() => true)');
  assert.deepEqual(await paneState(), before, 'an unknown name changes nothing');
});

// --- preferences ---------------------------------------------------------------

test('each switch saves the whole record once; every page hears it once; closeToTray stays', async () => {
  await load('settings.html');
  await recordEvents();
  let expected = storedRecord();
  assert.deepEqual(expected, STORED);
  const records = [];
  for (const { pane, id, field, label } of SWITCHES) {
    await click(`.nav-item[data-page="${pane}"]`);
    const was = await page.evaluate(`document.getElementById(${JSON.stringify(id)}).checked`);
    assert.equal(was, Boolean(expected[field]), `${id} shows the stored value`);
    await click(`label[for="${id}"]`);
    expected = { ...expected, [field]: !expected[field] };
    records.push(expected);
    await expectToast(`${label} updated`);
    await waitFor(
      async () => {
        const seen = await eventsSeen();
        return LABELS.every((l) => seen[l].length === records.length);
      },
      { what: `every page to hear the ${field} save` },
    );
    assert.deepEqual(storedRecord(), expected, `the file after flipping ${id}`);
    assert.equal(storedRecord().closeToTray, false);
    assert.equal(
      await page.evaluate(`document.getElementById(${JSON.stringify(id)}).checked`),
      expected[field],
    );
  }
  const seen = await eventsSeen();
  for (const label of LABELS) assert.deepEqual(seen[label], records, `events received by ${label}`);
});

test('a size preset resizes the real widget and stores the preset; a custom size marks no box', async () => {
  const widget = await app.page('main');
  await click('.nav-item[data-page="widget"]');
  for (const [key, width, height] of [
    ['compact', 216, 56],
    ['expanded', 300, 86],
    ['standard', 254, 70],
  ]) {
    await click(`.preset-box[data-preset="${key}"]`);
    await expectToast(`Widget set to ${key[0].toUpperCase()}${key.slice(1)}`);
    await waitFor(
      async () => {
        const size = await widget.evaluate('[innerWidth, innerHeight]');
        return size[0] === width && size[1] === height;
      },
      { what: `the widget at ${width} × ${height}` },
    );
    const stored = storedRecord();
    assert.deepEqual(
      [stored.widgetSizePreset, stored.widgetWidth, stored.widgetHeight],
      [key, width, height],
    );
    assert.equal(stored.closeToTray, false);
    assert.deepEqual(
      await page.evaluate(
        `[...document.querySelectorAll('.preset-box.active')].map((b) => b.dataset.preset)`,
      ),
      [key],
    );
  }

  // The widget's grip sends a free size; the host stores it as "custom".
  const resized = await app.invoke('main', 'set_widget_size', { width: 270, height: 77 });
  assert.deepEqual(resized, { ok: true, value: null });
  await waitFor(() => page.evaluate('document.querySelectorAll(".preset-box.active").length === 0'), {
    what: 'no preset box marked after a custom size',
  });
  assert.equal(storedRecord().widgetSizePreset, 'custom');
});

test("a theme box changes the widget's class and look and stores the theme", async () => {
  const widget = await app.page('main');
  const look = () =>
    widget.evaluate(`(() => {
    const element = document.getElementById('widget');
    const style = getComputedStyle(element);
    return { classes: [...element.classList].filter((c) => c.startsWith('theme-')), paint: style.backgroundColor + ' ' + style.backgroundImage };
  })()`);
  await click('.nav-item[data-page="widget"]');
  const looks = {};
  for (const [theme, title] of [
    ['dark', 'Dark Slate'],
    ['flat', 'Solid Clean'],
    ['glass', 'Frosted Glass'],
  ]) {
    await click(`.theme-box[data-theme="${theme}"]`);
    await expectToast(`Theme changed to ${title}`);
    await waitFor(async () => (await look()).classes.join() === `theme-${theme}`, {
      what: `the widget in theme-${theme}`,
    });
    // The card's colours ease into the new theme; read them once they have settled.
    looks[theme] = await waitFor(
      async () => {
        const first = (await look()).paint;
        await sleep(400);
        return (await look()).paint === first && first;
      },
      { what: `the theme-${theme} look to settle` },
    );
    assert.equal(storedRecord().widgetTheme, theme);
    assert.equal(storedRecord().closeToTray, false);
    assert.deepEqual(
      await page.evaluate(`[...document.querySelectorAll('.theme-box.active')].map((b) => b.dataset.theme)`),
      [theme],
    );
  }
  assert.equal(new Set(Object.values(looks)).size, 3, `three different surfaces: ${JSON.stringify(looks)}`);
});

test('a failed save shows "Error saving preferences" and changes nothing on disk', async () => {
  const file = join(app.appDir, 'app-settings.json');
  const kept = readFileSync(file);
  // A folder where the file should be: the rename that replaces the file must fail,
  // also for root, which ignores permission bits.
  rmSync(file);
  mkdirSync(file);
  try {
    const before = snapshot(app.appDir);
    const heard = (await eventsSeen()).settings.length;
    await click('.nav-item[data-page="system"]');
    const stored = JSON.parse(kept).autoSnap;
    assert.equal(await page.evaluate(`document.getElementById('setting-auto-snap').checked`), stored);
    await click('label[for="setting-auto-snap"]');
    await expectToast('Error saving preferences');
    assert.deepEqual(snapshot(app.appDir), before);
    assert.equal((await eventsSeen()).settings.length, heard, 'no settings-changed after a failed save');
    // The switch goes back to what is stored, as the widget still shows it.
    assert.equal(await page.evaluate(`document.getElementById('setting-auto-snap').checked`), stored);
    // A failed theme change puts the mark back on the stored theme.
    await click('.nav-item[data-page="widget"]');
    const theme = JSON.parse(kept).widgetTheme;
    const other = theme === 'flat' ? 'dark' : 'flat';
    await click(`.theme-box[data-theme="${other}"]`);
    await waitFor(
      () =>
        page.evaluate(
          `[...document.querySelectorAll('.theme-box.active')].map((b) => b.dataset.theme).join() === ${JSON.stringify(theme)}`,
        ),
      { what: 'the stored theme marked again' },
    );
    await expectToast('Error saving preferences');
  } finally {
    rmSync(file, { recursive: true, force: true });
    writeFileSync(file, kept);
  }
});

test('a failed size preset or reset shows the failure and leaves the stored preset marked', async () => {
  const cases = [
    {
      file: 'app-settings.json',
      action: '.preset-box[data-preset="expanded"]',
      pane: 'widget',
      toastText: 'Error resizing the widget',
    },
    {
      file: 'widget-position.txt',
      action: '#btn-reset-pos',
      pane: 'system',
      toastText: 'Error moving the widget',
    },
  ];
  for (const { file: name, action, pane, toastText } of cases) {
    const file = join(app.appDir, name);
    const kept = existsSync(file) ? readFileSync(file) : null;
    const marked = () =>
      page.evaluate(`[...document.querySelectorAll('.preset-box.active')].map((b) => b.dataset.preset)`);
    await click(`.nav-item[data-page="${pane}"]`);
    const before = await marked();
    // A folder where the file should be: the host cannot store the change.
    rmSync(file, { force: true });
    mkdirSync(file);
    try {
      await click(action);
      await expectToast(toastText);
      assert.deepEqual(await marked(), before, `${name}: the preset boxes show the stored preset`);
    } finally {
      rmSync(file, { recursive: true, force: true });
      if (kept !== null) writeFileSync(file, kept);
    }
  }
});

// --- the maker pane ------------------------------------------------------------

test('the portfolio button opens the configured address in the browser and the window stays', async () => {
  assert.equal(
    await page.evaluate('document.querySelector(\'meta[name="kelvora-portfolio-url"]\').content'),
    PORTFOLIO_URL,
  );
  await click('.nav-item[data-page="developer"]');
  const windowBefore = {
    geometry: await app.geometry('settings'),
    viewable: await app.isViewable('settings'),
  };
  const pageBefore = await page.evaluate('[location.href, document.title]');
  const paneBefore = await paneState();

  await click('#btn-open-portfolio');
  await waitFor(() => opener.opened().length > 0, { what: 'the URL opener' });
  assert.deepEqual(opener.opened(), [PORTFOLIO_URL]);

  assert.deepEqual(
    { geometry: await app.geometry('settings'), viewable: await app.isViewable('settings') },
    windowBefore,
  );
  assert.deepEqual(await page.evaluate('[location.href, document.title]'), pageBefore);
  assert.deepEqual(await paneState(), paneBefore);
});

test('with no URL opener on the desktop the portfolio button says no browser could be started', async () => {
  // An empty PATH: neither xdg-open nor any browser can be found.
  const empty = mkdtempSync(join(tmpdir(), 'kelvora-no-opener-'));
  const lonely = await startApp({ env: { PATH: empty, BROWSER: '' } });
  try {
    const settings = await lonely.page('settings');
    const shown = await lonely.invoke('main', 'show_settings_window', { page: 'developer' });
    assert.equal(shown.ok, true, shown.error);
    await waitFor(() => settings.evaluate(`!document.getElementById('pane-developer').hidden`), {
      what: 'the maker pane',
    });
    await clickElement(settings, '#btn-open-portfolio');
    await waitFor(
      () =>
        settings.evaluate(`(() => {
          const t = document.getElementById('save-toast');
          return t.classList.contains('visible') && t.textContent === 'No web browser could be started to open the page';
        })()`),
      { what: 'the message that no browser could be started' },
    );
  } finally {
    await lonely.stop();
    rmSync(empty, { recursive: true, force: true });
  }
});

test('Escape closes the settings window, as it does the calendar, and it opens again where it was', async () => {
  await showSettings('widget');
  await waitFor(async () => (await paneState()).panes[0] === 'pane-widget', { what: 'the widget pane' });
  // From anywhere in the window: the page itself and a focused switch.
  for (const focus of ['document.body', `document.getElementById('setting-show-tithi')`]) {
    await page.evaluate(`(${focus}).focus()`);
    const key = { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 };
    await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    await waitFor(async () => !(await app.isViewable('settings')), { what: `Escape with ${focus} focused` });
    await showSettings('widget');
  }
  expectPane(await paneState(), 'widget', 'the same pane after Escape');
});
