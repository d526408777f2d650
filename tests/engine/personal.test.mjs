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

// The years checked against the almanac's own festivals. Before them, BS 2020 and
// 2039 each have a lost lunar month (two sankrantis in one month), which the almanac
// names by the sun's sign and the personal days by the BS month of the new moon, so a
// lunar repeat can fall a month away from the almanac's festival in those two years.
const FIRST_YEAR = 2065;
const LAST_YEAR = 2084;

// Festival days the almanac keeps by a decision of that year, not by the lunar day.
const DECIDED = { 'भाइटीका (किजा पूजा)': [2067] };

const key = (d) => `${d.year}-${d.month + 1}-${d.day}`;
const tithiRepeat = (month, paksha, tithi, at = 'sunrise') => ({
  repeat: { kind: 'tithi', month, paksha, tithi, at },
});

function daysNamed(name) {
  const found = [];
  for (let y = FIRST_YEAR; y <= LAST_YEAR; y++) {
    for (let m = 0; m < 12; m++) {
      for (let d = 1; d <= T.monthLength(y, m); d++) {
        const info = T.getDayInfo(y, m, d);
        if (info.holidays.includes(name) || info.events.includes(name)) found.push(`${y}-${m + 1}-${d}`);
      }
    }
  }
  return found;
}

test('a lunar-day repeat falls where the almanac keeps festivals of that lunar day', { skip }, () => {
  // Festivals the almanac decides at sunrise, with their lunar day as Nepal's
  // almanacs name it (a dark fortnight by the month it leads into).
  const cases = [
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
    const found = P.occurrences(T, tithiRepeat(month, paksha, tithi), FIRST_YEAR, LAST_YEAR).map(key);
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
