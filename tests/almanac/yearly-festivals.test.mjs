// Every yearly lunar festival of the observance table comes once a lunar year over the
// whole range, BS 2000-2090: none lost in a year whose lunar month is lost (kshaya maas,
// BS 2020 and 2039), none doubled by a leap month.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(fileURLToPath(new URL('.', import.meta.url)), '../..');
const DATA = process.env.KELVORA_ALMANAC_DATA || join(ROOT, 'web/engine/nepal-calendar-data.json');
const TABLE = process.env.KELVORA_ALMANAC_TABLE || join(ROOT, 'tools/almanac/observances.tsv');

// A lunar year is 354 or 355 days, 383 to 385 with a leap month, and a festival's deciding
// time moves its day by a day or two either way. A doubled festival comes a month after
// itself, a lost one two years after.
const LUNAR_YEAR_MIN = 350;
const LUNAR_YEAR_MAX = 390;

// The names of the table's lunar rows (and the days between two of them, Maha Ashtami);
// the Nepal Sambat new year changes its name every year and is left out.
function lunarNames() {
  const names = new Set();
  for (const line of readFileSync(TABLE, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const cols = line.split('\t').filter((c) => c !== '');
    if (cols.length === 5 && /^(lunar|between) /.test(cols[3]) && !cols[4].includes('{ns}'))
      names.add(cols[4]);
  }
  return [...names];
}

// Every day of the data set in order, with the BS year, month and the names it shows.
function allDays() {
  const data = JSON.parse(readFileSync(DATA, 'utf8'));
  const days = [];
  for (const [y, months] of Object.entries(data))
    for (const [m, ds] of Object.entries(months))
      for (const [d, rec] of Object.entries(ds))
        days.push({ y: +y, m: +m, d: +d, names: [...rec.h, ...rec.e] });
  return days;
}

// The first day of each run of days showing the name (Maha Ashtami may take two).
function occurrences(days, name) {
  const shown = days.flatMap((x, i) => (x.names.includes(name) ? [i] : []));
  return shown.filter((i, k) => k === 0 || shown[k - 1] !== i - 1);
}

const DAYS = allDays();
const NAMES = lunarNames();
const FIRST_YEAR = DAYS[0].y;
const LAST_YEAR = DAYS.at(-1).y;

test('the table names the yearly lunar festivals', () => {
  assert.ok(NAMES.length >= 30, `${NAMES.length} names`);
  for (const name of ['विजया दशमी (दशैको टिका )', 'भाइटीका (किजा पूजा)', 'योमरी पुन्ही', 'महाशिवरात्री'])
    assert.ok(NAMES.includes(name), name);
});

test('every yearly lunar festival comes once a lunar year, BS 2000-2090', () => {
  for (const name of NAMES) {
    const starts = occurrences(DAYS, name);
    assert.ok(starts.length > 0, `${name}: never shown`);
    assert.ok(starts[0] < LUNAR_YEAR_MAX, `${name}: first on ${DAYS[starts[0]].y}`);
    assert.ok(DAYS.length - 1 - starts.at(-1) < LUNAR_YEAR_MAX, `${name}: last too early`);
    for (let k = 1; k < starts.length; k++) {
      const gap = starts[k] - starts[k - 1];
      const at = DAYS[starts[k]];
      assert.ok(
        gap >= LUNAR_YEAR_MIN && gap <= LUNAR_YEAR_MAX,
        `${name}: ${gap} days before ${at.y}-${at.m}-${at.d}`,
      );
    }
  }
});

// Once in every BS year, except the festivals of the lunar months that straddle the BS new
// year (Chaitra shukla: Chaite Dashain, Ram Navami). Those fall in Baisakh in some years,
// so that BS year has two and the year before none; each lunar year still has one.
test('once in every BS year, or twice and none in two years in a row at the new year', () => {
  for (const name of NAMES) {
    const perYear = new Map();
    const months = new Set();
    for (const i of occurrences(DAYS, name)) {
      perYear.set(DAYS[i].y, (perYear.get(DAYS[i].y) ?? 0) + 1);
      months.add(DAYS[i].m);
    }
    const straddles = months.has(1) && months.has(12);
    for (let y = FIRST_YEAR; y <= LAST_YEAR; y++) {
      const n = perYear.get(y) ?? 0;
      if (!straddles) {
        assert.equal(n, 1, `${name} in ${y}`);
      } else if (n === 0) {
        assert.equal(perYear.get(y + 1), 2, `${name}: none in ${y}, so twice in ${y + 1}`);
      } else {
        assert.ok(n <= 2, `${name}: ${n} in ${y}`);
      }
    }
  }
});

test('the lost months keep their festivals: Yomari Punhi 2020, Sonam Lhosar and Shree Panchami 2039', () => {
  const within = (y, m, name) => DAYS.some((x) => x.y === y && x.m === m && x.names.includes(name));
  // BS 2020 Mangsir: Kartik and Mangsir in one lunar month (AD 1963-11-16 to 12-16).
  assert.ok(within(2020, 8, 'योमरी पुन्ही'));
  // BS 2039 Magh: Poush and Magh in one lunar month (AD 1983-01-14 to 02-13), with the
  // Maha Shivaratri of that year in its dark fortnight.
  assert.ok(within(2039, 10, 'सोनाम (तामाङ) ल्होसार'));
  assert.ok(within(2039, 10, 'श्री पञ्चमी (सरस्वती पूजा)'));
  assert.ok(within(2039, 10, 'महाशिवरात्री'));
});
