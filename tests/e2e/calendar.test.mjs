// The calendar window of the real program, driven over DevTools: every month of
// BS 2000–2090, the range ends, the selection rules, the day marks, the display
// switches, hiding with Escape, and the look against kept reference images.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { clickElement, startApp, waitFor, x } from './harness.mjs';
import { decodePng, differingShare } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const REFERENCE_DIR = join(here, 'reference');
const UPDATE_REFERENCES = process.env.KELVORA_UPDATE_REFERENCES === '1';

// New York has daylight saving, so local-midnight arithmetic is exercised.
// The program runs on the real clock; what depends on today is worked out from
// the engine's answer for today.
const TIME_ZONE = 'America/New_York';

const DIGITS = '०१२३४५६७८९';
const deva = (value) => String(value).replace(/[0-9]/g, (digit) => DIGITS[digit]);

let app;
let page;
let today;
let monthNames;

const KEYS = {
  ArrowLeft: { key: 'ArrowLeft', code: 'ArrowLeft', windowsVirtualKeyCode: 37, nativeVirtualKeyCode: 37 },
  ArrowRight: { key: 'ArrowRight', code: 'ArrowRight', windowsVirtualKeyCode: 39, nativeVirtualKeyCode: 39 },
  t: { key: 't', code: 'KeyT', text: 't', windowsVirtualKeyCode: 84, nativeVirtualKeyCode: 84 },
  T: { key: 'T', code: 'KeyT', text: 'T', windowsVirtualKeyCode: 84, nativeVirtualKeyCode: 84, modifiers: 8 },
  Escape: { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 },
};

async function press(name) {
  const { text, ...key } = KEYS[name];
  await page.send(
    'Input.dispatchKeyEvent',
    text ? { type: 'keyDown', text, ...key } : { type: 'rawKeyDown', ...key },
  );
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
}

// A real pointer click in the middle of an element.
const click = (selector) => clickElement(page, selector);

// Displays a month through the two quick-jump selectors, as a user would.
function show(year, month) {
  return page.evaluate(`(() => {
    for (const [id, value] of [['select-year', ${year}], ['select-month', ${month}]]) {
      const select = document.getElementById(id);
      select.value = String(value);
      select.dispatchEvent(new Event('change'));
    }
  })()`);
}

function state() {
  return page.evaluate(`(() => {
    const $ = (id) => document.getElementById(id);
    const grid = $('calendar-grid');
    return {
      year: Number($('select-year').value),
      month: Number($('select-month').value),
      title: $('month-title').textContent,
      range: $('month-range').textContent,
      ns: $('calendar-ns-pill').textContent,
      selected: [...grid.querySelectorAll('.calendar-day.selected')].map((cell) => Number(cell.dataset.day)),
      today: [...grid.querySelectorAll('.calendar-day.today')].map((cell) => Number(cell.dataset.day)),
      inspector: $('inspector-bs-date').textContent,
      card: $('inspector-event-text').textContent,
      cardClass: $('inspector-event-card').className,
      tithiPill: $('inspector-tithi').hidden ? null : $('inspector-tithi').textContent,
      prevDisabled: $('prev-month').disabled,
      nextDisabled: $('next-month').disabled,
      todayDisabled: $('go-today').disabled,
      footer: $('today-text').textContent,
      ribbonShown: !$('monthly-highlights-section').hidden && $('monthly-highlights-section').offsetParent !== null,
      count: $('highlights-count').textContent,
    };
  })()`);
}

// Marks the current grid so that a test can tell whether it was rebuilt.
const markGrid = () =>
  page.evaluate(`document.querySelector('#calendar-grid .calendar-day').dataset.probe = 'kept'`);
const gridKept = () =>
  page.evaluate(`document.querySelector('#calendar-grid .calendar-day').dataset.probe === 'kept'`);

function inspectorFor(year, month, day) {
  return page.evaluate(`(() => {
    const weekday = TovrinDate.toGregorian(${year}, ${month}, ${day}).getDay();
    return TovrinDate.getDayInfo(${year}, ${month}, ${day}, weekday);
  })()`);
}

async function hideWithEscape() {
  await press('Escape');
  await waitFor(async () => !(await app.isViewable('calendar')), { what: 'the calendar window to hide' });
}

async function showAgain() {
  const result = await app.invoke('calendar', 'show_calendar_window');
  assert.deepEqual(result, { ok: true, value: null });
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window to show' });
}

async function saveSwitches(switches) {
  const current = await app.invoke('calendar', 'get_app_settings');
  assert.equal(current.ok, true, current.error);
  const saved = await app.invoke('calendar', 'save_app_settings', {
    settings: { ...current.value, ...switches },
  });
  assert.equal(saved.ok, true, saved.error);
}

before(async () => {
  app = await startApp({ tz: TIME_ZONE });
  page = await app.page('calendar');
  await waitFor(
    () => page.evaluate(`document.querySelectorAll('#calendar-grid [role=row] > *').length === 49`),
    {
      what: 'the first month to render',
    },
  );
  await showAgain();
  await page.evaluate('window.loadMarker = "same page"');
  today = await page.evaluate('TovrinDate.toBS(new Date())');
  assert.ok(today, 'today lies within BS 2000–2090');
  monthNames = await page.evaluate('TovrinDate.MONTHS');
});

after(async () => {
  await app?.stop();
});

test("opens on today's month with today selected; the header, selectors and footer are filled in", async () => {
  await waitFor(() => page.console.some((line) => line === 'Kelvora calendar initialized successfully.'), {
    what: 'the start-up line',
    timeout: 3000,
  });
  let s = await state();
  assert.deepEqual(
    [s.year, s.month, s.selected, s.today],
    [today.year, today.month, [today.day], [today.day]],
  );
  assert.equal(s.title, `${monthNames[today.month]} ${deva(today.year)}`);
  assert.ok(
    s.footer.startsWith(`आज: ${deva(today.day)} ${monthNames[today.month]} ${deva(today.year)} (`),
    s.footer,
  );
  assert.equal(s.todayDisabled, false);
  const current = await page.evaluate(
    `document.querySelector('.calendar-day.today').getAttribute('aria-current')`,
  );
  assert.equal(current, 'date');

  await show(2083, 6);
  s = await state();
  assert.equal(s.title, 'कार्तिक २०८३');
  assert.equal(s.range, 'Oct 18, 2026 \u2013 Nov 16, 2026');
  assert.equal(s.ns, 'ने.सं. ११४६');
  // Nepal Sambat 1147 begins within Kartik 2083: Mangsir and the months after it show it.
  for (const [y, m, ns] of [
    [2081, 6, 'ने.सं. ११४४'],
    [2081, 7, 'ने.सं. ११४५'],
    [2083, 7, 'ने.सं. ११४७'],
    [2083, 11, 'ने.सं. ११४७'],
    [2084, 0, 'ने.सं. ११४७'],
    [2050, 8, 'ने.सं. १११४'],
  ]) {
    await show(y, m);
    assert.equal((await state()).ns, ns, `${y}-${m + 1}`);
  }
  await show(2083, 6);
  assert.deepEqual([s.prevDisabled, s.nextDisabled], [false, false]);
  const cell = await page.evaluate(`(() => {
    const cell = document.querySelector('.calendar-day[data-day="10"]');
    return { label: cell.getAttribute('aria-label'), role: cell.getAttribute('role'), tab: cell.tabIndex };
  })()`);
  assert.ok(cell.label.startsWith('10 कार्तिक 2083, मंगलबार, Tuesday, Oct 27, 2026'), cell.label);
  // One tab stop in the grid: the selected day (day 1 of a month just entered).
  assert.deepEqual([cell.role, cell.tab], ['gridcell', -1]);
  await click('.calendar-day[data-day="10"]');
  assert.equal((await state()).inspector, 'मंगलबार, १० कार्तिक २०८३');
  assert.deepEqual(
    await page.evaluate(
      `[...document.querySelectorAll('#calendar-grid [tabindex="0"]')].map((c) => c.dataset.day)`,
    ),
    ['10'],
  );

  const selectors = await page.evaluate(`(() => {
    const options = (id) => [...document.getElementById(id).options].map((o) => [o.value, o.text]);
    return { years: options('select-year'), months: options('select-month'), names: TovrinDate.MONTHS };
  })()`);
  assert.equal(selectors.years.length, 91);
  assert.deepEqual(selectors.years[0], ['2000', '२००० वि.सं.']);
  assert.deepEqual(selectors.years[90], ['2090', '२०९० वि.सं.']);
  assert.deepEqual(
    selectors.months,
    selectors.names.map((name, index) => [String(index), name]),
  );
});

test('every month of BS 2000–2090 renders 7 headers and 42 cells with the right days and marks', async () => {
  // One pass inside the page: 1092 renders through the selectors would take
  // minutes as separate DevTools round trips. The AD number of every cell is
  // checked against the engine and against an independent day count that starts
  // at AD 1943-04-14 (BS 2000-01-01) and must run without gaps or repeats.
  const result = await page.evaluate(`(() => {
    const E = TovrinDate;
    const DAY = 86400000;
    const shortNames = E.WEEKDAYS_SHORT.join();
    const names = E.MONTHS;
    const $ = (id) => document.getElementById(id);
    const grid = $('calendar-grid');
    const problems = [];
    let monthsSeen = 0;
    let serial = Date.UTC(1943, 3, 14);
    for (let y = E.MIN_YEAR; y <= E.MAX_YEAR; y++) {
      $('select-year').value = String(y);
      $('select-year').dispatchEvent(new Event('change'));
      for (let m = 0; m < 12; m++) {
        $('select-month').value = String(m);
        $('select-month').dispatchEvent(new Event('change'));
        monthsSeen++;
        const note = (what) => { if (problems.length < 25) problems.push(y + '/' + m + ': ' + what); };
        // Seven rows of seven: the weekday names, then six weeks.
        const rows = [...grid.children];
        if (rows.length !== 7 || rows.some((row) => row.getAttribute('role') !== 'row' || row.children.length !== 7)) {
          note('grid rows');
        }
        const children = rows.flatMap((row) => [...row.children]);
        if (children.length !== 49) note('grid holds ' + children.length + ' cells');
        const heads = children.slice(0, 7);
        if (heads.map((h) => h.textContent).join() !== shortNames
            || !heads.every((h) => h.classList.contains('weekday') && h.getAttribute('role') === 'columnheader')
            || !heads[6].classList.contains('saturday') || heads.slice(0, 6).some((h) => h.classList.contains('saturday'))) {
          note('column headers');
        }
        if ($('month-title').textContent !== names[m] + ' ' + E.nepaliDigits(y)) note('title');
        // The Nepal Sambat year in force on the month's first day: it turns in Kartik.
        if ($('calendar-ns-pill').textContent !== 'ने.सं. ' + E.nepaliDigits(y - 937 + (m >= 7 ? 1 : 0))) note('Nepal Sambat pill');
        if ($('prev-month').disabled !== (y === E.MIN_YEAR && m === 0)) note('previous button');
        if ($('next-month').disabled !== (y === E.MAX_YEAR && m === 11)) note('next button');
        const cells = children.slice(7);
        const length = E.monthLength(y, m);
        const leading = E.toGregorian(y, m, 1).getDay();
        cells.forEach((cell, index) => {
          const day = index - leading + 1;
          const isDay = day >= 1 && day <= length;
          if (!isDay) {
            if (cell.className !== 'calendar-empty' || cell.getAttribute('aria-hidden') !== 'true') note('cell ' + index + ' should be empty');
            return;
          }
          if (!cell.classList.contains('calendar-day') || cell.dataset.day !== String(day)) { note('cell ' + index + ' should be day ' + day); return; }
          if (cell.getAttribute('aria-colindex') !== String((index % 7) + 1)) note('column of day ' + day);
          if (cell.tabIndex !== (cell.classList.contains('selected') ? 0 : -1)) note('tab stop of day ' + day);
          if (cell.querySelector('.bs-number').textContent !== E.nepaliDigits(day)) note('BS number of day ' + day);
          const ad = Number(cell.querySelector('.ad-number').textContent);
          if (ad !== E.toGregorian(y, m, day).getDate()) note('AD number of day ' + day + ' differs from the engine');
          if (ad !== new Date(serial).getUTCDate()) note('AD number of day ' + day + ' breaks the day count');
          const info = E.getDayInfo(y, m, day, new Date(serial).getUTCDay());
          serial += DAY;
          const has = (name) => cell.classList.contains(name);
          if (has('holiday') !== info.isHoliday || has('saturday') !== info.isSaturday || has('gov-holiday') !== info.isGovernmentHoliday) {
            note('markers of day ' + day);
          }
          const dots = [...cell.querySelectorAll('.event-dot')].map((dot) => dot.className + '|' + dot.title);
          // The engine's names, each in the one spelling the pages show.
          const spelt = (name) => KelvoraEnglishNames.normalized(name);
          const expected = info.isGovernmentHoliday ? ['event-dot holiday-dot|' + spelt(info.holidayName)]
            : info.events.length ? ['event-dot festival-dot|' + spelt(info.events[0])] : [];
          if (dots.join() !== expected.join()) note('dot of day ' + day + ': ' + dots.join());
          if (cell.querySelector('.tithi-text').textContent !== spelt(info.tithi)) note('tithi of day ' + day);
        });
      }
    }
    return { monthsSeen, problems, endSerial: serial };
  })()`);
  assert.equal(result.monthsSeen, 1092);
  assert.deepEqual(result.problems, []);
  // The day after BS 2090-12-30 (AD 2034-04-13).
  assert.equal(result.endSerial, Date.UTC(2034, 3, 14));
});

test('month steps stop at the range ends and cross year boundaries, with the selectors focused', async () => {
  const cases = [
    { from: [2000, 0], act: 'ArrowLeft', to: [2000, 0], prevDisabled: true, nextDisabled: false },
    { from: [2000, 0], act: '#prev-month', to: [2000, 0], prevDisabled: true, nextDisabled: false },
    { from: [2000, 0], act: 'ArrowRight', to: [2000, 1], prevDisabled: false, nextDisabled: false },
    { from: [2090, 11], act: 'ArrowRight', to: [2090, 11], prevDisabled: false, nextDisabled: true },
    { from: [2090, 11], act: '#next-month', to: [2090, 11], prevDisabled: false, nextDisabled: true },
    { from: [2090, 11], act: 'ArrowLeft', to: [2090, 10], prevDisabled: false, nextDisabled: false },
    { from: [2082, 11], act: 'ArrowRight', to: [2083, 0], prevDisabled: false, nextDisabled: false },
    { from: [2083, 0], act: 'ArrowLeft', to: [2082, 11], prevDisabled: false, nextDisabled: false },
    { from: [2082, 11], act: '#next-month', to: [2083, 0], prevDisabled: false, nextDisabled: false },
    { from: [2083, 0], act: '#prev-month', to: [2082, 11], prevDisabled: false, nextDisabled: false },
  ];
  for (const [index, c] of cases.entries()) {
    await show(...c.from);
    // Arrow keys go to the month even while a selector has the focus.
    await page.evaluate(`document.getElementById('${index % 2 ? 'select-month' : 'select-year'}').focus()`);
    if (c.act.startsWith('#')) await click(c.act);
    else await press(c.act);
    const s = await state();
    const what = `${c.act} from ${c.from.join('/')}`;
    assert.deepEqual([s.year, s.month], c.to, what);
    assert.equal(s.title, `${(await page.evaluate('TovrinDate.MONTHS'))[c.to[1]]} ${deva(c.to[0])}`, what);
    assert.deepEqual([s.prevDisabled, s.nextDisabled], [c.prevDisabled, c.nextDisabled], what);
  }
  await page.evaluate('document.activeElement.blur()');
});

// Paging leaves the old months' grids and layout behind, which the engine
// would hold until its heap grows a good deal; the page asks for one collection
// once paging stops, and the old months' nodes are gone after it.
test('once paging stops, the page has the old months collected, once', async () => {
  const nodes = async () => (await page.send('Memory.getDOMCounters')).nodes;
  await page.send('HeapProfiler.collectGarbage');
  const live = await nodes();
  await page.evaluate(`(() => {
    const collect = globalThis.gc;
    window.collections = 0;
    globalThis.gc = () => {
      window.collections++;
      collect();
    };
  })()`);
  const paged = await page.evaluate(`(async () => {
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    for (const id of ['next-month', 'prev-month']) {
      for (let i = 0; i < 30; i++) {
        document.getElementById(id).click();
        await frame();
      }
    }
    return window.collections;
  })()`);
  assert.equal(paged, 0, 'no collection while paging');
  await waitFor(() => page.evaluate('window.collections === 1'), { what: 'one collection after paging' });
  // The same month is shown again: only a few nodes (focus, toast) may differ.
  assert.ok((await nodes()) <= live + 50, `the node count back to about ${live}`);
  await new Promise((done) => setTimeout(done, 1500));
  assert.equal(await page.evaluate('window.collections'), 1, 'nothing more while idle');
});

test("moving into today's month selects today, any other month day 1; T and the today button come back", async () => {
  const here = [today.year, today.month];
  // A neighbouring month inside the range, and the step that leads back.
  const [away, back] =
    today.year === 2090 && today.month === 11
      ? ['#prev-month', '#next-month']
      : ['#next-month', '#prev-month'];
  await show(2050, 3);
  assert.deepEqual((await state()).selected, [1]);
  await press('t');
  let s = await state();
  assert.deepEqual([s.year, s.month, s.selected], [...here, [today.day]]);

  await click(away);
  s = await state();
  assert.notDeepEqual([s.year, s.month], here);
  assert.deepEqual([s.selected, s.today], [[1], []]);
  await click(back);
  s = await state();
  assert.deepEqual([s.year, s.month, s.selected, s.today], [...here, [today.day], [today.day]]);

  await show(2001, 5);
  await press('T');
  assert.deepEqual((await state()).selected, [today.day]);
  await show(2090, 11);
  await click('#go-today');
  s = await state();
  assert.deepEqual([s.year, s.month, s.selected], [...here, [today.day]]);
});

test('Escape hides the window; showing it again keeps the month and selection without a reload', async () => {
  // In today's month a day-1 selection stands for "nothing chosen yet" and moves
  // to today when the window next gains focus; any other selection stays.
  const here = [today.year, today.month];
  const other = today.year === 2081 && today.month === 10 ? [2081, 9] : [2081, 10];
  const cases = [
    { month: other, pick: 24, after: 24 },
    { month: here, pick: today.day === 2 ? 3 : 2, after: today.day === 2 ? 3 : 2 },
    { month: here, pick: 1, after: today.day },
  ];
  for (const c of cases) {
    await show(...c.month);
    await click(`.calendar-day[data-day="${c.pick}"]`);
    assert.deepEqual((await state()).selected, [c.pick]);
    await markGrid();
    await hideWithEscape();
    await showAgain();
    // Gaining the focus renders again, which rebuilds the grid. A window
    // manager may leave the focus where it was, or activate the window without
    // the page getting the keyboard; a person then clicks the window (on the
    // month's date range, which does nothing else).
    await waitFor(async () => !(await gridKept()), { what: 'the render on focus', timeout: 5000 }).catch(
      async () => {
        await x('xdotool', 'windowactivate', '--sync', await app.windowId('calendar', { visibleOnly: true }));
        if (!(await page.evaluate('document.hasFocus()'))) await click('#month-range');
        await waitFor(async () => !(await gridKept()), { what: 'the render on focus' });
      },
    );
    const s = await state();
    const what = `day ${c.pick} of ${c.month.join('/')}`;
    assert.deepEqual([s.year, s.month, s.selected], [...c.month, [c.after]], what);
    assert.equal(await page.evaluate('window.loadMarker'), 'same page', what);
  }
});

test('a government holiday with events: red dot, is-gov chip after its first holiday, only holidays in the card', async () => {
  // BS 2083 कार्तिक 22: Laxmi Puja is a public holiday, and the data lists Kukur
  // Tihar (and the Sunday day off) as events.
  await show(2083, 6);
  const info = await inspectorFor(2083, 6, 22);
  assert.equal(info.isGovernmentHoliday, true);
  assert.equal(info.holidays[0], 'दीपावली (लक्ष्मी पूजा)');
  assert.ok(info.events.includes('कुकुर तिहार'));

  const cell = await page.evaluate(`(() => {
    const cell = document.querySelector('.calendar-day[data-day="22"]');
    const chip = [...document.querySelectorAll('#monthly-holiday-chips .holiday-chip')].find((c) => c.dataset.day === '22');
    return {
      classes: [...cell.classList].sort(),
      dots: [...cell.querySelectorAll('.event-dot')].map((d) => [d.className, d.title]),
      numberColour: getComputedStyle(cell.querySelector('.bs-number')).color,
      chip: chip && { className: chip.className, date: chip.querySelector('.chip-date').textContent,
        name: chip.querySelector('.chip-name').textContent, title: chip.title, bold: chip.querySelector('.chip-date').tagName },
      chips: document.querySelectorAll('#monthly-holiday-chips .holiday-chip').length,
      entries: TovrinDate.getMonthHolidays(2083, 6).length,
    };
  })()`);
  assert.ok(cell.classes.includes('holiday') && cell.classes.includes('gov-holiday'), cell.classes.join(' '));
  assert.deepEqual(cell.dots, [['event-dot holiday-dot', 'दीपावली (लक्ष्मी पूजा)']]);
  assert.equal(cell.numberColour, 'rgb(185, 28, 28)');
  assert.deepEqual(cell.chip, {
    className: 'holiday-chip is-gov',
    date: '२२ गते',
    name: 'दीपावली (लक्ष्मी पूजा)',
    title: 'क्लिक गरी यो दिन हेर्नुहोस्',
    bold: 'STRONG',
  });
  assert.equal(cell.chips, cell.entries);
  assert.equal((await state()).count, deva(cell.entries));

  // A first click gives the page the focus, whose own render must not be taken
  // for one caused by the chip.
  await click('#month-title');
  await markGrid();
  await click('#monthly-holiday-chips .holiday-chip[data-day="22"]');
  const s = await state();
  assert.ok(await gridKept(), 'a chip click must not rebuild the grid');
  assert.deepEqual(s.selected, [22]);
  assert.equal(s.cardClass, 'inspector-event-card is-holiday');
  assert.equal(s.card, `🏛️ सार्वजनिक बिदा: ${info.holidays.join(' • ')}`);
  assert.ok(!s.card.includes('कुकुर'), s.card);
});

test('a plain Saturday: red number, no dot, no chip and the Saturday card', async () => {
  const found = await page.evaluate(`(() => {
    for (let m = 0; m < 12; m++) {
      for (let d = 1; d <= TovrinDate.monthLength(2083, m); d++) {
        const info = TovrinDate.getDayInfo(2083, m, d);
        if (info.isSaturday && !info.isGovernmentHoliday && info.events.length === 0) return { month: m, day: d };
      }
    }
    return null;
  })()`);
  assert.ok(found, 'BS 2083 has a Saturday without names');
  await show(2083, found.month);
  await click(`.calendar-day[data-day="${found.day}"]`);
  const cell = await page.evaluate(`(() => {
    const cell = document.querySelector('.calendar-day[data-day="${found.day}"]');
    return {
      classes: [...cell.classList].sort(),
      dots: cell.querySelectorAll('.event-dot').length,
      numberColour: getComputedStyle(cell.querySelector('.bs-number')).color,
      chip: document.querySelector('#monthly-holiday-chips [data-day="${found.day}"]') !== null,
    };
  })()`);
  assert.deepEqual(cell.classes, ['calendar-day', 'holiday', 'saturday', 'selected']);
  assert.equal(cell.dots, 0);
  assert.equal(cell.numberColour, 'rgb(185, 28, 28)');
  assert.equal(cell.chip, false);
  const s = await state();
  assert.equal(s.cardClass, 'inspector-event-card is-saturday');
  assert.equal(s.card, '🌴 शनिबार (साप्ताहिक बिदा)');
});

test('before the sourced holiday years festivals show without the holiday mark, with every tithi', async () => {
  // BS 2050 बैशाख: fixed public holidays on days 1 and 19; Matatirtha Aunsi (day 9) and
  // Buddha Jayanti (day 24) as festivals, not holidays; day 5 (AD 1993-04-17) is a
  // Saturday. Day 11 (Loktantra Diwas, kept from 2064) is a plain day.
  await show(2050, 0);
  const grid = await page.evaluate(`(() => [...document.querySelectorAll('.calendar-day')].map((cell) => ({
    day: Number(cell.dataset.day),
    holiday: cell.classList.contains('holiday'),
    saturday: cell.classList.contains('saturday'),
    dot: cell.querySelector('.event-dot')?.className ?? null,
    tithi: cell.querySelector('.tithi-text').textContent,
    ad: new Date(TovrinDate.toGregorian(2050, 0, Number(cell.dataset.day))).getDay(),
  })))()`);
  assert.equal(grid.length, 31);
  for (const cell of grid) {
    const fixedHoliday = cell.day === 1 || cell.day === 19;
    assert.notEqual(cell.tithi, '', `day ${cell.day}`);
    assert.equal(cell.saturday, cell.ad === 6, `day ${cell.day}`);
    assert.equal(cell.holiday, cell.ad === 6 || fixedHoliday, `day ${cell.day}`);
    const dot = fixedHoliday
      ? 'event-dot holiday-dot'
      : cell.day === 9 || cell.day === 24
        ? 'event-dot festival-dot'
        : null;
    assert.equal(cell.dot, dot, `day ${cell.day}`);
  }
  const chips = await page.evaluate(`[...document.querySelectorAll('#monthly-holiday-chips .holiday-chip')]
    .map((chip) => [chip.dataset.day, chip.className, chip.querySelector('.chip-name').textContent])`);
  assert.deepEqual(chips, [
    ['1', 'holiday-chip is-gov', 'नयाँ वर्ष (नववर्षारम्भ)'],
    ['9', 'holiday-chip is-event', 'मातातीर्थ औंसी (आमाको मुख हेर्ने दिन)'],
    ['19', 'holiday-chip is-gov', 'अन्तर्राष्ट्रिय श्रमिक दिवस'],
    ['24', 'holiday-chip is-event', 'बुद्ध जयन्ती'],
  ]);
  await click('.calendar-day[data-day="24"]');
  let s = await state();
  assert.equal(s.tithiPill, 'तिथि: पूर्णिमा');
  assert.equal(s.cardClass, 'inspector-event-card is-festival');
  assert.equal(s.card, '✨ पर्व / दिवस: बुद्ध जयन्ती');
  await click('.calendar-day[data-day="5"]');
  s = await state();
  assert.equal(s.tithiPill, 'तिथि: एकादशी');
  assert.equal(s.card, '🌴 शनिबार (साप्ताहिक बिदा)');
  assert.equal(s.inspector, 'शनिबार, ५ बैशाख २०५०');
  // Every year carries tithis and festivals, so no day notes that it lacks them.
  const coverage = () =>
    page.evaluate(
      `(() => { const p = document.getElementById('inspector-coverage'); return p.hidden ? null : p.textContent; })()`,
    );
  assert.equal(await coverage(), null);
  await show(2000, 0);
  await click('.calendar-day[data-day="1"]');
  assert.equal(await coverage(), null);
  assert.match((await state()).tithiPill, /^तिथि: /);

  // A month without any names shows the empty ribbon text and a zero count.
  await show(2050, 2);
  const empty = await page.evaluate(
    `document.querySelector('#monthly-holiday-chips .highlights-empty')?.textContent`,
  );
  assert.equal(empty, 'यस महिनामा कुनै विशेष बिदा वा पर्व सूचीकृत छैन।');
  assert.equal((await state()).count, '०');
});

test('the display switches follow settings-changed; a payload without them turns all three on', async (t) => {
  t.after(() => saveSwitches({ showGridTithi: true, highlightHolidays: true, showHighlightsRibbon: true }));
  await show(2083, 0);
  const look = () =>
    page.evaluate(`(() => {
    const cells = [...document.querySelectorAll('.calendar-day')];
    const gov = document.querySelector('.calendar-day[data-day="1"]');
    const plain = cells.find((c) => !c.classList.contains('holiday') && !c.querySelector('.event-dot') && !c.classList.contains('selected') && !c.classList.contains('today'));
    return {
      tithis: cells.filter((c) => c.querySelector('.tithi-text').textContent !== '').length,
      govMarked: document.querySelectorAll('.calendar-day.gov-holiday').length,
      govLooksPlain: getComputedStyle(gov).backgroundColor === getComputedStyle(plain).backgroundColor,
      govNumber: getComputedStyle(gov.querySelector('.bs-number')).color,
      govDot: gov.querySelector('.event-dot')?.className ?? null,
    };
  })()`);
  // Day 1 of बैशाख is a public holiday every year; select another day so that
  // the selection look does not hide the holiday tint.
  await click('.calendar-day[data-day="2"]');
  const on = await look();
  assert.ok(on.tithis > 0);
  assert.ok(on.govMarked > 0);
  assert.equal(on.govLooksPlain, false, 'highlighted holidays are tinted crimson');

  // Every drawn colour of the page that is a red: text, backgrounds, borders.
  const reds = () =>
    page.evaluate(`(() => {
    const found = [];
    for (const element of document.querySelectorAll('body *')) {
      if (element.getClientRects().length === 0) continue;
      const style = getComputedStyle(element);
      for (const property of ['color', 'backgroundColor', 'borderTopColor']) {
        const [r, g, b, a = 1] = (style[property].match(/[\\d.]+/g) || []).map(Number);
        if (a > 0 && r - Math.max(g, b) > 60 && (property !== 'borderTopColor' || parseFloat(style.borderTopWidth) > 0)) {
          found.push((element.id || element.className) + ' ' + property + ' ' + style[property]);
        }
      }
    }
    return found;
  })()`);
  // A public holiday (day 1) selected, so that its details show as well.
  await click('.calendar-day[data-day="1"]');
  assert.notDeepEqual(await reds(), [], 'holidays are red while highlighted');
  await saveSwitches({ highlightHolidays: false });
  await waitFor(async () => (await look()).govMarked === 0, { what: 'the render after settings-changed' });
  assert.deepEqual(await reds(), [], 'nothing is red with the highlight off');
  await click('.calendar-day[data-day="2"]');

  await saveSwitches({ showGridTithi: false, highlightHolidays: false, showHighlightsRibbon: false });
  await waitFor(async () => (await look()).tithis === 0, { what: 'the render after settings-changed' });
  const off = await look();
  assert.equal(off.govMarked, 0);
  assert.equal(off.govLooksPlain, true);
  // A holiday keeps its dot, in grey, and its number reads like any other day's.
  assert.equal(off.govNumber, 'rgb(15, 23, 42)');
  assert.equal(off.govDot, 'event-dot holiday-dot');
  await click('.calendar-day[data-day="1"]');
  let s = await state();
  assert.equal(s.tithiPill, `तिथि: ${(await inspectorFor(2083, 0, 1)).tithi}`);
  assert.equal(s.ribbonShown, false);
  // The hidden ribbon is still rebuilt for each month.
  await show(2050, 0);
  assert.equal((await state()).count, '४');
  await show(2083, 0);

  // The host only ever sends whole records, so a record without the switches is
  // handed to the page's settings handler directly.
  await page.evaluate(`applySettings({ widgetTheme: 'dark' })`);
  const back = await look();
  s = await state();
  assert.deepEqual([back.tithis > 0, back.govMarked > 0, s.ribbonShown], [true, true, true]);
});

test('the settings button and the footer links open the settings window', async () => {
  const settings = await app.page('settings');
  for (const selector of ['#open-settings-btn', '#open-settings-footer', '#open-about']) {
    await settings.evaluate('kelvora.window.hide()');
    await waitFor(async () => !(await app.isViewable('settings')), { what: 'the settings window to hide' });
    await click(selector);
    await waitFor(() => app.isViewable('settings'), { what: `the settings window after ${selector}` });
    assert.equal(await page.evaluate('location.hash'), '', selector);
  }
  await settings.evaluate('kelvora.window.hide()');
});

// --- reference images --------------------------------------------------------

test('the look of a month with holidays matches the reference images', async (t) => {
  const shots = [
    { name: 'calendar-magh-2081.png', month: [2081, 9], pick: 16 },
    { name: 'calendar-baisakh-2050.png', month: [2050, 0], pick: 1 },
  ];
  for (const shot of shots) {
    await show(...shot.month);
    await click(`.calendar-day[data-day="${shot.pick}"]`);
    // Let a hover or transition settle before the picture is taken.
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 2, y: 2 });
    await new Promise((done) => setTimeout(done, 300));
    // Everything above the footer, whose line about today changes every day.
    const clip = await page.evaluate(`(() => {
      window.scrollTo(0, 0);
      const bottom = document.querySelector('.calendar-footer').getBoundingClientRect().top;
      return { x: 0, y: 0, width: document.documentElement.clientWidth, height: Math.floor(Math.min(bottom, innerHeight)), scale: 1 };
    })()`);
    const { data } = await page.send('Page.captureScreenshot', { format: 'png', clip });
    const actual = Buffer.from(data, 'base64');
    const file = join(REFERENCE_DIR, shot.name);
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
    assert.deepEqual([got.width, got.height], [want.width, want.height], shot.name);
    // Colour only; the per-channel step is small enough to see the holiday
    // tint come or go while anti-aliasing moves a few pixels.
    const share = differingShare(got, want, { tolerance: 16, channels: 3 });
    if (share >= 0.005) writeFileSync(join(REFERENCE_DIR, `${shot.name}.actual.png`), actual);
    assert.ok(share < 0.005, `${shot.name}: ${(share * 100).toFixed(2)} % of pixels differ`);
  }
});
