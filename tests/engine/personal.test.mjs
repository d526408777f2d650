// Where the person's own days fall, computed by web/personal.js on the engine
// built with the almanac data set: yearly repeats by BS date, AD date and
// lunar day, checked against the engine's own tithis and against festivals
// the almanac keeps on a lunar day by the sunrise rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

import { ROOT, buildEngine, loadEngine } from './support/engine.mjs';

const DATA = process.env.KELVORA_CALENDAR_DATA || join(ROOT, 'web/engine/nepal-calendar-data.json');
const skip = existsSync(DATA) ? false : `${DATA} is not there yet`;
const T = skip ? null : loadEngine(buildEngine(DATA));
if (!skip) {
  for (const file of ['web/personal.js', 'web/upcoming.js']) {
    vm.runInThisContext(readFileSync(join(ROOT, file), 'utf8'), { filename: file });
  }
}
const P = globalThis.KelvoraPersonal;
const U = globalThis.KelvoraUpcoming;

// The years whose days are checked one by one.
const FIRST_YEAR = 2065;
const LAST_YEAR = 2084;
// The years checked against the almanac's own festivals: all of them, with the lost
// lunar months of BS 2020 and 2039 and the years whose new moons fall on the first or
// last day of a BS month (2001, 2058), where counting whole days would name the lunar
// months otherwise than the almanac does.
const FESTIVAL_FIRST_YEAR = 2000;
const FESTIVAL_LAST_YEAR = 2090;

// Festival days the almanac keeps by a decision of that year, not by the lunar day.
const DECIDED = { 'भाइटीका (किजा पूजा)': [2067] };

const key = (d) => `${d.year}-${d.month + 1}-${d.day}`;
const tithiRepeat = (month, paksha, tithi, at = 'sunrise') => ({
  repeat: { kind: 'tithi', month, paksha, tithi, at },
});

// Every named day of the years checked: name -> ["year-month-day", ...], read once.
let named = null;
function daysNamed(name) {
  if (named === null) {
    named = new Map();
    for (let y = FESTIVAL_FIRST_YEAR; y <= FESTIVAL_LAST_YEAR; y++) {
      for (let m = 0; m < 12; m++) {
        for (let d = 1; d <= T.monthLength(y, m); d++) {
          const info = T.getDayInfo(y, m, d);
          for (const n of [...info.holidays, ...info.events]) {
            if (!named.has(n)) named.set(n, []);
            named.get(n).push(`${y}-${m + 1}-${d}`);
          }
        }
      }
    }
  }
  return named.get(name) ?? [];
}

test('a lunar-day repeat falls where the almanac keeps festivals of that lunar day', { skip }, () => {
  // Festivals the almanac decides at sunrise, with their lunar day as Nepal's
  // almanacs name it (a dark fortnight by the month it leads into). Yomari Punhi
  // falls in the lost month Kartik-Mangsir of BS 2020, Shree Panchami in Poush-Magh
  // of 2039, Ghatasthapana of 2020 right after a new moon on Asoj 1.
  const cases = [
    ['योमरी पुन्ही', 8, 'shukla', 15],
    ['घटस्थापना', 6, 'shukla', 1],
    ['बुद्ध जयन्ती', 1, 'shukla', 15],
    ['नाग पञ्चमी', 4, 'shukla', 5],
    ['जनै पूर्णिमा (रक्षाबन्धन)', 4, 'shukla', 15],
    ['घण्टाकर्ण चतुर्दशी (गठेमंगल)', 4, 'krishna', 14],
    ['कुशे औंसी (बुबाको मुख हेर्ने दिन)', 5, 'krishna', 15],
    ['भाइटीका (किजा पूजा)', 7, 'shukla', 2],
    ['श्री पञ्चमी (सरस्वती पूजा)', 10, 'shukla', 5],
  ];
  for (const [name, month, paksha, tithi] of cases) {
    const found = P.occurrences(
      T,
      tithiRepeat(month, paksha, tithi),
      FESTIVAL_FIRST_YEAR,
      FESTIVAL_LAST_YEAR,
    ).map(key);
    // Years the committee set the day by decision rather than by the lunar day.
    const decided = DECIDED[name] ?? [];
    const ruled = (list) => list.filter((day) => !decided.includes(Number(day.split('-')[0])));
    assert.deepEqual(ruled(found), ruled(daysNamed(name)), name);
  }
});

test(
  'every lunar day of every year falls on a day whose sunrise holds it, or the day a skipped one lies in',
  { skip },
  () => {
    const names = (paksha, tithi) => P.tithiName(paksha, tithi);
    let checked = 0;
    let skipped = 0;
    for (const paksha of ['shukla', 'krishna']) {
      for (let month = 1; month <= 12; month++) {
        for (let tithi = 1; tithi <= 15; tithi++) {
          const found = P.occurrences(T, tithiRepeat(month, paksha, tithi), FIRST_YEAR + 1, LAST_YEAR - 1);
          // One a year, give or take the year ends the lunar year does not keep to.
          assert.ok(found.length >= 17 && found.length <= 20, `${month} ${paksha} ${tithi}: ${found.length}`);
          for (const day of found) {
            const sunrise = T.getDayInfo(day.year, day.month, day.day).tithi;
            if (sunrise === names(paksha, tithi)) {
              checked += 1;
              continue;
            }
            // Skipped: this day's sunrise holds the tithi before, the next day's the one after.
            const next = U.addDays(T, day, 1);
            const after = T.getDayInfo(next.year, next.month, next.day).tithi;
            const previousName =
              tithi > 1 ? names(paksha, tithi - 1) : names(paksha === 'shukla' ? 'krishna' : 'shukla', 15);
            const nextName = tithi < 15 ? names(paksha, tithi + 1) : names('shukla', 1);
            assert.equal(sunrise, previousName, `${key(day)}: ${month} ${paksha} ${tithi}`);
            assert.equal(after, nextName, `${key(day)}: ${month} ${paksha} ${tithi}`);
            skipped += 1;
          }
          // In order, a year apart.
          for (let i = 1; i < found.length; i++) {
            const gap =
              (T.toGregorian(found[i].year, found[i].month, found[i].day) -
                T.toGregorian(found[i - 1].year, found[i - 1].month, found[i - 1].day)) /
              T.DAY;
            assert.ok(
              gap >= 340 && gap <= 390,
              `${month} ${paksha} ${tithi}: ${gap} days between ${key(found[i - 1])} and ${key(found[i])}`,
            );
          }
        }
      }
    }
    assert.ok(checked > 6000, `${checked} days held their tithi at sunrise`);
    assert.ok(skipped > 50, `${skipped} skipped tithis`);
  },
);

test('the lunar day of a date leads back to that date', { skip }, () => {
  let added = 0;
  for (let y = FIRST_YEAR + 1; y < LAST_YEAR; y++) {
    for (let m = 0; m < 12; m++) {
      for (let d = 1; d <= T.monthLength(y, m); d++) {
        const lunar = P.lunarDayOf(T, y, m, d);
        if (lunar === null) {
          added += 1;
          continue;
        }
        const found = P.occurrences(T, tithiRepeat(lunar.month, lunar.paksha, lunar.tithi), y - 1, y + 1).map(
          key,
        );
        const here = `${y}-${m + 1}-${d}`;
        // The second sunrise of a tithi that holds two is kept on the first.
        const before = U.addDays(T, { year: y, month: m, day: d }, -1);
        assert.ok(
          found.includes(here) || found.includes(key(before)),
          `${here}: ${JSON.stringify(lunar)} gives ${found}`,
        );
      }
    }
  }
  // The added months (about seven in nineteen years) are the only days without one.
  assert.ok(added > 100 && added < 300, `${added} days in added months`);
});

test('yearly BS and AD dates keep to the last day of a shorter month', { skip }, () => {
  const cases = [
    [{ kind: 'once', year: 2083, month: 8, day: 29 }, 2080, 2085, ['2083-8-29']],
    [{ kind: 'bs', month: 1, day: 1 }, 2082, 2084, ['2082-1-1', '2083-1-1', '2084-1-1']],
    [{ kind: 'bs', month: 3, day: 32 }, 2083, 2083, [`2083-3-${T.monthLength(2083, 2)}`]],
    [{ kind: 'bs', month: 12, day: 32 }, 2083, 2083, [`2083-12-${T.monthLength(2083, 11)}`]],
  ];
  for (const [repeat, from, to, expected] of cases) {
    assert.deepEqual(P.occurrences(T, { repeat }, from, to).map(key), expected, JSON.stringify(repeat));
  }
  // 29 February: on the day in a leap year, on the 28th in the others.
  const leap = P.occurrences(T, { repeat: { kind: 'ad', month: 2, day: 29 } }, 2080, 2084);
  const ad = leap
    .map((d) => T.toGregorian(d.year, d.month, d.day))
    .map((date) => `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`);
  assert.deepEqual(ad, ['2024-2-29', '2025-2-28', '2026-2-28', '2027-2-28', '2028-2-29']);
});

test('what is coming lists at least ten named days across the year end, in order', { skip }, () => {
  const events = [
    {
      id: 'x',
      title: 'Mine',
      note: '',
      repeat: { kind: 'bs', month: 1, day: 3 },
      dayOff: true,
      remind: null,
    },
  ];
  const list = U.list(T, events, { year: 2083, month: 11, day: 20 }, { count: 12 });
  assert.ok(list.length >= 10);
  for (let i = 1; i < list.length; i++) assert.ok(list[i].days >= list[i - 1].days);
  const mine = list.find((entry) => entry.kind === 'personal');
  assert.deepEqual(mine && key(mine), '2084-1-3');
  assert.ok(
    list.some((entry) => entry.year === 2084),
    'past the year end',
  );
  const next = U.nextHoliday(T, { year: 2083, month: 11, day: 20 });
  assert.equal(next.name, list.find((entry) => entry.kind === 'holiday').name);
});

test('reminders fall the days before at their time, and holiday eves the evening before', { skip }, () => {
  const events = [
    {
      id: 'b',
      title: 'Birthday',
      note: '',
      repeat: { kind: 'bs', month: 9, day: 2 },
      dayOff: false,
      remind: { daysBefore: [0, 1], time: '07:30' },
    },
  ];
  const today = { year: 2083, month: 7, day: 29 }; // 2026-12-15
  const list = U.reminders(T, events, today, { time: '18:00' });
  const mine = list.filter((r) => r.id.startsWith('p:'));
  const birthday = T.toGregorian(2083, 8, 2);
  const pad = (n) => String(n).padStart(2, '0');
  const wall = (date, time) =>
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${time}`;
  const dayBefore = new Date(birthday.getFullYear(), birthday.getMonth(), birthday.getDate() - 1);
  assert.deepEqual(
    mine.map((r) => r.at),
    [wall(dayBefore, '07:30'), wall(birthday, '07:30')],
  );
  assert.deepEqual(mine[0].day, { year: 2083, month: 9, day: 2 });
  const eves = list.filter((r) => r.id.startsWith('h:'));
  assert.ok(eves.length > 0);
  for (const eve of eves) {
    const holiday = T.toGregorian(eve.day.year, eve.day.month - 1, eve.day.day);
    assert.equal(
      eve.at,
      wall(new Date(holiday.getFullYear(), holiday.getMonth(), holiday.getDate() - 1), '18:00'),
    );
    assert.equal(T.getDayInfo(eve.day.year, eve.day.month - 1, eve.day.day).isGovernmentHoliday, true);
  }
  const sorted = [...list].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
  assert.deepEqual(
    list.map((r) => r.at),
    sorted.map((r) => r.at),
  );
});

// The afternoon (aparahna) of a day as the almanac gives it: the part each tithi holds,
// by name: the sunrise tithi's part, and the next tithi's, the rest. The chaturdashi leads
// to the full or the new moon by the fortnight, which is the one looked at (a day or two
// from it is never in another fortnight's chaturdashi).
const NAMES_IN_ORDER = [...(P ? P.TITHI_NAMES : []), 'औंसी'];
function nameAfter(name, paksha) {
  if (name === 'पूर्णिमा' || name === 'औंसी') return 'प्रतिपदा';
  if (name === 'चतुर्दशी') return paksha === 'krishna' ? 'औंसी' : 'पूर्णिमा';
  return NAMES_IN_ORDER[NAMES_IN_ORDER.indexOf(name) + 1];
}
function afternoonPart(day, name, paksha) {
  const sunrise = T.getDayInfo(day.year, day.month, day.day).tithi;
  const part = T.almanacAparahna(day.year, day.month, day.day);
  return (sunrise === name ? part : 0) + (nameAfter(sunrise, paksha) === name ? 1 - part : 0);
}

test('an afternoon lunar day falls on the day whose aparahna the tithi holds', { skip }, () => {
  // [what the day shows, repeat, BS year, the afternoon day, the sunrise day]. The times
  // are Nepal's, from the almanac generator's day table (kelvora-almanac --days).
  const cases = [
    // The purnima began at 09:54 on AD 2020-09-01 and held its whole afternoon
    // (13:19-15:52); it ended at 11:07 the next day, before that afternoon.
    ['one afternoon, not the sunrise day', [5, 'shukla', 15], 2077, '2077-5-16', '2077-5-17'],
    // The chaturthi holds 0.885 of Baisakh 14's afternoon and 0.541 of the 15th's.
    ['two afternoons, more of the first', [1, 'shukla', 4], 2077, '2077-1-14', '2077-1-15'],
    // The panchami holds 0.459 of Baisakh 15's afternoon and 0.781 of the 16th's.
    ['two afternoons, more of the second', [1, 'shukla', 5], 2077, '2077-1-16', '2077-1-16'],
    // The shashthi began at 13:20 on AD 2021-09-26 (0.908 of that afternoon) and held the
    // whole of the next one, ending at 15:59.
    ['two afternoons, the second whole', [6, 'krishna', 6], 2078, '2078-6-11', '2078-6-11'],
    // The pratipada held the whole afternoon of both Mangsir 4 and 5: longer than a day,
    // so the second.
    ['two whole afternoons', [8, 'shukla', 1], 2082, '2082-8-5', '2082-8-5'],
    // The chaturthi began after Ashadh 20's afternoon and ended before the 21st's: the
    // first day, in whose evening it was current, not the day of its sunrise.
    ['no afternoon, the day before its sunrise', [3, 'shukla', 4], 2076, '2076-3-20', '2076-3-21'],
    // The new moon held neither a sunrise nor an afternoon: the day it lay in.
    ['no afternoon and no sunrise', [2, 'krishna', 15], 2083, '2083-2-2', '2083-2-2'],
  ];
  for (const [label, [month, paksha, tithi], year, afternoon, sunrise] of cases) {
    const on = (at) => P.occurrences(T, tithiRepeat(month, paksha, tithi, at), year, year).map(key);
    assert.deepEqual(on('aparahna'), [afternoon], `${label}: afternoon`);
    assert.deepEqual(on('sunrise'), [sunrise], `${label}: sunrise`);
  }
});

test(
  'every afternoon lunar day of BS 2000-2090 falls once a lunar year, where its tithi holds the most afternoon',
  { skip },
  () => {
    const kinds = { differs: 0, two: 0, none: 0 };
    for (const paksha of ['shukla', 'krishna']) {
      for (let month = 1; month <= 12; month++) {
        for (let tithi = 1; tithi <= 15; tithi++) {
          const label = `${month} ${paksha} ${tithi}`;
          const name = P.tithiName(paksha, tithi);
          const afternoon = P.occurrences(T, tithiRepeat(month, paksha, tithi, 'aparahna'), 2000, 2090);
          const sunrise = P.occurrences(T, tithiRepeat(month, paksha, tithi), 2000, 2090);
          // The same lunar years as by sunrise (an added month is passed over alike), each
          // day at most one day away from the sunrise day.
          assert.equal(afternoon.length, sunrise.length, label);
          assert.ok(afternoon.length >= 89, `${label}: ${afternoon.length}`);
          afternoon.forEach((day, i) => {
            const apart =
              (T.toGregorian(day.year, day.month, day.day) -
                T.toGregorian(sunrise[i].year, sunrise[i].month, sunrise[i].day)) /
              T.DAY;
            assert.ok(
              Math.abs(apart) <= 1,
              `${label}: ${key(day)} by afternoon, ${key(sunrise[i])} by sunrise`,
            );
            if (apart !== 0) kinds.differs++;
            if (i > 0) {
              // A lunar year apart, by sunrise and by afternoon alike: no year skipped or
              // kept twice, also across the added and lost months (BS 2001, 2020, 2039,
              // 2058) and the new moons on the first or last day of a BS month.
              const days = (d) => T.toGregorian(d.year, d.month, d.day) / T.DAY;
              const gap = days(day) - days(afternoon[i - 1]);
              const sunriseGap = days(sunrise[i]) - days(sunrise[i - 1]);
              const where = `${label}: ${gap} days from ${key(afternoon[i - 1])} to ${key(day)}`;
              assert.ok(Math.abs(gap - sunriseGap) <= 2, where);
              assert.ok(sunriseGap >= 340 && sunriseGap <= 390, `${where} (by sunrise: ${sunriseGap})`);
              assert.ok(gap >= 340 && gap <= 390, where);
            }
            const before = U.addDays(T, day, -1);
            const after = U.addDays(T, day, 1);
            if (before.year < 2000 || after.year > 2090) return;
            const [b, here, a] = [before, day, after].map((d) => afternoonPart(d, name, paksha));
            if (here === 0) {
              // Touching no afternoon: the day whose afternoon came last before it.
              assert.ok(b === 0 && a === 0, `${label} ${key(day)}: an afternoon holds it (${b}, ${a})`);
              // …and that afternoon ends in the tithi before it.
              const sunriseName = T.getDayInfo(day.year, day.month, day.day).tithi;
              const ending =
                T.almanacAparahna(day.year, day.month, day.day) < 1
                  ? nameAfter(sunriseName, paksha)
                  : sunriseName;
              assert.equal(
                nameAfter(ending, paksha),
                name,
                `${label} ${key(day)}: the afternoon ends in ${ending}`,
              );
              kinds.none++;
              return;
            }
            const other = b > 0 ? b : a;
            if (other > 0) kinds.two++;
            assert.ok(here >= other, `${label} ${key(day)}: holds ${here} here, ${other} on the other day`);
            // Equal parts: the first day when the tithi is shorter than a day, else the second.
            if (other === here) assert.equal(b > 0, here >= 0.5, `${label} ${key(day)}: equal parts ${here}`);
          });
        }
      }
    }
    assert.ok(kinds.differs > 1000 && kinds.two > 100 && kinds.none > 10, JSON.stringify(kinds));
  },
);
