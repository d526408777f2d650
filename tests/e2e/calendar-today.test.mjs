// The calendar's "today" on the real program's clock, moved by libfaketime:
// midnight passing with the calendar open and with a calendar never opened
// (its page loaded hidden at start), and the clock set forward and back while
// the calendar shows today's month, another month, or nothing at all.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { fakeClockEnv, startApp, waitFor } from './harness.mjs';

// Kathmandu is UTC+5:45 all year.
const KATHMANDU = 'Asia/Kathmandu';
const kathmandu = (y, m, d, hh, mm, ss = 0) => Date.UTC(y, m - 1, d, hh, mm, ss) - (5 * 60 + 45) * 60000;
const FAKETIME_LIBRARY = fakeClockEnv(0).LD_PRELOAD;

const DIGITS = '०१२३४५६७८९';
const deva = (value) => String(value).replace(/[0-9]/g, (digit) => DIGITS[digit]);

// A day turns up within the page's check interval (15 s) or on showing; the
// waits allow for a slow machine and are not what the tests measure.
const TURN = { timeout: 90000, interval: 250 };

const apps = [];
after(async () => {
  await Promise.all(apps.map((app) => app.stop()));
});

async function start(options) {
  const app = await startApp({ tz: KATHMANDU, ...options });
  apps.push(app);
  return app;
}

function calendarState(page) {
  return page.evaluate(`(() => {
    const $ = (id) => document.getElementById(id);
    const days = (selector) => [...document.querySelectorAll('#calendar-grid ' + selector)].map((c) => Number(c.dataset.day));
    return {
      year: Number($('select-year').value),
      month: Number($('select-month').value),
      title: $('month-title').textContent,
      selected: days('.calendar-day.selected'),
      today: days('.calendar-day.today'),
      footer: $('today-text').textContent,
    };
  })()`);
}

// What the calendar must show when it shows today's month: today marked and selected.
function todaysMonth({ year, month, day }, names) {
  return {
    year,
    month,
    title: `${names[month]} ${deva(year)}`,
    selected: [day],
    today: [day],
    footer: `आज: ${deva(day)} ${names[month]} ${deva(year)}`,
  };
}

const withoutFooterTail = (state) => ({ ...state, footer: state.footer.replace(/ \(.*$/, '') });

async function showCalendar(app) {
  const shown = await app.invoke('main', 'show_calendar_window');
  assert.equal(shown.ok, true, shown.error);
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window to show' });
}

async function pressEscape(page) {
  const key = { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 };
  await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
}

async function hideWithEscape(app, page) {
  await pressEscape(page);
  await waitFor(async () => !(await app.isViewable('calendar')), { what: 'the calendar window to hide' });
}

test('midnight: an open calendar and one never opened both move to the new day and month', async () => {
  // BS 2083 मंसिर has 29 days: AD 2026-12-15 is its last, the 16th is 1 पुष.
  // Both programs start a little before midnight, with time to start up.
  const clock = kathmandu(2026, 12, 15, 23, 59, 30);
  const [open, unopened] = await Promise.all([
    start({ env: fakeClockEnv(clock) }),
    start({ env: fakeClockEnv(clock) }),
  ]);
  const openPage = await open.page('calendar');
  const unopenedPage = await unopened.page('calendar');
  const names = await openPage.evaluate('TovrinDate.MONTHS');
  const before = todaysMonth({ year: 2083, month: 7, day: 29 }, names);
  const after = todaysMonth({ year: 2083, month: 8, day: 1 }, names);
  assert.equal(names[8], 'पुष');

  await showCalendar(open);
  await waitFor(async () => (await calendarState(openPage)).today.length === 1, { what: 'the first render' });
  assert.equal(
    await openPage.evaluate('new Date().getHours()'),
    23,
    'the check of the old day ran before midnight',
  );
  assert.deepEqual(withoutFooterTail(await calendarState(openPage)), before, 'open calendar before midnight');
  assert.deepEqual(
    withoutFooterTail(await calendarState(unopenedPage)),
    before,
    'hidden calendar before midnight',
  );

  // No input at all: the widget turns, and so does the open calendar.
  const widget = await open.page('main');
  await waitFor(
    async () =>
      (await widget.evaluate(`document.getElementById('nepali-date').textContent`)).includes('१ पुष'),
    { ...TURN, what: 'the widget to turn to 1 Push' },
  );
  const turned = await waitFor(
    async () => {
      const state = withoutFooterTail(await calendarState(openPage));
      return state.today[0] === 1 ? state : false;
    },
    { ...TURN, what: 'the open calendar to mark the new day' },
  );
  assert.deepEqual(turned, after, 'open calendar after midnight');

  // Closed with Escape and opened again from the widget: still the new day.
  await hideWithEscape(open, openPage);
  await showCalendar(open);
  assert.deepEqual(withoutFooterTail(await calendarState(openPage)), after, 'opened again after midnight');

  // The calendar that was never shown opens on the new day too.
  const unopenedWidget = await unopened.page('main');
  await waitFor(
    async () =>
      (await unopenedWidget.evaluate(`document.getElementById('nepali-date').textContent`)).includes('१ पुष'),
    { ...TURN, what: 'the second widget to turn' },
  );
  await showCalendar(unopened);
  await waitFor(async () => (await calendarState(unopenedPage)).today[0] === 1, {
    ...TURN,
    what: 'the first opening to show the new day',
  });
  assert.deepEqual(
    withoutFooterTail(await calendarState(unopenedPage)),
    after,
    'first opened after midnight',
  );
});

test('clock set forward and back: today’s month follows today, a browsed month stays, a hidden calendar opens on today', async () => {
  // The clock is read from a file the test rewrites, as a person or the network
  // time service sets it; only the wall clock jumps, as it does then.
  const folder = mkdtempSync(join(tmpdir(), 'kelvora-clock-'));
  const file = join(folder, 'faketime');
  const setClock = (epochMs) => {
    const offset = Math.round((epochMs - Date.now()) / 1000);
    writeFileSync(`${file}.new`, `${offset >= 0 ? '+' : ''}${offset}\n`);
    renameSync(`${file}.new`, file);
  };
  setClock(kathmandu(2026, 12, 10, 10, 0));
  try {
    const app = await start({
      env: {
        LD_PRELOAD: FAKETIME_LIBRARY,
        FAKETIME_TIMESTAMP_FILE: file,
        FAKETIME_NO_CACHE: '1',
        FAKETIME_DONT_FAKE_MONOTONIC: '1',
      },
    });
    const page = await app.page('calendar');
    const names = await page.evaluate('TovrinDate.MONTHS');
    const bsOf = (y, m, d) => page.evaluate(`TovrinDate.toBS(new Date(${y}, ${m - 1}, ${d}, 12))`);
    await showCalendar(app);
    assert.deepEqual(
      withoutFooterTail(await calendarState(page)),
      todaysMonth(await bsOf(2026, 12, 10), names),
      'start: 24 Mangsir',
    );

    const cases = [
      {
        what: 'forward five weeks with today’s month shown: the calendar follows',
        clock: [2027, 1, 20],
        expect: async (today) => todaysMonth(today, names),
      },
      {
        what: 'back, while another month is browsed: that month and its selection stay',
        browse: { year: 2050, month: 0, day: 5 },
        clock: [2026, 12, 10],
        expect: async (today) => ({
          year: 2050,
          month: 0,
          title: `${names[0]} ${deva(2050)}`,
          selected: [5],
          today: [],
          footer: `आज: ${deva(today.day)} ${names[today.month]} ${deva(today.year)}`,
        }),
      },
      {
        what: 'forward while hidden after looking at today: shown again on the new today',
        goToday: true,
        hide: true,
        clock: [2027, 2, 15],
        expect: async (today) => todaysMonth(today, names),
      },
      {
        what: 'back a day within the month, today selected: the selection goes along',
        clock: [2027, 2, 14],
        expect: async (today) => todaysMonth(today, names),
      },
    ];
    for (const c of cases) {
      if (c.browse) {
        await page.evaluate(`(() => {
          for (const [id, value] of [['select-year', ${c.browse.year}], ['select-month', ${c.browse.month}]]) {
            const select = document.getElementById(id);
            select.value = String(value);
            select.dispatchEvent(new Event('change'));
          }
          document.querySelector('.calendar-day[data-day="${c.browse.day}"]').click();
        })()`);
      }
      if (c.goToday) await page.evaluate(`document.getElementById('go-today').click()`);
      if (c.hide) await hideWithEscape(app, page);
      const today = await bsOf(...c.clock);
      setClock(kathmandu(...c.clock, 12, 0));
      await waitFor(async () => (await page.evaluate('new Date().getDate()')) === c.clock[2], {
        what: `the page's clock at ${c.clock.join('-')}`,
      });
      if (c.hide) await showCalendar(app);
      const expected = await c.expect(today);
      const seen = await waitFor(
        async () => {
          const state = withoutFooterTail(await calendarState(page));
          return state.footer === expected.footer ? state : false;
        },
        { ...TURN, what: c.what },
      );
      assert.deepEqual(seen, expected, c.what);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
