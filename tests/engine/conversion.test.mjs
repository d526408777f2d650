// BS <-> AD conversion: the published interface, the month table, the anchor, the
// range ends and the exact range errors. Runs in whatever time zone the test run has;
// the time-zone sweep lives in time-zones.test.mjs.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { buildEngine, loadEngine, captureConsoleError, localFields } from './support/engine.mjs';
import { MONTH_LENGTHS, parseMonthLengths } from '../../tools/engine/embed-data.mjs';

const T = loadEngine(buildEngine());
const DAY = 86400000;

const yearError = (y) => `BS year ${y} is outside the supported range 2000-2090.`;
const monthError = (m) => `BS month must be 1-12, got ${m}.`;

function throwsRange(fn, message) {
  assert.throws(fn, (error) => {
    assert.ok(error instanceof RangeError, `expected a RangeError, got ${error}`);
    assert.equal(error.message, message);
    return true;
  });
}

test('publishes exactly the engine members on the global object', () => {
  assert.equal(globalThis.TovrinDate, T);
  assert.deepEqual(Object.keys(T).sort(), [
    'ALMANAC_FIRST_YEAR',
    'ALMANAC_LAST_YEAR',
    'DAY',
    'MAX_YEAR',
    'MIN_YEAR',
    'MONTHS',
    'WEEKDAYS',
    'WEEKDAYS_SHORT',
    'almanacAparahna',
    'almanacDay',
    'almanacLunarMonth',
    'almanacYearsDecoded',
    'englishDate',
    'englishShortDate',
    'getDayInfo',
    'getMonthHolidays',
    'headlineOf',
    'localDate',
    'monthLength',
    'monthStart',
    'nepaliDigits',
    'toBS',
    'toGregorian',
  ]);
  assert.equal(T.DAY, 86400000);
  assert.equal(T.MIN_YEAR, 2000);
  assert.equal(T.MAX_YEAR, 2090);
});

test('TovrinDate cannot be changed, extended or replaced', () => {
  const toBS = T.toBS;
  assert.ok(Object.isFrozen(T));
  // This module is strict code, so every refused change throws.
  assert.throws(() => {
    T.toBS = () => null;
  }, TypeError);
  assert.throws(() => {
    T.MAX_YEAR = 2100;
  }, TypeError);
  assert.throws(() => {
    T.MONTHS = [];
  }, TypeError);
  assert.throws(() => {
    T.extra = 1;
  }, TypeError);
  assert.throws(() => {
    delete T.toGregorian;
  }, TypeError);
  assert.throws(() => {
    globalThis.TovrinDate = {};
  }, TypeError);
  assert.equal(globalThis.TovrinDate, T);
  assert.equal(T.toBS, toBS);
  assert.equal(T.MAX_YEAR, 2090);
});

test('month table: 91 rows, 33238 days, 68 years of 365 and 23 of 366', () => {
  let rows = 0,
    days = 0,
    short = 0,
    long = 0;
  for (let y = T.MIN_YEAR; y <= T.MAX_YEAR; y++) {
    let yearDays = 0;
    for (let m = 0; m < 12; m++) {
      const length = T.monthLength(y, m);
      assert.ok([29, 30, 31, 32].includes(length), `${y}-${m + 1} has ${length} days`);
      yearDays += length;
    }
    rows++;
    days += yearDays;
    if (yearDays === 365) short++;
    else if (yearDays === 366) long++;
    else assert.fail(`BS ${y} has ${yearDays} days`);
  }
  throwsRange(() => T.monthLength(1999, 0), yearError(1999));
  throwsRange(() => T.monthLength(2091, 0), yearError(2091));
  assert.deepEqual({ rows, days, short, long }, { rows: 91, days: 33238, short: 68, long: 23 });
  // The table spans BS 2000-01-01 = AD 1943-04-14 to BS 2090-12-30 = AD 2034-04-13.
  assert.equal(T.monthStart(2000, 0), Date.UTC(1943, 3, 14));
  assert.equal(T.monthStart(2090, 11) + 29 * DAY, Date.UTC(2034, 3, 13));
  assert.equal((T.monthStart(2090, 11) - T.monthStart(2000, 0)) / DAY + 30, 33238);
  // BS 2083-01-01, the anchor, is day index 30316.
  assert.equal((T.monthStart(2083, 0) - T.monthStart(2000, 0)) / DAY, 30316);
});

test('month table rows: the engine holds every row of the shared table', () => {
  const { firstYear, rows } = parseMonthLengths(readFileSync(MONTH_LENGTHS, 'utf8'));
  assert.equal(firstYear, 2000);
  rows.forEach((lengths, i) => {
    const year = firstYear + i;
    assert.deepEqual(
      lengths.map((_, m) => T.monthLength(year, m)),
      lengths,
      `BS ${year}`,
    );
  });
});

test('toBS: anchor and range ends, at any time of the local day', () => {
  const cases = [
    // [local date-time, expected]
    [[2026, 3, 14, 0, 0, 0, 0], { year: 2083, month: 0, day: 1, weekday: 2 }],
    [[2026, 3, 14, 12, 30], { year: 2083, month: 0, day: 1, weekday: 2 }],
    [[2026, 3, 14, 23, 59, 59, 999], { year: 2083, month: 0, day: 1, weekday: 2 }],
    [[2026, 3, 13, 23, 59, 59, 999], { year: 2082, month: 11, day: 30, weekday: 1 }],
    [[1943, 3, 14, 0, 0], { year: 2000, month: 0, day: 1, weekday: 3 }],
    [[1943, 3, 14, 23, 59], { year: 2000, month: 0, day: 1, weekday: 3 }],
    [[2034, 3, 13, 0, 0], { year: 2090, month: 11, day: 30, weekday: 4 }],
    [[2034, 3, 13, 23, 59, 59, 999], { year: 2090, month: 11, day: 30, weekday: 4 }],
    [[2026, 4, 15, 9, 0], { year: 2083, month: 1, day: 1, weekday: 5 }],
  ];
  for (const [fields, expected] of cases) {
    const [result, logged] = captureConsoleError(() => T.toBS(new Date(...fields)));
    assert.deepEqual(result, expected, `local ${fields.join(',')}`);
    assert.deepEqual(logged, []);
  }
});

test('toBS never throws: it logs "BS conversion error:" and returns null', () => {
  const cases = [
    [new Date(1943, 3, 13, 23, 59), RangeError, 'Date 1943-04-13 is before the supported range.'],
    [new Date(1900, 0, 1), RangeError, 'Date 1900-01-01 is before the supported range.'],
    [new Date(2034, 3, 14, 0, 0), RangeError, 'Date 2034-04-14 is after the supported range.'],
    [new Date(2100, 11, 31, 12), RangeError, 'Date 2100-12-31 is after the supported range.'],
    [new Date(NaN), TypeError, null],
    [undefined, TypeError, null],
    [null, TypeError, null],
    ['2026-04-14', TypeError, null],
    [1776124800000, TypeError, null],
    [{}, TypeError, null],
    [
      {
        getTime() {
          throw new Error('unreadable');
        },
      },
      Error,
      'unreadable',
    ],
  ];
  for (const [argument, kind, message] of cases) {
    let result;
    const [, logged] = captureConsoleError(() => {
      assert.doesNotThrow(() => {
        result = T.toBS(argument);
      });
    });
    assert.equal(result, null, `toBS(${String(argument)})`);
    assert.equal(logged.length, 1, `one console error for ${String(argument)}`);
    assert.equal(logged[0][0], 'BS conversion error:');
    assert.ok(logged[0][1] instanceof kind, `${logged[0][1]} is a ${kind.name}`);
    if (message !== null) assert.equal(logged[0][1].message, message);
  }
});

test('toGregorian gives local midnight of the AD date', () => {
  const cases = [
    [[2083, 0, 1], [2026, 4, 14], 2],
    [[2000, 0, 1], [1943, 4, 14], 3],
    [[2090, 11, 30], [2034, 4, 13], 4],
    [[2082, 11, 30], [2026, 4, 13], 1],
    [[2083, 1, 1], [2026, 5, 15], 5],
    [[2083, 7, 27], [2026, 12, 13], 0],
    [[2050, 0, 5], [1993, 4, 17], 6],
  ];
  for (const [[y, m, d], [adY, adM, adD], weekday] of cases) {
    const date = T.toGregorian(y, m, d);
    assert.deepEqual(
      localFields(date),
      { year: adY, month: adM, day: adD, hours: 0, minutes: 0, seconds: 0, ms: 0 },
      `BS ${y}/${m}/${d}`,
    );
    assert.equal(date.getDay(), weekday);
  }
});

test('range errors carry the exact messages, checked year, month, day in that order', () => {
  const cases = [
    [() => T.toGregorian(2083, 0, 32), 'BS day 32 out of range for 2083-1 (1-31).'],
    [() => T.toGregorian(2083, 0, 0), 'BS day 0 out of range for 2083-1 (1-31).'],
    [() => T.toGregorian(2090, 11, 31), 'BS day 31 out of range for 2090-12 (1-30).'],
    [() => T.toGregorian(2083, 2, 33), 'BS day 33 out of range for 2083-3 (1-32).'],
    [() => T.toGregorian(2083, 12, 1), monthError(13)],
    [() => T.toGregorian(2083, -1, 1), monthError(0)],
    [() => T.toGregorian(2083, 12, 40), monthError(13)],
    [() => T.toGregorian(2091, 0, 1), yearError(2091)],
    [() => T.toGregorian(1999, 11, 30), yearError(1999)],
    [() => T.toGregorian(2050.5, 0, 1), yearError(2050.5)],
    [() => T.toGregorian(2100, 12, 40), yearError(2100)],
    [() => T.monthLength(1999, 12), monthError(13)],
    [() => T.monthLength(2083, 12), monthError(13)],
    [() => T.monthLength(2091, -1), monthError(0)],
    [() => T.monthLength(2091, 0), yearError(2091)],
    [() => T.monthStart(2091, 0), yearError(2091)],
    [() => T.monthStart(2083, 12), monthError(13)],
  ];
  for (const [call, message] of cases) throwsRange(call, message);
});

test('monthLength reads the table by month index', () => {
  const cases = [
    [2000, 0, 30],
    [2083, 2, 32],
    [2090, 11, 30],
    [2083, 7, 29],
    [2088, 4, 30],
  ];
  for (const [y, m, length] of cases) assert.equal(T.monthLength(y, m), length, `${y}/${m}`);
});

test('monthStart gives a UTC day serial and localDate walks a month from it', () => {
  assert.equal(T.monthStart(2083, 0), 1776124800000);
  assert.equal(T.monthStart(2083, 1), Date.UTC(2026, 4, 15));
  const next = T.localDate(1776124800000 + 31 * T.DAY);
  assert.deepEqual(localFields(next), {
    year: 2026,
    month: 5,
    day: 15,
    hours: 0,
    minutes: 0,
    seconds: 0,
    ms: 0,
  });
  assert.deepEqual(T.toBS(next), { year: 2083, month: 1, day: 1, weekday: 5 });
  // Day k + 1 of a month is localDate(monthStart + k * DAY), the same date value as toGregorian.
  for (const [y, m] of [
    [2083, 0],
    [2000, 0],
    [2090, 11],
    [2065, 6],
  ]) {
    const start = T.monthStart(y, m);
    for (let k = 0; k < T.monthLength(y, m); k++) {
      assert.equal(T.localDate(start + k * T.DAY).getTime(), T.toGregorian(y, m, k + 1).getTime());
    }
  }
});

test('localDate returns an invalid date for an invalid serial and never throws', () => {
  for (const serial of [NaN, Infinity, 8.65e15, undefined, null, 'x', '1776124800000', {}]) {
    let result;
    assert.doesNotThrow(() => {
      result = T.localDate(serial);
    });
    assert.ok(Number.isNaN(result.getTime()), `localDate(${String(serial)})`);
  }
});
