// The calendar page's tools that need no page: reading a typed BS or AD date,
// the day as copied text, and the iCalendar export, run against a real engine
// built from the fixture data set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

import { ROOT, buildEngine, loadEngine } from './support/engine.mjs';

const engine = loadEngine(buildEngine());
vm.runInThisContext(readFileSync(join(ROOT, 'web/calendar-tools.js'), 'utf8'), {
  filename: 'calendar-tools.js',
});
const { parseDateEntry, dateAsText, buildHolidayCalendar, foldLine } = globalThis.CalendarTools;

test('typed dates are read in the chosen calendar, or refused with a reason', () => {
  const cases = [
    // typed, system, expected BS (0-based month) or the start of the message
    ['2083-08-29', 'bs', { year: 2083, month: 7, day: 29, system: 'bs' }],
    ['२०८३-०८-२९', 'bs', { year: 2083, month: 7, day: 29, system: 'bs' }],
    [' 2083 / 8 / 29 ', 'bs', { year: 2083, month: 7, day: 29, system: 'bs' }],
    ['2026-12-15', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['२०२६-१२-१५', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['Dec 15, 2026', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    // Day first, as Nepal and Britain write it, in the forms people type.
    ['15 Dec 2026', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['15 December, 2026', 'bs', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['15th dec. 2026', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['15-Dec-2026', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['Tue, 15 Dec 2026', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['१५ Dec २०२६', 'ad', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['30 Feb 2026', 'ad', 'मिति बुझिएन।'],
    ['15 Decimal 2026', 'ad', 'मिति बुझिएन।'],
    // An English month name can only be AD, whichever calendar was chosen.
    ['Tuesday, December 15, 2026', 'bs', { year: 2083, month: 7, day: 29, system: 'ad' }],
    ['2000-01-01', 'bs', { year: 2000, month: 0, day: 1, system: 'bs' }],
    ['2090-12-30', 'bs', { year: 2090, month: 11, day: 30, system: 'bs' }],
    ['', 'bs', 'मिति लेख्नुहोस्। Enter a date.'],
    ['hello', 'bs', 'मिति बुझिएन। Not a date: write it as 2083-08-29.'],
    ['2083-13-01', 'bs', 'मिति बुझिएन। Not a date: write it as 2083-08-29.'],
    ['2083-00-10', 'bs', 'मिति बुझिएन।'],
    ['2026-02-30', 'ad', 'मिति बुझिएन। Not a date: write it as 2026-12-15, Dec 15, 2026 or 15 Dec 2026.'],
    ['Decimal 5, 2026', 'ad', 'मिति बुझिएन।'],
    ['1999-12-30', 'bs', 'वि.सं. २०००–२०९० भित्रको मिति मात्र। Only dates within BS 2000–2090.'],
    ['2091-01-01', 'bs', 'वि.सं. २०००–२०९० भित्रको मिति मात्र।'],
    ['1943-04-13', 'ad', 'वि.सं. २०००–२०९० भित्रको मिति मात्र।'],
    ['2083-02-33', 'bs', `यो महिनामा ${engine.nepaliDigits(engine.monthLength(2083, 1))} दिन मात्र छन्।`],
  ];
  for (const [typed, system, expected] of cases) {
    const result = parseDateEntry(engine, typed, system);
    if (typeof expected === 'string') {
      assert.equal(result.ok, false, `${typed} should be refused`);
      assert.ok(result.message.startsWith(expected), `${typed}: ${result.message}`);
    } else {
      assert.deepEqual(result, { ok: true, ...expected }, typed);
    }
  }
  // The AD reading agrees with the engine on both sides of a year's turn.
  for (const [y, m, d] of [
    [2024, 4, 13],
    [2024, 4, 12],
    [1943, 4, 14],
    [2034, 1, 1],
  ]) {
    const bs = engine.toBS(new Date(y, m - 1, d));
    const typed = `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
    assert.deepEqual(
      parseDateEntry(engine, typed, 'ad'),
      { ok: true, year: bs.year, month: bs.month, day: bs.day, system: 'ad' },
      typed,
    );
  }
});

test('a copied day reads as the widget writes it, then its AD date', () => {
  vm.runInThisContext(readFileSync(join(ROOT, 'web/english-names.js'), 'utf8'), {
    filename: 'english-names.js',
  });
  const english = globalThis.KelvoraEnglishNames;
  const cases = [
    // year, month (0-based), day, names, copied text
    [2083, 7, 29, null, 'मंगलबार, २९ मंसिर २०८३ (Dec 15, 2026)'],
    [2081, 0, 1, null, 'शनिबार, १ बैशाख २०८१ (Apr 13, 2024)'],
    [2083, 7, 29, english, 'Tuesday, 29 Mangsir 2083 (Dec 15, 2026)'],
    [2083, 8, 1, english, 'Wednesday, 1 Poush 2083 (Dec 16, 2026)'],
  ];
  for (const [year, month, day, names, text] of cases) {
    assert.equal(dateAsText(engine, year, month, day, names), text);
  }
});

test('long lines fold at 75 octets without splitting a character', () => {
  const line = `SUMMARY:${'दशैँ, तिहार; '.repeat(20)}`;
  const folded = foldLine(line);
  const pieces = folded.split('\r\n');
  assert.ok(pieces.length > 1);
  for (const piece of pieces) {
    assert.ok(Buffer.byteLength(piece, 'utf8') <= 75, piece);
    assert.equal(Buffer.from(piece, 'utf8').toString('utf8'), piece);
  }
  assert.ok(pieces.slice(1).every((piece) => piece.startsWith(' ')));
  assert.equal(folded.replace(/\r\n /g, ''), line);
  assert.equal(foldLine('VERSION:2.0'), 'VERSION:2.0');
});

function unfoldEvents(text) {
  const lines = text.replace(/\r\n /g, '').split('\r\n');
  const events = [];
  let current = null;
  for (const line of lines) {
    if (line === 'BEGIN:VEVENT') current = {};
    else if (line === 'END:VEVENT') {
      events.push(current);
      current = null;
    } else if (current) {
      const colon = line.indexOf(':');
      current[line.slice(0, colon)] = line.slice(colon + 1);
    }
  }
  return events;
}

test('the year export holds one all-day event per day and name, with stable UIDs', () => {
  const year = 2081; // inside the fixture's per-day data
  const first = buildHolidayCalendar(engine, year, new Date(Date.UTC(2026, 11, 15, 10, 30, 5)));
  const again = buildHolidayCalendar(engine, year, new Date(Date.UTC(2027, 0, 2, 8, 0, 0)));
  const text = first.text;

  assert.ok(text.startsWith('BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:'));
  assert.ok(text.endsWith('END:VCALENDAR\r\n'));
  assert.doesNotMatch(text.replace(/\r\n/g, ''), /[\r\n]/, 'bare line ends');
  for (const line of text.split('\r\n')) assert.ok(Buffer.byteLength(line) <= 75, line);

  // What the engine says, day by day.
  const expected = [];
  for (let month = 0; month < 12; month++) {
    for (let day = 1; day <= engine.monthLength(year, month); day++) {
      const ad = engine.toGregorian(year, month, day);
      const info = engine.getDayInfo(year, month, day);
      const date = `${ad.getFullYear()}${String(ad.getMonth() + 1).padStart(2, '0')}${String(ad.getDate()).padStart(2, '0')}`;
      const seen = new Set();
      for (const [names, category] of [
        [info.holidays, 'Public holiday'],
        [info.events, 'Festival'],
      ]) {
        for (const name of names) {
          if (seen.has(name)) continue;
          seen.add(name);
          expected.push({ date, name, category });
        }
      }
    }
  }
  const events = unfoldEvents(text);
  assert.ok(
    expected.some((e) => e.category === 'Festival') && expected.some((e) => e.category === 'Public holiday'),
  );
  const unescape = (value) => value.replace(/\\([\\;,])/g, '$1').replace(/\\n/g, '\n');
  assert.deepEqual(
    events.map((e) => ({
      date: e['DTSTART;VALUE=DATE'],
      name: unescape(e.SUMMARY),
      category: unescape(e.CATEGORIES),
    })),
    expected,
  );
  assert.equal(first.count, expected.length);

  for (const event of events) {
    assert.equal(event.DTSTAMP, '20261215T103005Z');
    const start = event['DTSTART;VALUE=DATE'];
    const next = new Date(Date.UTC(+start.slice(0, 4), +start.slice(4, 6) - 1, +start.slice(6) + 1));
    assert.equal(event['DTEND;VALUE=DATE'], next.toISOString().slice(0, 10).replace(/-/g, ''));
  }
  const uids = events.map((e) => e.UID);
  assert.equal(new Set(uids).size, uids.length, 'UIDs are unique');
  assert.deepEqual(
    unfoldEvents(again.text).map((e) => e.UID),
    uids,
    'UIDs do not depend on the moment',
  );
});

test('names with iCalendar delimiters are escaped', () => {
  const fake = Object.create(engine, {
    getDayInfo: {
      value: (y, m, d, w) =>
        m === 0 && d === 1
          ? { ...engine.getDayInfo(y, m, d, w), holidays: ['A, B; C\\D'], events: [] }
          : { ...engine.getDayInfo(y, m, d, w), holidays: [], events: [] },
    },
  });
  const [event] = unfoldEvents(buildHolidayCalendar(fake, 2083).text);
  assert.equal(event.SUMMARY, 'A\\, B\\; C\\\\D');
});

test('a name kept on one weekday all through a period is one weekly event; others stay one a day', () => {
  const year = 2083;
  // Sundays of the year's last eight weeks carry a weekly day off; a festival falls on
  // three Sundays only, another on four Sundays with a week left out.
  const sundays = [];
  for (let month = 0; month < 12; month++) {
    for (let day = 1; day <= engine.monthLength(year, month); day++) {
      if (engine.toGregorian(year, month, day).getDay() === 0) sundays.push(`${month}-${day}`);
    }
  }
  const weekly = new Set(sundays.slice(-8));
  const threeWeeks = new Set(sundays.slice(0, 3));
  const withGap = new Set([sundays[5], sundays[6], sundays[8], sundays[9]]);
  const fake = Object.create(engine, {
    getDayInfo: {
      value: (y, m, d, w) => {
        const key = `${m}-${d}`;
        const events = [];
        if (weekly.has(key)) events.push('weekly day off');
        if (threeWeeks.has(key)) events.push('three weeks');
        if (withGap.has(key)) events.push('with a gap');
        return { ...engine.getDayInfo(y, m, d, w), holidays: [], events };
      },
    },
  });
  const calendar = buildHolidayCalendar(fake, year, new Date(Date.UTC(2026, 11, 15)));
  const events = unfoldEvents(calendar.text);
  const named = (name) => events.filter((e) => e.SUMMARY === name);
  const adDate = (key) => {
    const [m, d] = key.split('-').map(Number);
    const ad = engine.toGregorian(year, m, d);
    return `${ad.getFullYear()}${String(ad.getMonth() + 1).padStart(2, '0')}${String(ad.getDate()).padStart(2, '0')}`;
  };
  const cases = [
    ['weekly day off', [adDate(sundays.at(-8))], 'FREQ=WEEKLY;COUNT=8'],
    ['three weeks', [...threeWeeks].map(adDate), undefined],
    ['with a gap', [...withGap].map(adDate), undefined],
  ];
  for (const [name, starts, rule] of cases) {
    assert.deepEqual(
      named(name).map((e) => e['DTSTART;VALUE=DATE']),
      starts,
      name,
    );
    for (const event of named(name)) assert.equal(event.RRULE, rule, name);
  }
  assert.equal(calendar.count, events.length);
  assert.equal(events.length, 1 + 3 + 4);
  // The weekly event says which days it covers: the first and the last Sunday.
  const [dayOff] = named('weekly day off');
  const [lm, ld] = sundays.at(-1).split('-').map(Number);
  const description = dayOff.DESCRIPTION.replace(/\\([\\;,])/g, '$1');
  assert.ok(description.endsWith(`– ${dateAsText(engine, year, lm, ld)}`), description);
});

test('English dates are written without Intl, as ICU writes them for en-US', () => {
  // Intl's date formats would load ICU's locale data into the page's process.
  const context = vm.createContext({});
  vm.runInContext(
    `delete globalThis.Intl;
    for (const name of ['toLocaleString', 'toLocaleDateString', 'toLocaleTimeString']) {
      Date.prototype[name] = () => { throw new Error(name + ' called'); };
    }`,
    context,
  );
  vm.runInContext(readFileSync(buildEngine(), 'utf8'), context);
  vm.runInContext(readFileSync(join(ROOT, 'web/calendar-tools.js'), 'utf8'), context);
  const { TovrinDate: E, CalendarTools: C } = context;
  const long = new Intl.DateTimeFormat('en-US', {
    weekday: 'long',
    month: 'short',
    day: 'numeric',
    year: 'numeric',
  });
  const short = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  const at = (year, month, day, hour = 0) => {
    const date = new Date(2000, month, day, hour);
    date.setFullYear(year);
    return date;
  };
  const dates = [
    at(2026, 11, 15),
    at(2026, 8, 1, 23),
    at(1943, 3, 14),
    at(2034, 3, 13),
    at(1, 0, 1),
    at(999, 4, 31),
    at(10000, 1, 29),
    at(0, 6, 4),
    at(-44, 2, 15),
  ];
  for (const date of dates) {
    assert.equal(E.englishDate(date), long.format(date));
    assert.equal(C.shortEnglishDate(E, date), short.format(date));
  }
  assert.equal(E.englishDate(new Date(NaN)), 'Invalid Date');
  assert.equal(C.dateAsText(E, 2083, 7, 29), 'मंगलबार, २९ मंसिर २०८३ (Dec 15, 2026)');
  const entries = [
    'Sept 5, 2026',
    'September 5, 2026',
    'Tuesday, December 15, 2026',
    'may 1, 2026',
    'Decimal 5, 2026',
  ];
  assert.deepEqual(
    entries.map((typed) => C.parseDateEntry(E, typed, 'bs').ok),
    [true, true, true, true, false],
  );
});
