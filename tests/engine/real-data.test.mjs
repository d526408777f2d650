// The engine built with the almanac data set web/engine/nepal-calendar-data.json, when
// that file exists: the data covers exactly the days of the month table, and the days
// whose contents the calendar's behaviour is known by come out as expected.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, buildEngine, loadEngine } from './support/engine.mjs';

// KELVORA_CALENDAR_DATA points the suite at another copy of the data set.
const DATA = process.env.KELVORA_CALENDAR_DATA || join(ROOT, 'web/engine/nepal-calendar-data.json');
const skip = existsSync(DATA) ? false : `${DATA} is not there yet`;
const T = skip ? null : loadEngine(buildEngine(DATA));

test('the data set has a record for every day of BS 2065-2084 and no other', { skip }, () => {
  const data = JSON.parse(readFileSync(DATA, 'utf8'));
  const years = [];
  for (let y = 2065; y <= 2084; y++) years.push(String(y));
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
  assert.equal(records, 7306);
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
