// The engine built with the almanac data set web/engine/nepal-calendar-data.json, when
// that file exists: the data covers exactly the days of the month table, every day reads
// back through the engine's compact form as the generator wrote it, one year is decoded
// at a time, and the days whose contents the calendar's behaviour is known by come out
// as expected.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { ROOT, buildEngine, loadEngine } from './support/engine.mjs';

// KELVORA_CALENDAR_DATA points the suite at another copy of the data set.
const DATA = process.env.KELVORA_CALENDAR_DATA || join(ROOT, 'web/engine/nepal-calendar-data.json');
const skip = existsSync(DATA) ? false : `${DATA} is not there yet`;
const ENGINE = skip ? null : buildEngine(DATA);
const T = skip ? null : loadEngine(ENGINE);
const data = skip ? null : JSON.parse(readFileSync(DATA, 'utf8'));

// A fresh copy of the engine in a realm of its own, so that what it decodes is counted
// from nothing.
function freshEngine() {
  const context = vm.createContext({ console });
  vm.runInContext(readFileSync(ENGINE, 'utf8'), context, { filename: ENGINE });
  return context.TovrinDate;
}

test('the data set has a record for every day of BS 2000-2090 and no other', { skip }, () => {
  const years = [];
  for (let y = 2000; y <= 2090; y++) years.push(String(y));
  assert.deepEqual(Object.keys(data), years);
  let records = 0;
  for (const year of years) {
    assert.deepEqual(
      Object.keys(data[year]),
      ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12'],
      year,
    );
    for (let m = 1; m <= 12; m++) {
      const days = Object.keys(data[year][m]);
      const length = T.monthLength(Number(year), m - 1);
      assert.deepEqual(
        days,
        Array.from({ length }, (_, i) => String(i + 1)),
        `${year}-${m}`,
      );
      records += days.length;
    }
  }
  assert.equal(records, 33238);
  assert.equal(T.ALMANAC_FIRST_YEAR, 2000);
  assert.equal(T.ALMANAC_LAST_YEAR, 2090);
});

test('every day of the range reads back through the engine as the generator wrote it', { skip }, () => {
  let days = 0;
  for (let year = T.MIN_YEAR; year <= T.MAX_YEAR; year++) {
    for (let m = 0; m < 12; m++) {
      for (let d = 1; d <= T.monthLength(year, m); d++) {
        const record = data[year][m + 1][d];
        assert.deepEqual(
          T.almanacDay(year, m, d),
          { tithi: record.t, holidays: record.h, events: record.e },
          `${year}-${m + 1}-${d}`,
        );
        days++;
      }
    }
  }
  assert.equal(days, 33238);
  // The lunar month of every day: the one the data set last began, as the generator named it.
  let lunar = null;
  for (let year = T.MIN_YEAR; year <= T.MAX_YEAR; year++) {
    for (let m = 0; m < 12; m++) {
      for (let d = 1; d <= T.monthLength(year, m); d++) {
        const l = data[year][m + 1][d].l;
        if (l) lunar = { month: l.m, adhik: l.adhik === true, alsoNamed: l.also ?? null };
        assert.deepEqual(T.almanacLunarMonth(year, m, d), lunar, `lunar month of ${year}-${m + 1}-${d}`);
      }
    }
  }
  // Fresh lists each time: a caller that edits them changes nothing.
  const day = T.almanacDay(2083, 9, 16);
  day.holidays.length = 0;
  assert.deepEqual(T.almanacDay(2083, 9, 16).holidays, data[2083][10][16].h);
  // Days that are not days of the range have no record.
  for (const args of [
    [1999, 11, 30],
    [2091, 0, 1],
    [2083, 0, 32],
    [2083, 12, 1],
    [2083, -1, 1],
    [2083.5, 0, 1],
  ]) {
    assert.equal(T.almanacDay(...args), null, args.join(', '));
    assert.equal(T.almanacLunarMonth(...args), null, args.join(', '));
  }
});

test('a page decodes only the years it asks about, each once', { skip }, () => {
  const engine = freshEngine();
  assert.deepEqual([...engine.almanacYearsDecoded], [], 'nothing decoded at load');
  assert.equal(engine.ALMANAC_FIRST_YEAR, 2000, 'the range is known without decoding');
  assert.deepEqual([...engine.almanacYearsDecoded], []);
  // What the widget asks for today.
  const today = engine.toBS(engine.toGregorian(2083, 5, 10));
  engine.getDayInfo(today.year, today.month, today.day, today.weekday);
  assert.deepEqual([...engine.almanacYearsDecoded], [2083]);
  // Conversions and the month table need no almanac year.
  engine.toGregorian(2050, 0, 1);
  engine.monthLength(2010, 4);
  engine.toBS(new Date(2000, 0, 1));
  assert.deepEqual([...engine.almanacYearsDecoded], [2083]);
  // A month of another year, shown twice, decodes that year once.
  const first = engine.getMonthHolidays(2050, 6);
  assert.deepEqual(engine.getMonthHolidays(2050, 6), first);
  assert.deepEqual([...engine.almanacYearsDecoded], [2050, 2083]);
  // A year outside the almanac decodes nothing.
  engine.getDayInfo(2091, 0, 1, 3);
  assert.deepEqual([...engine.almanacYearsDecoded], [2050, 2083]);
});

test('observances keep their years: holidays only where a source gives them', { skip }, () => {
  const CONSTITUTION_DAY = 'संविधान दिवस (राष्ट्रिय दिवस)';
  const DASHAMI = 'विजया दशमी (दशैको टिका )';
  const LAXMI_PUJA = 'दीपावली (लक्ष्मी पूजा)';
  const cases = [
    // Constitution Day from its first anniversary; the day itself was a holiday by decision.
    [[2050, 5, 3], { holidays: [], isGovernmentHoliday: false }],
    [[2072, 5, 3], { holidays: ['संविधान जारी'], isGovernmentHoliday: true }],
    [[2072, 5, 4], { holidays: ['संविधान जारी'], isGovernmentHoliday: true }],
    [[2073, 5, 3], { holidays: [CONSTITUTION_DAY], isGovernmentHoliday: true }],
    [[2090, 5, 3], { holidays: [CONSTITUTION_DAY], isGovernmentHoliday: true }],
    // Before the sourced years, festivals without the holiday mark.
    [[2050, 6, 8], { holidays: [], events: [DASHAMI], isGovernmentHoliday: false }],
    // Still ahead of the day's other events.
    [[2000, 6, 12], { holidays: [], events: [LAXMI_PUJA, 'कुकुर तिहार'], isGovernmentHoliday: false }],
    [[2073, 6, 14], { holidays: [LAXMI_PUJA], events: [], isGovernmentHoliday: true }],
    [[2090, 6, 6], { holidays: [LAXMI_PUJA], events: ['कुकुर तिहार'], isGovernmentHoliday: true }],
    // Loktantra Diwas: a holiday 2065-2074, an observance from 2064 otherwise.
    [[2063, 0, 11], { holidays: [], events: [] }],
    [[2064, 0, 11], { holidays: [], events: ['लोकतन्त्र दिवस'] }],
    [[2070, 0, 11], { holidays: ['लोकतन्त्र दिवस'] }],
    [[2088, 0, 11], { holidays: [], events: ['लोकतन्त्र दिवस'] }],
  ];
  for (const [args, expected] of cases) {
    const info = T.getDayInfo(...args);
    const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, info[key]]));
    assert.deepEqual(picked, expected, `getDayInfo(${args.join(', ')})`);
  }
  // No day before BS 2065 carries a public holiday of the almanac, but for those with a
  // source of their own for those years: the reigning king's birthday (King Birendra's
  // 2029-2057, King Gyanendra's 2058-2062) and Constitution Day of the 1990 constitution
  // (2048-2062), each once a year.
  const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  const sourced = new Map([
    ['राजा वीरेन्द्र शाहको जन्मोत्सव', range(2029, 2057)],
    ['राजा ज्ञानेन्द्र शाहको जन्मोत्सव', range(2058, 2062)],
    ['संविधान दिवस', range(2048, 2062)],
  ]);
  const found = new Map([...sourced.keys()].map((name) => [name, []]));
  for (let year = 2000; year < 2065; year++) {
    for (let m = 0; m < 12; m++) {
      for (let d = 1; d <= T.monthLength(year, m); d++) {
        const holidays = T.almanacDay(year, m, d).holidays;
        for (const name of holidays) if (found.has(name)) found.get(name).push(year);
        assert.deepEqual(
          holidays.filter((name) => !sourced.has(name)),
          [],
          `${year}-${m + 1}-${d}`,
        );
      }
    }
  }
  assert.deepEqual(found, sourced);
});

test('headlineOf: the holiday, else the festivals, else the tithi', { skip }, () => {
  const headline = (...args) => T.headlineOf(T.getDayInfo(...args));
  const cases = [
    [[2083, 0, 1], { kind: 'holiday', name: 'नयाँ वर्ष (नववर्षारम्भ)', names: ['नयाँ वर्ष (नववर्षारम्भ)'] }],
    [[2083, 9, 16], { kind: 'holiday', name: 'संविधान दिवस', names: ['संविधान दिवस', 'शहीद दिवस'] }],
    // The 2081 list makes Govardhan Puja's day a Tihar holiday: the holiday leads.
    [[2081, 6, 17], { kind: 'holiday', name: 'तिहार बिदा', names: ['तिहार बिदा'] }],
    [[2078, 6, 17], { kind: 'festival', name: 'काग तिहार', names: ['काग तिहार', 'कुकुर तिहार'] }],
    // A festival before the sourced years is a festival, not a holiday.
    [[2050, 6, 8], { kind: 'festival', name: 'विजया दशमी (दशैको टिका )', names: ['विजया दशमी (दशैको टिका )'] }],
    // A day with no names shows its tithi.
    [[2083, 7, 28], { kind: 'tithi', name: 'पञ्चमी', names: ['पञ्चमी'] }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(headline(...args), expected, args.join(', '));
  // Records the pages never make still answer, and nothing of the record is shared.
  const none = { kind: 'none', name: '', names: [] };
  for (const record of [
    null,
    undefined,
    7,
    {},
    { tithi: '' },
    { holidays: ['x'], isGovernmentHoliday: false },
  ]) {
    const expected = record?.holidays ? { kind: 'festival', name: 'x', names: ['x'] } : none;
    if (record?.holidays) record.events = ['x'];
    assert.deepEqual(T.headlineOf(record), expected, JSON.stringify(record));
  }
  const info = T.getDayInfo(2083, 9, 16);
  T.headlineOf(info).names.push('x');
  assert.deepEqual(info.holidays, ['संविधान दिवस', 'शहीद दिवस']);
});

test('the lunar months of the years with added and lost months', { skip }, () => {
  const month = (m, adhik = false, alsoNamed = null) => ({ month: m, adhik, alsoNamed });
  const cases = [
    // BS 2020: an added Kartik, then Kartik-Mangsir lost into one month, then Poush.
    [[2020, 6, 30], month(7, true)],
    [[2020, 7, 1], month(7, false, 8)],
    [[2020, 8, 1], month(7, false, 8)],
    [[2020, 8, 2], month(9)],
    // BS 2039: an added Ashwin, Poush-Magh in one month, an added Falgun.
    [[2039, 5, 2], month(6, true)],
    [[2039, 5, 30], month(6, true)],
    [[2039, 5, 31], month(6)],
    [[2039, 9, 1], month(9, false, 10)],
    [[2039, 10, 1], month(11, true)],
    [[2039, 11, 1], month(11)],
    // A new moon on the last day of a BS month (Kartik 30, BS 2001): Mangsir opens on
    // Mangsir 1, no name repeated or lost.
    [[2001, 6, 30], month(7)],
    [[2001, 7, 1], month(8)],
    [[2001, 11, 2], month(12, true)],
    [[2080, 3, 2], month(4, true)],
    [[2080, 3, 32], month(4)],
  ];
  for (const [[y, m, d], want] of cases) {
    assert.deepEqual(T.almanacLunarMonth(y, m, d), want, `${y}-${m + 1}-${d}`);
  }
});

test('known days of the almanac', { skip }, () => {
  const NEW_YEAR = 'नयाँ वर्ष (नववर्षारम्भ)';
  const cases = [
    [
      [2083, 0, 1],
      {
        tithi: 'द्वादशी',
        holidays: [NEW_YEAR],
        events: ['बिस्केट जात्रा (भक्तपुर)'],
        isGovernmentHoliday: true,
        holidayName: NEW_YEAR,
        isSaturday: false,
      },
    ],
    [
      [2083, 9, 16],
      { holidays: ['संविधान दिवस', 'शहीद दिवस'], events: [], holidayName: 'संविधान दिवस', isSaturday: true },
    ],
    [
      [2083, 0, 11],
      { holidays: [], events: ['लोकतन्त्र दिवस'], isGovernmentHoliday: false, holidayName: 'लोकतन्त्र दिवस' },
    ],
    [
      [2083, 10, 24],
      {
        holidays: ['अन्तर्राष्ट्रिय महिला दिवस'],
        events: [],
        isGovernmentHoliday: true,
        holidayName: 'अन्तर्राष्ट्रिय महिला दिवस',
      },
    ],
    [
      [2083, 7, 27],
      {
        events: ['सार्वजनिक बिदा'],
        isHoliday: false,
        isGovernmentHoliday: false,
        holidayName: 'सार्वजनिक बिदा',
      },
    ],
    [
      [2081, 6, 17],
      {
        tithi: 'प्रतिपदा',
        // A Tihar public holiday in that year's list.
        holidays: ['तिहार बिदा'],
        events: ['गोवर्द्धन पूजा', 'म्हः पूजा', 'नेपाल सम्वत् ११४५ शुरु'],
        isGovernmentHoliday: true,
        isSaturday: true,
      },
    ],
  ];
  for (const [args, expected] of cases) {
    const info = T.getDayInfo(...args);
    const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, info[key]]));
    assert.deepEqual(picked, expected, `getDayInfo(${args.join(', ')})`);
  }
  const kartik = T.getMonthHolidays(2081, 6).filter((entry) => entry.day === 17);
  assert.deepEqual(kartik, [{ day: 17, tithi: 'प्रतिपदा', name: 'तिहार बिदा', isGovernmentHoliday: true }]);
});

test(
  'AD-dated observances fall on their AD day once a year, and no day names one observance twice',
  { skip },
  () => {
    const AD_DAYS = { 'अन्तर्राष्ट्रिय श्रमिक दिवस': '5-1', 'अन्तर्राष्ट्रिय महिला दिवस': '3-8' };
    // Spellings of one observance: at most one of each group may stand on a day.
    const SAME = [
      ['नयाँ वर्ष (नववर्षारम्भ)', 'नववर्षारम्भ'],
      ['अन्तर्राष्ट्रिय श्रमिक दिवस', 'मजदुर दिवस'],
      ['गणतन्त्र दिवस', 'लोकतान्त्रिक गणतन्त्र दिवस'],
      ['संविधान दिवस (राष्ट्रिय दिवस)', 'संविधान दिवस'],
      ['राष्ट्रिय एकता दिवस (पृथ्वी जयन्ती)', 'पृथ्वी जयन्ती तथा राष्ट्रिय एकता दिवस'],
      ['माघे संक्रान्ति (माघी पर्व)', 'माघे संक्रान्ति'],
      ['राष्ट्रिय प्रजातन्त्र दिवस', 'राष्ट्रिय  प्रजातन्त्र दिवस'],
      ['अन्तर्राष्ट्रिय महिला दिवस', 'अन्तर्राष्ट्रिय नारी दिवस'],
    ];
    // Years inside and outside the data set.
    for (const year of [2050, 2065, 2072, 2081, 2082, 2083, 2084, 2090]) {
      const found = { 'अन्तर्राष्ट्रिय श्रमिक दिवस': [], 'अन्तर्राष्ट्रिय महिला दिवस': [] };
      for (let m = 0; m < 12; m++) {
        for (let d = 1; d <= T.monthLength(year, m); d++) {
          const info = T.getDayInfo(year, m, d);
          const names = [...info.holidays, ...info.events];
          const ad = T.toGregorian(year, m, d);
          for (const name of Object.keys(found)) {
            if (names.includes(name)) found[name].push(`${ad.getMonth() + 1}-${ad.getDate()}`);
          }
          for (const group of SAME) {
            assert.ok(
              group.filter((n) => names.includes(n)).length <= 1,
              `${year}-${m + 1}-${d}: ${names.join(' | ')}`,
            );
          }
        }
      }
      for (const [name, days] of Object.entries(found))
        assert.deepEqual(days, [AD_DAYS[name]], `${year} ${name}`);
    }
    // BS 2083: Labour Day on Baisakh 18 (AD 2026-05-01) only, not also on Baisakh 19.
    assert.ok(T.getDayInfo(2083, 0, 18).holidays.includes('अन्तर्राष्ट्रिय श्रमिक दिवस'));
    assert.deepEqual(T.getDayInfo(2083, 0, 19).holidays, []);
  },
);
