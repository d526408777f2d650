// Day information on the small fixture data set: how the data records, the fixed
// annual events and the Saturday rule merge; the month list; digits, English dates
// and the name lists.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildEngine, loadEngine } from './support/engine.mjs';

const T = loadEngine(buildEngine());

const NEW_YEAR = 'नयाँ वर्ष (नववर्षारम्भ)';
const SATURDAY = 'शनिबार (साप्ताहिक बिदा)';

function info(tithi, holidays, events, isHoliday, isGovernmentHoliday, holidayName, isSaturday) {
  return { tithi, holidays, events, isHoliday, isGovernmentHoliday, holidayName, isSaturday };
}

test('getDayInfo merges data records, fixed events and the Saturday rule', () => {
  const cases = [
    // Fixed holiday goes in front of the data's own name for the day.
    [[2083, 0, 1], info('द्वादशी', [NEW_YEAR, 'नववर्षारम्भ'], [], true, true, NEW_YEAR, false)],
    // Fixed observance already listed as a holiday: not repeated among the events.
    [[2083, 9, 16], info('अष्टमी', ['संविधान दिवस', 'शहीद दिवस'], [], true, true, 'संविधान दिवस', true)],
    // Fixed observance on a day without data names: the only event, no public holiday.
    [[2083, 0, 11], info('सप्तमी', [], ['लोकतन्त्र दिवस'], false, false, 'लोकतन्त्र दिवस', false)],
    // Data event stays; fixed holiday makes the day a public holiday.
    [
      [2083, 10, 24],
      info(
        'औंसी',
        ['अन्तर्राष्ट्रिय महिला दिवस'],
        ['अन्तर्राष्ट्रिय नारी दिवस'],
        true,
        true,
        'अन्तर्राष्ट्रिय महिला दिवस',
        false,
      ),
    ],
    // Outside the data years: a plain Saturday, then a fixed holiday.
    [[2050, 0, 5], info('', [], [], true, false, SATURDAY, true)],
    [[2050, 0, 1], info('', [NEW_YEAR], [], true, true, NEW_YEAR, false)],
    // Days of state only from their first anniversary: no Republic Day or Constitution
    // Day in 2050, no Democracy Day before 2008.
    [[2050, 1, 15], info('', [], [], false, false, '', false)],
    [[2050, 5, 3], info('', [], [], false, false, '', false)],
    [[2007, 10, 7], info('', [], [], false, false, '', false)],
    [[2090, 1, 15], info('', ['गणतन्त्र दिवस'], [], true, true, 'गणतन्त्र दिवस', true)],
    // Year beyond the table, with the weekday given: only the fixed event of 1-1.
    [[2091, 0, 1, 3], info('', [NEW_YEAR], [], true, true, NEW_YEAR, false)],
    // A Sunday of 2083 carries the data event "सार्वजनिक बिदा" but is no holiday.
    [[2083, 7, 27], info('पञ्चमी', [], ['सार्वजनिक बिदा'], false, false, 'सार्वजनिक बिदा', false)],
    // Saturday with three events.
    [
      [2081, 6, 17],
      info('प्रतिपदा', [], ['गोवर्द्धन पूजा', 'म्हः पूजा', 'नेपाल सम्वत् ११४५ शुरु'], true, false, 'गोवर्द्धन पूजा', true),
    ],
    // A data year's day that the data set does not hold, on a Wednesday.
    [[2083, 0, 2], info('', [], [], false, false, '', false)],
  ];
  for (const [args, expected] of cases) {
    assert.deepEqual(T.getDayInfo(...args), expected, `getDayInfo(${args.join(', ')})`);
  }
});

test('a given weekday decides isSaturday alone', () => {
  // BS 2050-01-05 is a real Saturday, BS 2050-01-02 a Wednesday; neither has names.
  for (const weekday of [0, 1, 2, 3, 4, 5]) {
    assert.deepEqual(
      T.getDayInfo(2050, 0, 5, weekday),
      info('', [], [], false, false, '', false),
      `weekday ${weekday}`,
    );
  }
  for (const weekday of [null, undefined, 6]) {
    assert.deepEqual(
      T.getDayInfo(2050, 0, 5, weekday),
      info('', [], [], true, false, SATURDAY, true),
      `weekday ${weekday}`,
    );
  }
  assert.deepEqual(T.getDayInfo(2050, 0, 2, 6), info('', [], [], true, false, SATURDAY, true));
  assert.deepEqual(T.getDayInfo(2050, 0, 2, '6'), info('', [], [], false, false, '', false));
  assert.deepEqual(
    T.getDayInfo(2083, 0, 1, 6),
    info('द्वादशी', [NEW_YEAR, 'नववर्षारम्भ'], [], true, true, NEW_YEAR, true),
  );
});

test('getDayInfo raises range errors only when it has to compute the weekday', () => {
  const cases = [
    [[2091, 0, 1], 'BS year 2091 is outside the supported range 2000-2090.'],
    [[1999, 11, 30], 'BS year 1999 is outside the supported range 2000-2090.'],
    [[2083, 12, 1], 'BS month must be 1-12, got 13.'],
    [[2083, 0, 32], 'BS day 32 out of range for 2083-1 (1-31).'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => T.getDayInfo(...args), { name: 'RangeError', message });
    assert.doesNotThrow(() => T.getDayInfo(...args, 0));
  }
  assert.deepEqual(T.getDayInfo(2083, 12, 1, 0), info('', [], [], false, false, '', false));
});

test('a caller that edits its day record changes nothing in the engine', () => {
  const first = T.getDayInfo(2081, 6, 17);
  first.holidays.push('x');
  first.events.length = 0;
  first.tithi = 'x';
  const second = T.getDayInfo(2081, 6, 17);
  assert.deepEqual(second.holidays, []);
  assert.deepEqual(second.events, ['गोवर्द्धन पूजा', 'म्हः पूजा', 'नेपाल सम्वत् ११४५ शुरु']);
  assert.equal(second.tithi, 'प्रतिपदा');
  T.getDayInfo(2050, 0, 1).holidays.length = 0;
  assert.deepEqual(T.getDayInfo(2050, 0, 1).holidays, [NEW_YEAR]);
});

test('getMonthHolidays lists public holidays and event days, never plain Saturdays', () => {
  const entry = (day, tithi, name, isGovernmentHoliday) => ({ day, tithi, name, isGovernmentHoliday });
  const cases = [
    // Kartik 2081: Saturdays 3, 10, 17, 24; only 17, which has events, is listed.
    [[2081, 6], [entry(17, 'प्रतिपदा', 'गोवर्द्धन पूजा', false)]],
    // Baishakh 2050: Saturdays 5, 12, 19, 26; 19 is also Labour Day. Loktantra Diwas
    // is kept only from 2064.
    [
      [2050, 0],
      [entry(1, '', NEW_YEAR, true), entry(19, '', 'अन्तर्राष्ट्रिय श्रमिक दिवस', true)],
    ],
    [[2083, 7], [entry(27, 'पञ्चमी', 'सार्वजनिक बिदा', false)]],
    [
      [2083, 9],
      [entry(1, '', 'माघे संक्रान्ति (माघी पर्व)', true), entry(16, 'अष्टमी', 'संविधान दिवस', true)],
    ],
    [
      [2083, 10],
      [entry(7, '', 'राष्ट्रिय प्रजातन्त्र दिवस', true), entry(24, 'औंसी', 'अन्तर्राष्ट्रिय महिला दिवस', true)],
    ],
    [[2090, 11], []],
  ];
  for (const [[y, m], expected] of cases) {
    assert.deepEqual(T.getMonthHolidays(y, m), expected, `getMonthHolidays(${y}, ${m})`);
  }
  assert.equal(T.getDayInfo(2081, 6, 10).isSaturday, true, 'the fixture month has plain Saturdays');
});

test('getMonthHolidays raises the range errors of monthLength', () => {
  const cases = [
    [[2091, 0], 'BS year 2091 is outside the supported range 2000-2090.'],
    [[1999, 12], 'BS month must be 1-12, got 13.'],
    [[2083, -1], 'BS month must be 1-12, got 0.'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => T.getMonthHolidays(...args), { name: 'RangeError', message });
  }
});

test('nepaliDigits replaces ASCII digits and keeps everything else', () => {
  const cases = [
    [0, '०'],
    [2083, '२०८३'],
    ['12-5', '१२-५'],
    [1234567890, '१२३४५६७८९०'],
    [-3.5, '-३.५'],
    ['2026 AD, 14', '२०२६ AD, १४'],
    ['२०८३', '२०८३'],
    ['', ''],
  ];
  for (const [value, expected] of cases) assert.equal(T.nepaliDigits(value), expected, String(value));
});

test('englishDate writes the local date in long US English form', () => {
  const cases = [
    [new Date(2026, 3, 14, 0, 0), 'Tuesday, Apr 14, 2026'],
    [new Date(2026, 3, 14, 23, 59, 59), 'Tuesday, Apr 14, 2026'],
    [new Date(1943, 3, 14), 'Wednesday, Apr 14, 1943'],
    [new Date(2034, 3, 13, 12), 'Thursday, Apr 13, 2034'],
    [T.toGregorian(2083, 7, 27), 'Sunday, Dec 13, 2026'],
    [new Date(NaN), 'Invalid Date'],
    [undefined, 'Invalid Date'],
  ];
  for (const [date, expected] of cases) {
    assert.equal(T.englishDate(date), expected);
    // The short form, as the widget writes it, is the same without the weekday.
    assert.equal(T.englishShortDate(date), expected.replace(/^[A-Za-z]+, /, ''));
  }
});

test('name lists are handed out as copies', () => {
  const lists = {
    MONTHS: ['बैशाख', 'जेठ', 'असार', 'श्रावण', 'भाद्र', 'आश्विन', 'कार्तिक', 'मंसिर', 'पुष', 'माघ', 'फाल्गुन', 'चैत्र'],
    WEEKDAYS: ['आइतबार', 'सोमबार', 'मंगलबार', 'बुधबार', 'बिहीबार', 'शुक्रबार', 'शनिबार'],
    WEEKDAYS_SHORT: ['आइत', 'सोम', 'मंगल', 'बुध', 'बिही', 'शुक्र', 'शनि'],
  };
  for (const [name, expected] of Object.entries(lists)) {
    const copy = T[name];
    assert.deepEqual(copy, expected, name);
    assert.notEqual(T[name], copy, `${name} is a fresh list each time`);
    copy[0] = 'x';
    copy.reverse();
    copy.push('y');
    assert.deepEqual(T[name], expected, `${name} unchanged after a caller edits its copy`);
  }
});

test("the engine's days of state begin in the years the almanac gives them", async () => {
  const { readFileSync } = await import('node:fs');
  const table = readFileSync(new URL('../../tools/almanac/observances.tsv', import.meta.url), 'utf8');
  const rows = table
    .split('\n')
    .filter((line) => !line.startsWith('#'))
    .map((line) => line.split(/\t+/))
    .filter(([, kind, , rule]) => kind === 'engine' && rule?.startsWith('solar '));
  assert.ok(rows.length >= 5);
  for (const [, , years, rule, name] of rows) {
    const [month, day] = rule.slice('solar '.length).split('-').map(Number);
    const shown = (year) => T.getDayInfo(year, month - 1, day, 0).holidays.includes(name.trim());
    // "all": kept before the first year the almanac computes.
    const first = years === 'all' ? 2065 : Number(years.split('-')[0]);
    assert.equal(shown(first), true, `${name} in ${first}`);
    if (years !== 'all') assert.equal(shown(first - 1), false, `${name} before ${first}`);
  }
});
