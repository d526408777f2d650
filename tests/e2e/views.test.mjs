// How the three pages meet a user on the test desktop: the calendar fits its
// window, the widget's shadow stays inside its window and its pill uses the
// room it has, every text is readable (WCAG AA contrast) in every theme and
// state, and the accessibility tree tells a screen reader the truth.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

import { startApp, waitFor, x } from './harness.mjs';
import { decodePng } from './png.mjs';

// Kathmandu is UTC+5:45 all year. AD 2026-10-21 is BS 2083-07-04, Vijaya Dashami.
const KATHMANDU = 'Asia/Kathmandu';
const DASHAMI_CLOCK = Date.UTC(2026, 9, 21, 10, 0) - (5 * 60 + 45) * 60000;
// As the almanac names it, in the one spelling the pages show ("दशैको टिका " there).
const DASHAMI = 'विजया दशमी (दशैंको टिका)';

const SIZES = {
  widget: {
    compact: [216, 56],
    standard: [254, 70],
    expanded: [300, 86],
    least: [200, 54],
    largest: [450, 140],
  },
  calendar: { default: [680, 740], least: [560, 620] },
  settings: { default: [880, 640], least: [680, 500] },
};

let app;

before(async () => {
  app = await startApp({ tz: KATHMANDU, clock: DASHAMI_CLOCK });
  for (const command of ['show_calendar_window']) {
    const shown = await app.invoke('main', command);
    assert.equal(shown.ok, true, shown.error);
  }
  const shown = await app.invoke('main', 'show_settings_window', { page: 'system' });
  assert.equal(shown.ok, true, shown.error);
  for (const label of ['main', 'calendar', 'settings']) {
    const page = await app.page(label);
    await waitFor(
      () => page.evaluate('document.fonts.ready.then(() => document.fonts.status === "loaded")'),
      { what: `${label} fonts` },
    );
  }
  const settings = await app.page('settings');
  await waitFor(() => settings.evaluate('!document.querySelector(".switch input:disabled")'), {
    what: 'the stored preferences to reach the settings page',
  });
});

after(async () => {
  await app?.stop();
});

// --- helpers -------------------------------------------------------------------

// Resizes a window through the window manager, as a user dragging its border would.
async function resizeWindow(label, [width, height]) {
  const id = await app.windowId(label, { visibleOnly: true });
  await x('xdotool', 'windowsize', id, String(width), String(height));
  const page = await app.page(label);
  await waitFor(
    async () => {
      const size = await page.evaluate('[innerWidth, innerHeight]');
      return size[0] === width && size[1] === height;
    },
    { what: `the ${label} window at ${width} × ${height}` },
  );
}

async function setWidget(settings, [width, height]) {
  const current = await app.invoke('main', 'get_app_settings');
  assert.equal(current.ok, true, current.error);
  const saved = await app.invoke('main', 'save_app_settings', {
    settings: { ...current.value, ...settings },
  });
  assert.equal(saved.ok, true, saved.error);
  const resized = await app.invoke('main', 'set_widget_size', { width, height });
  assert.equal(resized.ok, true, resized.error);
  const widget = await app.page('main');
  await waitFor(
    async () => {
      const size = await widget.evaluate('[innerWidth, innerHeight]');
      return size[0] === width && size[1] === height;
    },
    { what: `the widget at ${width} × ${height}` },
  );
  // Let the theme's colour transition finish.
  await new Promise((done) => setTimeout(done, 400));
}

// Displays a BS month through the quick-jump selectors and selects a day with a real click.
async function showMonth(page, year, month, day) {
  await page.evaluate(`(() => {
    for (const [id, value] of [['select-year', ${year}], ['select-month', ${month}]]) {
      const select = document.getElementById(id);
      select.value = String(value);
      select.dispatchEvent(new Event('change'));
    }
  })()`);
  if (day === undefined) return;
  const box = await page.evaluate(`(() => {
    const r = document.querySelector('.calendar-day[data-day="${day}"]').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 1, y: 1 });
}

// Every rendered text of the page whose contrast with what lies behind it is
// below WCAG 2.2 AA: 4.5:1, or 3:1 for large text (24 px, or 18.66 px bold).
// Colours are composited through every ancestor's background and opacity onto
// `base` (the desktop under a transparent window). Decorative text hidden
// from assistive technology and disabled controls are exempt, as in WCAG.
const LOW_CONTRAST = `((base) => {
  const parse = (text) => {
    const m = text.match(/rgba?\\(([^)]+)\\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(',').map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3]));
  const lum = (rgb) => {
    const [r, g, b] = rgb.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const failures = [];
  const seen = new Set();
  for (const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT); walker.nextNode();) {
    const node = walker.currentNode;
    const element = node.parentElement;
    if (!node.textContent.trim() || seen.has(element) || element.closest('option, [aria-hidden="true"], :disabled')) continue;
    seen.add(element);
    const range = document.createRange();
    range.selectNodeContents(node);
    if (range.getClientRects().length === 0) continue;
    const style = getComputedStyle(element);
    if (style.visibility !== 'visible') continue;
    const chain = [];
    let opacity = 1;
    for (let e = element; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      chain.push(parse(s.backgroundColor));
      opacity *= Number(s.opacity);
    }
    if (opacity === 0) continue;
    let background = base;
    for (const layer of chain.reverse()) background = over(layer, background);
    const colour = parse(style.color);
    const text = over([colour[0], colour[1], colour[2], colour[3] * opacity], background);
    const [a, b] = [lum(text), lum(background)].sort((p, q) => q - p);
    const ratio = (a + 0.05) / (b + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) {
      failures.push((element.id || element.className || element.tagName) + ' "' + node.textContent.trim().slice(0, 30)
        + '" ' + ratio.toFixed(2) + ':1');
    }
  }
  return failures;
})`;

async function lowContrast(page, bases = [[255, 255, 255]]) {
  const failures = new Set();
  for (const base of bases) {
    for (const failure of await page.evaluate(`${LOW_CONTRAST}(${JSON.stringify(base)})`))
      failures.add(failure);
  }
  return [...failures];
}

// Holds elements in :hover, as a pointer resting on them would.
async function forceHover(page, selector, on) {
  await page.send('DOM.enable');
  await page.send('CSS.enable');
  const { root } = await page.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await page.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
  for (const nodeId of nodeIds) {
    await page.send('CSS.forcePseudoState', { nodeId, forcedPseudoClasses: on ? ['hover'] : [] });
  }
  return nodeIds.length;
}

async function axTree(page) {
  await page.send('Accessibility.enable');
  const { nodes } = await page.send('Accessibility.getFullAXTree');
  return nodes
    .filter((node) => !node.ignored)
    .map((node) => ({
      role: node.role?.value,
      name: node.name?.value ?? '',
      description: node.description?.value ?? '',
      properties: Object.fromEntries((node.properties ?? []).map((p) => [p.name, p.value.value])),
      node,
    }));
}

// The text a screen reader finds inside the page's status region.
function statusText(nodes) {
  const byId = new Map(nodes.map((n) => [n.node.nodeId, n]));
  const status = nodes.filter((n) => n.role === 'status');
  assert.equal(status.length, 1, 'one status region');
  const texts = [];
  const walk = (n) => {
    if (n.role === 'StaticText') texts.push(n.name);
    for (const id of n.node.childIds ?? []) if (byId.has(id)) walk(byId.get(id));
  };
  walk(status[0]);
  return texts.join('');
}

// --- the calendar fits its window ---------------------------------------------

test('six-row months fit the default calendar window and degrade to a tidy scroll at the least size', async () => {
  const calendar = await app.page('calendar');
  // The six-row months of the data years with the fullest ribbons, each with the
  // day whose details run longest selected.
  const months = await calendar.evaluate(`(() => {
    const E = TovrinDate;
    const found = [];
    for (let y = 2081; y <= 2084; y++) {
      for (let m = 0; m < 12; m++) {
        const length = E.monthLength(y, m);
        if (E.toGregorian(y, m, 1).getDay() + length <= 35) continue;
        let longest = 1;
        let most = -1;
        for (let d = 1; d <= length; d++) {
          const info = E.getDayInfo(y, m, d, E.toGregorian(y, m, d).getDay());
          const size = info.holidays.join().length + info.events.join().length;
          if (size > most) { most = size; longest = d; }
        }
        found.push({ year: y, month: m, day: longest, chips: E.getMonthHolidays(y, m).length });
      }
    }
    return found.sort((a, b) => b.chips - a.chips).slice(0, 3);
  })()`);
  assert.equal(months.length, 3);

  const measure = () =>
    calendar.evaluate(`(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const scroller = document.scrollingElement.scrollHeight > innerHeight ? document.scrollingElement : document.body;
    const order = ['.calendar-header', '#calendar-grid', '#day-inspector', '#monthly-highlights-section', '.calendar-footer']
      .map((selector) => ({ selector, top: box(selector).top, bottom: box(selector).bottom }));
    const cells = [...document.querySelectorAll('.calendar-day')];
    return {
      scrollHeight: Math.max(document.body.scrollHeight, document.documentElement.scrollHeight),
      scrollWidth: Math.max(document.body.scrollWidth, document.documentElement.scrollWidth),
      width: innerWidth,
      height: innerHeight,
      order,
      lowest: Math.max(...['#today-text', '#open-settings-footer', '#open-about', '#monthly-holiday-chips']
        .map((selector) => box(selector).bottom)),
      clippedCells: cells.filter((cell) => cell.scrollHeight > cell.clientHeight + 1).map((cell) => cell.dataset.day),
    };
  })()`);

  for (const [size, dimensions] of Object.entries(SIZES.calendar)) {
    await resizeWindow('calendar', dimensions);
    for (const { year, month, day } of months) {
      await showMonth(calendar, year, month, day);
      const m = await measure();
      const what = `${size} window, BS ${year}/${month + 1} with day ${day} selected`;
      assert.ok(m.scrollWidth <= m.width, `${what}: no sideways scrolling (${m.scrollWidth} > ${m.width})`);
      assert.deepEqual(m.clippedCells, [], `${what}: day cells hold their contents`);
      for (let i = 1; i < m.order.length; i++) {
        assert.ok(
          m.order[i].top >= m.order[i - 1].bottom,
          `${what}: ${m.order[i].selector} overlaps what is above it`,
        );
      }
      if (size === 'default') {
        assert.ok(
          m.scrollHeight <= m.height,
          `${what}: the page is ${m.scrollHeight} px high in a ${m.height} px window`,
        );
        assert.ok(m.lowest <= m.height, `${what}: ribbon and footer in view (lowest at ${m.lowest})`);
      }
    }
  }
  // At the least size the fullest month still fits with day 1 selected.
  await showMonth(calendar, months[0].year, months[0].month, 1);
  const least = await measure();
  assert.ok(least.scrollHeight <= least.height, `least window: the page is ${least.scrollHeight} px high`);
  await resizeWindow('calendar', SIZES.calendar.default);
});

// --- the widget's shadow and pill ---------------------------------------------

test("the widget's shadow fades out inside its window in every theme and at every size", async (t) => {
  const widget = await app.page('main');
  // The rounded, shadowed card is drawn only while a compositor runs.
  const compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
  t.after(async () => {
    compositor.kill();
    await waitFor(() => widget.evaluate(`document.body.classList.contains('opaque-window')`), {
      what: 'the opaque look after the compositor left',
    });
  });
  await waitFor(() => widget.evaluate(`!document.body.classList.contains('opaque-window')`), {
    what: 'the translucent look under the compositor',
  });
  const problems = [];
  for (const theme of ['glass', 'dark', 'flat']) {
    for (const [name, size] of Object.entries(SIZES.widget)) {
      await setWidget({ widgetTheme: theme }, size);
      // The page's own picture keeps the transparent margin's alpha.
      const { data } = await widget.send('Page.captureScreenshot', { format: 'png' });
      const { width, height, rgba } = decodePng(Buffer.from(data, 'base64'));
      const alpha = (px, py) => rgba[(py * width + px) * 4 + 3];
      let edge = 0;
      for (let px = 0; px < width; px++) edge = Math.max(edge, alpha(px, 0), alpha(px, height - 1));
      for (let py = 0; py < height; py++) edge = Math.max(edge, alpha(0, py), alpha(width - 1, py));
      // A shadow cut by the window's edge leaves a visible (alpha > 2) frame there.
      if (edge > 2) problems.push(`${theme} ${name}: alpha ${edge} at the window's edge`);
      if (alpha(width >> 1, height >> 1) < 200) problems.push(`${theme} ${name}: no card in the middle`);
    }
  }
  assert.deepEqual(problems, []);
});

test('the pill grows with the widget and is cut only where the room ends', async () => {
  const widget = await app.page('main');
  const cases = [
    { size: SIZES.widget.largest, whole: true },
    { size: SIZES.widget.expanded, whole: true },
    // Narrower than the standard preset, at its height: the two-line layout, cut.
    { size: [220, 70], whole: false },
    // The least size has the compact one-line layout: a pill that does not fit
    // whole beside the date leaves the line rather than shrink to a stub.
    { size: SIZES.widget.least, whole: true, offLine: true },
  ];
  for (const { size, whole, offLine = false } of cases) {
    await setWidget({ widgetTheme: 'glass', showTithiPill: true, showEnglishDate: true }, size);
    const pill = await widget.evaluate(`(() => {
      const pill = document.getElementById('widget-tithi');
      const r = pill.getBoundingClientRect();
      const date = document.getElementById('open-calendar').getBoundingClientRect();
      const gear = document.getElementById('open-settings').getBoundingClientRect();
      const line = document.querySelector('.widget-date-content').getBoundingClientRect();
      return { text: pill.textContent, shown: !pill.hidden, full: pill.scrollWidth, width: pill.clientWidth,
               right: r.right, dateRight: date.right, gearLeft: gear.left, onLine: r.top < line.bottom };
    })()`);
    const what = `${size.join(' × ')}`;
    assert.equal(pill.text, DASHAMI, what);
    assert.ok(pill.shown, what);
    assert.equal(pill.onLine, !offLine, `${what}: the pill on the date's line`);
    assert.ok(
      pill.right <= pill.dateRight + 0.5 && pill.right <= pill.gearLeft,
      `${what}: the pill stays clear of the gear`,
    );
    if (whole) {
      assert.ok(pill.full <= pill.width, `${what}: the whole name fits (${pill.full} > ${pill.width})`);
    } else {
      // Cut, but only because the row is full: the pill reaches the row's end.
      assert.ok(pill.full > pill.width, `${what}: the name is longer than the room`);
      assert.ok(
        pill.dateRight - pill.right < 2,
        `${what}: ${pill.dateRight - pill.right} px left unused beside the cut pill`,
      );
    }
  }
  await setWidget({}, SIZES.widget.standard);
});

// --- contrast ----------------------------------------------------------------

// Saves the light-or-dark choice and waits until both windows show it (with no
// desktop preference on the test desktop, "system" is light).
async function setScheme(scheme) {
  const current = await app.invoke('settings', 'get_app_settings');
  assert.ok(current.ok, current.error);
  const saved = await app.invoke('settings', 'save_app_settings', {
    settings: { ...current.value, colorScheme: scheme },
  });
  assert.ok(saved.ok, saved.error);
  const shown = scheme === 'dark' ? 'dark' : 'light';
  for (const label of ['calendar', 'settings']) {
    const page = await app.page(label);
    await waitFor(async () => (await page.evaluate('document.documentElement.dataset.scheme')) === shown, {
      what: `${label} ${shown}`,
    });
    // Colours ease from one scheme to the other; contrast is read once they are there.
    await waitFor(() => page.evaluate('document.getAnimations().length === 0'), {
      what: `${label}'s colour transitions to end`,
    });
  }
}

test('every text meets WCAG AA contrast in every theme and state', async () => {
  const problems = [];
  const note = (what, failures) => failures.forEach((failure) => problems.push(`${what}: ${failure}`));

  // The widget: glass is see-through, so it is read over a black and a white desktop.
  const widget = await app.page('main');
  const desktops = [
    [0, 0, 0],
    [255, 255, 255],
  ];
  for (const theme of ['glass', 'dark', 'flat']) {
    await setWidget({ widgetTheme: theme, showTithiPill: true, showEnglishDate: true }, SIZES.widget.largest);
    for (const kind of ['is-holiday', 'is-festival', '']) {
      await widget.evaluate(
        `document.getElementById('widget-tithi').className = 'widget-tithi-pill ${kind}'`,
      );
      note(`widget ${theme} pill "${kind}"`, await lowContrast(widget, desktops));
    }
    await widget.evaluate(
      `document.getElementById('widget-tithi').className = 'widget-tithi-pill is-holiday'`,
    );
  }
  await setWidget({ widgetTheme: 'glass' }, SIZES.widget.standard);

  // The calendar and settings windows, light and dark.
  const calendar = await app.page('calendar');
  const settings = await app.page('settings');
  for (const scheme of ['light', 'dark']) {
    await setScheme(scheme);
    // The calendar: a month with government holidays, Saturdays, events and
    // today, at rest, hovered and selected.
    for (const [year, month, day] of [
      [2081, 9, 16],
      [2083, 6, 4],
      [2083, 10, 22],
    ]) {
      await showMonth(calendar, year, month, day);
      note(`${scheme} calendar ${year}/${month + 1}`, await lowContrast(calendar));
      assert.ok(
        (await forceHover(calendar, '.calendar-day, .holiday-chip, .nav-btn, .footer-link', true)) > 28,
      );
      note(`${scheme} calendar ${year}/${month + 1} hovered`, await lowContrast(calendar));
      await forceHover(calendar, '.calendar-day, .holiday-chip, .nav-btn, .footer-link', false);
    }

    // The settings window: every pane, with a box of each kind marked, and hovered.
    for (const pane of [
      'system',
      'widget',
      'calendar',
      'look',
      'about',
      'developer',
      'privacy',
      'terms',
      'disclaimer',
    ]) {
      await settings.evaluate(`document.querySelector('.nav-item[data-page="${pane}"]').click()`);
      note(`${scheme} settings ${pane}`, await lowContrast(settings));
      await forceHover(settings, '.nav-item, .preset-box, .theme-box, .choice-box, .btn', true);
      note(`${scheme} settings ${pane} hovered`, await lowContrast(settings));
      await forceHover(settings, '.nav-item, .preset-box, .theme-box, .choice-box, .btn', false);
    }
  }
  await setScheme('system');
  assert.deepEqual(problems, []);
});

// --- what a screen reader is told ------------------------------------------------

test('the settings page tells the current entry, pressed boxes, switch descriptions, and a quiet toast', async () => {
  const settings = await app.page('settings');
  const find = (nodes, role, name) => nodes.filter((n) => n.role === role && n.name === name);

  let nodes = await axTree(settings);
  const toast = nodes.filter((n) => n.role === 'status');
  assert.equal(toast.length, 1, 'one status region');
  assert.equal(toast[0].properties.live, 'polite');
  assert.equal(statusText(nodes), '', 'the toast says nothing before anything happened');
  assert.deepEqual(
    nodes.filter((n) => n.role === 'StaticText' && n.name === 'Preferences saved'),
    [],
  );

  for (const [page, entry] of [
    ['widget', 'Widget & Sizing'],
    ['about', 'About Kelvora'],
    ['system', 'System & Startup'],
  ]) {
    await settings.evaluate(`document.querySelector('.nav-item[data-page="${page}"]').click()`);
    nodes = await axTree(settings);
    const current = await settings.evaluate(
      `[...document.querySelectorAll('.nav-item[aria-current="page"]')].map((b) => b.textContent.trim())`,
    );
    assert.deepEqual(current, [entry], `the current sidebar entry after choosing ${page}`);
    const buttons = nodes.filter(
      (n) => n.role === 'button' && ['System & Startup', 'Widget & Sizing', 'About Kelvora'].includes(n.name),
    );
    assert.equal(buttons.length, 3);
  }

  // Theme and preset boxes carry their pressed state, following the stored record.
  await settings.evaluate(`document.querySelector('.nav-item[data-page="widget"]').click()`);
  await setWidget({ widgetTheme: 'dark' }, SIZES.widget.expanded);
  await waitFor(
    () =>
      settings.evaluate(
        `document.querySelector('.theme-box[data-theme="dark"]').classList.contains('active')`,
      ),
    { what: 'the dark box marked' },
  );
  nodes = await axTree(settings);
  const pressed = Object.fromEntries(
    nodes
      .filter((n) => n.role === 'button' && 'pressed' in n.properties)
      .map((n) => [n.name.split(/\s/)[0], n.properties.pressed]),
  );
  assert.deepEqual(pressed, {
    Compact: 'false',
    Standard: 'false',
    Expanded: 'true',
    Frosted: 'false',
    Dark: 'true',
    Solid: 'false',
  });
  await setWidget({ widgetTheme: 'glass' }, SIZES.widget.standard);

  // Each switch is described by the text under its title (hidden panes are
  // not in the tree, so each pane is shown in turn).
  let switches = 0;
  for (const pane of ['system', 'widget', 'calendar']) {
    await settings.evaluate(`document.querySelector('.nav-item[data-page="${pane}"]').click()`);
    const described =
      await settings.evaluate(`[...document.querySelectorAll('#pane-${pane} .switch input')].map((input) => ({
      title: document.querySelector('label[for="' + input.id + '"]').textContent,
      text: input.closest('.card-item').querySelector('.item-desc').textContent }))`);
    // The tree follows the shown pane after the next layout.
    nodes = await waitFor(
      async () => {
        const tree = await axTree(settings);
        return (
          described.every(({ title }) => tree.some((n) => n.role === 'checkbox' && n.name === title)) && tree
        );
      },
      { what: `the ${pane} pane's switches in the accessibility tree` },
    ).catch(() => axTree(settings));
    for (const { title, text } of described) {
      const matches = nodes.filter((n) => n.role === 'checkbox' && n.name === title);
      assert.equal(matches.length, 1, title);
      assert.equal(matches[0].description, text, `${title} is described by its text`);
      switches++;
    }
  }
  assert.equal(switches, 10);

  // A change fills the toast; once it has faded it is empty again.
  await settings.evaluate(`document.querySelector('.nav-item[data-page="calendar"]').click()`);
  await settings.evaluate(`document.getElementById('setting-grid-tithi').click()`);
  await waitFor(async () => statusText(await axTree(settings)) === 'Grid Tithi display updated', {
    what: 'the toast announced',
  });
  await settings.evaluate(`document.getElementById('setting-grid-tithi').click()`);
  await waitFor(async () => statusText(await axTree(settings)) === '', {
    what: 'the toast to empty after fading',
    timeout: 8000,
  });
  await settings.evaluate(`document.querySelector('.nav-item[data-page="system"]').click()`);
});

test('calendar days are labelled with both dates, holiday and tithi; the selection is marked; paging moves focus along', async () => {
  const calendar = await app.page('calendar');
  await showMonth(calendar, 2083, 6, 4);
  let nodes = await axTree(calendar);
  const cells = nodes.filter((n) => n.role === 'gridcell');
  assert.equal(cells.length, 30, 'one grid cell per day of Kartik 2083');
  const dashami = cells.find((n) => n.name.startsWith('4 कार्तिक 2083'));
  assert.ok(dashami, 'day 4 is in the tree');
  for (const part of ['बुधबार', 'Oct 21, 2026', `सार्वजनिक बिदा: ${DASHAMI}`, 'तिथि: ']) {
    assert.ok(dashami.name.includes(part), `"${dashami.name}" names ${part}`);
  }
  assert.equal(
    await calendar.evaluate(`document.querySelector('[aria-current="date"]').dataset.day`),
    '4',
    'today is marked',
  );
  assert.deepEqual(
    cells.filter((n) => n.properties.selected === true).map((n) => n.name.split(' ')[0]),
    ['4'],
  );

  // A click elsewhere moves the mark without a rebuild.
  await showMonth(calendar, 2083, 6, 9);
  nodes = await axTree(calendar);
  assert.deepEqual(
    nodes
      .filter((n) => n.role === 'gridcell' && n.properties.selected === true)
      .map((n) => n.name.split(' ')[0]),
    ['9'],
  );

  // Keys from a focused day: the focus ring follows to the new month's selected day.
  const id = await app.windowId('calendar', { visibleOnly: true });
  await x('xdotool', 'windowactivate', '--sync', id);
  const box = await calendar.evaluate(`(() => {
    const r = document.querySelector('.calendar-day[data-day="20"]').getBoundingClientRect();
    return { x: Math.round(screenX + r.left + r.width / 2), y: Math.round(screenY + r.top + r.height / 2) };
  })()`);
  await x('xdotool', 'mousemove', String(box.x), String(box.y), 'click', '1');
  await waitFor(() => calendar.evaluate(`document.activeElement.dataset.day === '20'`), {
    what: 'day 20 focused by the click',
  });
  // Kartik 2083 begins on a Sunday and has 30 days; day 20 is a Friday. The
  // selection follows the focus, across the month's ends too.
  const where = () =>
    calendar.evaluate(`(() => {
      const ring = [...document.querySelectorAll('#calendar-grid :focus-visible, #calendar-grid :focus')];
      return {
        month: Number(document.getElementById('select-month').value),
        focused: ring.map((cell) => Number(cell.dataset.day)),
        selected: [...document.querySelectorAll('.calendar-day.selected')].map((cell) => Number(cell.dataset.day)),
        tabStops: [...document.querySelectorAll('#calendar-grid [tabindex="0"]')].map((cell) => Number(cell.dataset.day)),
      };
    })()`);
  for (const [key, month, day] of [
    ['Down', 6, 27],
    ['Down', 7, 4],
    ['Up', 6, 27],
    ['Right', 6, 28],
    ['Home', 6, 22],
    ['Left', 6, 21],
    ['End', 6, 21],
    ['Home', 6, 15],
    ['End', 6, 21],
    ['Next', 7, 21],
    ['Prior', 6, 21],
    ['ctrl+End', 6, 30],
    ['Right', 7, 1],
    ['Left', 6, 30],
    ['ctrl+Home', 6, 1],
  ]) {
    await x('xdotool', 'key', key);
    await waitFor(
      async () => {
        const now = await where();
        return now.month === month && now.focused[0] === day ? now : false;
      },
      { what: `day ${day} of month ${month} after ${key}`, timeout: 5000 },
    );
    assert.deepEqual(await where(), { month, focused: [day], selected: [day], tabStops: [day] }, key);
  }

  // Enter and Space select the day that has the focus.
  for (const [key, day] of [
    ['Return', 9],
    ['space', 12],
  ]) {
    await x('xdotool', 'windowactivate', '--sync', id);
    await calendar.evaluate(`document.querySelector('.calendar-day[data-day="${day}"]').focus()`);
    await waitFor(() => calendar.evaluate(`document.activeElement.dataset.day === '${day}'`), {
      what: `day ${day} focused`,
    });
    await x('xdotool', 'key', key);
    await waitFor(async () => (await where()).selected[0] === day, { what: `${key} to select day ${day}` });
    assert.deepEqual(await where(), { month: 6, focused: [day], selected: [day], tabStops: [day] }, key);
  }

  // The grid is one tab stop: Tab enters it at the selected day and the next Tab leaves it.
  await calendar.evaluate(`document.getElementById('open-settings-btn').focus()`);
  await x('xdotool', 'key', 'Tab');
  await waitFor(async () => (await where()).focused[0] === 12, { what: 'Tab into the grid' });
  await x('xdotool', 'key', 'Tab');
  await waitFor(
    () =>
      calendar.evaluate(
        `!document.activeElement.closest('#calendar-grid') && document.activeElement !== document.body`,
      ),
    { what: 'Tab out of the grid' },
  );

  // Rows and columns as a screen reader reads them.
  nodes = await axTree(calendar);
  const rows = nodes.filter((n) => n.role === 'row');
  assert.equal(rows.length, 6, 'the weekday row and five weeks (the sixth is empty)');
  const byId = new Map(nodes.map((n) => [n.node.nodeId, n]));
  const rowCells = rows.map((row) => (row.node.childIds ?? []).map((id) => byId.get(id)).filter(Boolean));
  assert.deepEqual(
    rowCells[0].map((n) => n.role),
    Array(7).fill('columnheader'),
  );
  assert.deepEqual(
    rowCells.slice(1).map((cells) => cells.filter((n) => n.role === 'gridcell').length),
    [7, 7, 7, 7, 2],
    'Kartik 2083: four full weeks and two days',
  );
});

// --- the settings window at its least size ------------------------------------

test('the settings window fits its least size: no overflow, the whole sidebar, a one-line credit, thin scrollbars', async () => {
  const settings = await app.page('settings');
  for (const [size, dimensions] of Object.entries(SIZES.settings)) {
    await resizeWindow('settings', dimensions);
    for (const pane of ['system', 'widget', 'about', 'terms']) {
      await settings.evaluate(`document.querySelector('.nav-item[data-page="${pane}"]').click()`);
      const m = await settings.evaluate(`(() => {
        const nav = document.querySelector('.sidebar-nav');
        const credit = document.querySelector('.sidebar-footer');
        const main = document.getElementById('settings-main');
        const line = parseFloat(getComputedStyle(credit).lineHeight);
        const padding = parseFloat(getComputedStyle(credit).paddingTop) + parseFloat(getComputedStyle(credit).paddingBottom);
        return {
          page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight,
                 document.body.scrollWidth, document.body.scrollHeight],
          window: [innerWidth, innerHeight],
          nav: [nav.scrollHeight, nav.clientHeight],
          creditLines: Math.round((credit.clientHeight - padding) / line),
          creditCut: credit.scrollWidth > credit.clientWidth,
          bar: main.scrollHeight > main.clientHeight ? main.offsetWidth - main.clientWidth : null,
        };
      })()`);
      const what = `${size} window, ${pane} pane`;
      assert.ok(
        m.page[0] <= m.window[0] && m.page[2] <= m.window[0],
        `${what}: no sideways overflow ${m.page}`,
      );
      assert.ok(
        m.page[1] <= m.window[1] && m.page[3] <= m.window[1],
        `${what}: the page itself never scrolls ${m.page}`,
      );
      assert.ok(m.nav[0] <= m.nav[1], `${what}: all sidebar entries fit (${m.nav[0]} > ${m.nav[1]})`);
      assert.equal(m.creditLines, 1, `${what}: the credit is one line`);
      assert.equal(m.creditCut, false, `${what}: the credit is not cut`);
      // The engine's classic bar is 15 px wide; the styled one is thinner.
      if (m.bar !== null) assert.ok(m.bar > 0 && m.bar <= 10, `${what}: a ${m.bar} px scrollbar`);
    }
  }
  await settings.evaluate(`document.querySelector('.nav-item[data-page="system"]').click()`);
});
