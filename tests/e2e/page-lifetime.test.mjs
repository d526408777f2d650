// When the calendar and settings pages live: not before their window is first
// asked for, and not for long once it is hidden. A page released while hidden
// comes back showing what the person left it on, and with whatever changed in
// the meantime, when its window is shown again.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { DEFAULT_SETTINGS, clickElement, sleep, startApp, waitFor, windowGeometry, x } from './harness.mjs';

// Short enough for a test, long enough that a window being opened is not
// caught between its hide and its show.
const RELEASE_MS = 1500;

let app;
before(async () => {
  app = await startApp({ releaseHiddenPagesMs: RELEASE_MS });
});
after(async () => {
  await app?.stop();
});

const loaded = async (label) => Boolean(await app.target(label));

// Asks for the calendar as the widget and the tray do; its X window once on screen.
async function showCalendar(what) {
  const shown = await app.invoke('main', 'show_calendar_window');
  assert.equal(shown.ok, true, shown.error);
  await waitFor(() => app.isViewable('calendar'), { what });
  return app.windowId('calendar', { visibleOnly: true });
}

async function hide(label) {
  const page = await app.page(label);
  await page.evaluate('kelvora.window.hide()');
  await waitFor(async () => !(await app.isViewable(label)), { what: `the ${label} window hidden` });
}

async function released(label) {
  await waitFor(async () => !(await loaded(label)), { what: `the ${label} page released`, timeout: 20000 });
}

const calendarView = (page) =>
  page.evaluate(`({
    year: document.getElementById('select-year').value,
    month: document.getElementById('select-month').value,
    selected: document.querySelector('#calendar-grid .calendar-day.selected')?.dataset.day,
    tithis: [...document.querySelectorAll('#calendar-grid .tithi-text')].filter((t) => t.textContent !== '').length,
  })`);

async function xGeometry(id) {
  return windowGeometry(await x('xwininfo', '-id', id));
}

const shownPane = (page) => page.evaluate(`document.querySelector('.content-pane:not([hidden])')?.id`);

test('only the widget page loads at start; a window loads its page when first shown', async () => {
  await (await app.page('main')).evaluate('document.readyState');
  // Time enough for any page the program would load after the widget's.
  await sleep(2000);
  assert.equal(await loaded('calendar'), false, 'the calendar page is not loaded before it is asked for');
  assert.equal(await loaded('settings'), false, 'the settings page is not loaded before it is asked for');
  assert.equal(await app.isViewable('calendar'), false);

  const opened = await app.invoke('main', 'show_calendar_window');
  assert.equal(opened.ok, true, opened.error);
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });
  const calendar = await app.page('calendar');
  // The window comes up with its month drawn.
  assert.equal(
    await calendar.evaluate(`document.querySelectorAll('#calendar-grid .calendar-day').length > 27`),
    true,
  );
  assert.equal(await loaded('settings'), false, 'opening the calendar leaves the settings page unloaded');
});

test('a shown window keeps its page however long it stays open', async () => {
  const calendar = await app.page('calendar');
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });
  const marker = `kept-${Date.now()}`;
  await calendar.evaluate(`window.marker = ${JSON.stringify(marker)}`);
  await sleep(RELEASE_MS * 3);
  assert.equal(await calendar.evaluate('window.marker'), marker);
});

test('a page hidden for the period is released and comes back as it was left, with what changed meanwhile', async () => {
  const calendar = await app.page('calendar');
  await x11Visible('calendar');
  // Two months on, and the 5th chosen with the pointer.
  await clickElement(calendar, '#next-month');
  await clickElement(calendar, '#next-month');
  await clickElement(calendar, '#calendar-grid .calendar-day[data-day="5"]');
  const left = await calendarView(calendar);
  assert.equal(left.selected, '5');
  assert.ok(left.tithis > 0, 'the grid shows tithis before the change');

  // Somewhere the window manager would not put a new window.
  const id = await app.windowId('calendar', { visibleOnly: true });
  const first = await xGeometry(id);
  await x('xdotool', 'windowmove', '--sync', id, '40', '30');
  const place = await waitFor(async () => {
    const at = await xGeometry(id);
    return (at.x !== first.x || at.y !== first.y) && at;
  });

  await hide('calendar');
  await released('calendar');
  // With its page the hidden window gave up its native window (and the
  // image of it that it shared with the X server).
  await assert.rejects(x('xwininfo', '-id', id), 'the old X window is gone');

  // Saved while the calendar has no page: the event finds no page, which reads
  // the record when it loads.
  const saved = await app.invoke('main', 'save_app_settings', {
    settings: { ...DEFAULT_SETTINGS, showGridTithi: false },
  });
  assert.equal(saved.ok, true, saved.error);

  await showCalendar('the calendar window shown again');
  const again = await app.page('calendar');
  const back = await waitFor(
    async () => {
      const view = await calendarView(again);
      return view.tithis === 0 ? view : null;
    },
    { what: 'the reloaded calendar with the saved switches' },
  );
  assert.deepEqual({ ...back, tithis: 0 }, { ...left, tithis: 0 }, 'the same month and day');
  const newId = await app.windowId('calendar', { visibleOnly: true });
  assert.deepEqual(await xGeometry(newId), place, 'the same place and size');
});

test('a window left near the bottom of the screen opens again exactly there, hidden and released', async () => {
  await x11Visible('calendar');
  const id = await app.windowId('calendar', { visibleOnly: true });
  const screen = windowGeometry(await x('xwininfo', '-root'));
  const first = await xGeometry(id);
  // Its frame inside the screen, but without room below for a frame guessed
  // larger than the window manager's.
  await x('xdotool', 'windowmove', '--sync', id, '60', String(screen.height - first.height - 30));
  const place = await waitFor(async () => {
    const at = await xGeometry(id);
    return (at.x !== first.x || at.y !== first.y) && at;
  });
  assert.ok(place.y + place.height <= screen.height, 'the window is on the screen');

  await hide('calendar');
  assert.deepEqual(await xGeometry(await showCalendar('the calendar shown again')), place, 'after a hide');

  await hide('calendar');
  await released('calendar');
  const reopened = await showCalendar('the calendar shown after its release');
  assert.deepEqual(await xGeometry(reopened), place, 'after a release');
});

test('a window left hanging off the bottom-right corner opens again fitted into it, its frame flush with the edges', async () => {
  await x11Visible('calendar');
  const id = await app.windowId('calendar', { visibleOnly: true });
  const screen = windowGeometry(await x('xwininfo', '-root'));
  const first = await xGeometry(id);
  await x(
    'xdotool',
    'windowmove',
    '--sync',
    id,
    String(screen.width - first.width / 2),
    String(screen.height - first.height / 2),
  );
  await waitFor(async () => (await xGeometry(id)).x > screen.width - first.width);

  await hide('calendar');
  const back = await showCalendar('the calendar shown again');
  const inner = await xGeometry(back);
  const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec(await x('xprop', '-id', back, '_NET_FRAME_EXTENTS'));
  assert.ok(extents, 'the window manager tells the frame');
  const [, right, , bottom] = extents.slice(1).map(Number);
  // The desktop of the tests has no panel: the work area is the screen.
  assert.deepEqual(
    { right: inner.x + inner.width + right, bottom: inner.y + inner.height + bottom },
    { right: screen.width, bottom: screen.height },
  );
});

test('a window shown again stays transparent until its page has drawn anew, then turns opaque', async () => {
  // The engine would first show the frame the window had when hidden: the
  // day before, or the language before a change made meanwhile.
  await x11Visible('calendar');
  const id = await app.windowId('calendar', { visibleOnly: true });
  const spy = spawn('xprop', ['-id', id, '-spy', '_NET_WM_WINDOW_OPACITY'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let told = '';
  spy.stdout.on('data', (chunk) => (told += chunk));
  try {
    await hide('calendar');
    await showCalendar('the calendar shown again');
    // Transparent, then fully opaque: never left veiled.
    await waitFor(() => /= 0\n[\s\S]*= 4294967295\n/.test(told), {
      what: `veiled, then opaque; xprop said: ${told}`,
    });
    const page = await app.page('calendar');
    assert.equal(await page.evaluate('document.visibilityState'), 'visible');
  } finally {
    spy.kill();
  }
});

test('a pane asked for while the settings page loads is the pane shown', async () => {
  for (const pane of ['about', 'widget']) {
    if (await loaded('settings')) {
      await hide('settings');
      await released('settings');
    }
    const shown = await app.invoke('main', 'show_settings_window', { page: pane });
    assert.equal(shown.ok, true, shown.error);
    await waitFor(() => app.isViewable('settings'), { what: 'the settings window' });
    const settings = await app.page('settings');
    await waitFor(async () => (await shownPane(settings)) === `pane-${pane}`, {
      what: `the ${pane} pane after a load on demand`,
    });
  }
});

async function x11Visible(label) {
  if (!(await app.isViewable(label))) {
    await app.invoke('main', label === 'calendar' ? 'show_calendar_window' : 'show_settings_window');
    await waitFor(() => app.isViewable(label), { what: `the ${label} window` });
  }
}
