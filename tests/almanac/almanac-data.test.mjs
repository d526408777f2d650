// Facts the calendar promises about the almanac data set, checked on the committed file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { TITHI_NAMES } from '../../tools/engine/compact-almanac.mjs';
import { MONTH_LENGTHS as MONTH_TABLE, parseMonthLengths } from '../../tools/engine/embed-data.mjs';

const dataPath =
  process.env.KELVORA_ALMANAC_DATA ??
  fileURLToPath(new URL('../../web/engine/nepal-calendar-data.json', import.meta.url));
const raw = readFileSync(dataPath);
const text = raw.toString('utf8');
const data = JSON.parse(text);

// Month lengths of the covered years (every year of the table, BS 2000-2090), from the
// month-length table the engine and the generator are both built from.
const MONTH_LENGTHS = (() => {
  const { firstYear, rows } = parseMonthLengths(readFileSync(MONTH_TABLE, 'utf8'));
  const covered = {};
  rows.forEach((lengths, i) => {
    covered[firstYear + i] = lengths;
  });
  return covered;
})();
const YEARS = Object.keys(MONTH_LENGTHS).map(Number);

// The names the data may give a tithi, as the packer knows them.
const TITHIS = TITHI_NAMES;

const SUNDAY_OFF = 'सार्वजनिक बिदा';
const DAY_MS = 86400000;

// Every day in calendar order with its AD date, counted from BS 2083-01-01 = AD 2026-04-14.
function allDays() {
  const days = [];
  for (const y of YEARS) {
    MONTH_LENGTHS[y].forEach((len, i) => {
      for (let d = 1; d <= len; d++) days.push({ y, m: i + 1, d, rec: data[y]?.[i + 1]?.[d] });
    });
  }
  const anchor = days.findIndex((x) => x.y === 2083 && x.m === 1 && x.d === 1);
  days.forEach((x, i) => {
    x.ad = new Date(Date.UTC(2026, 3, 14) + (i - anchor) * DAY_MS);
  });
  return days;
}
const DAYS = allDays();
const day = (y, m, d) => data[y][m][d];
const inRange = (x, from, to) => {
  const key = (a) => a[0] * 10000 + a[1] * 100 + a[2];
  return key([x.y, x.m, x.d]) >= key(from) && key([x.y, x.m, x.d]) <= key(to);
};

test('the file is compact UTF-8 JSON without a byte-order mark, a month a line, keys and fields in order', () => {
  assert.notDeepEqual([...raw.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(Buffer.from(text, 'utf8').equals(raw), true, 'valid UTF-8');
  // Rebuilt in ascending numeric key order with fields t, a, h, e (and l): equal only if the file
  // has exactly that order, a line break after each month and no other blank.
  let expected = '{';
  YEARS.forEach((y, yi) => {
    expected += `${yi ? ',' : ''}"${y}":{`;
    MONTH_LENGTHS[y].forEach((len, mi) => {
      expected += `${mi ? ',' : ''}"${mi + 1}":{`;
      for (let d = 1; d <= len; d++) {
        const r = day(y, mi + 1, d);
        expected += `${d > 1 ? ',' : ''}"${d}":` + JSON.stringify({ t: r.t, a: r.a, h: r.h, e: r.e, l: r.l });
      }
      expected += '}\n';
    });
    expected += '}';
  });
  expected += '}';
  assert.equal(text, expected);
});

test('91 years, every month and day of the month-length table, 33238 records', () => {
  assert.deepEqual(Object.keys(data).map(Number), YEARS);
  for (const y of YEARS) {
    assert.deepEqual(
      Object.keys(data[y]).map(Number),
      [...Array(12).keys()].map((i) => i + 1),
    );
    MONTH_LENGTHS[y].forEach((len, i) =>
      assert.equal(Object.keys(data[y][i + 1]).length, len, `${y}-${i + 1}`),
    );
  }
  assert.equal(DAYS.length, 33238);
  assert.equal(DAYS[0].ad.toISOString().slice(0, 10), '1943-04-14');
  assert.equal(DAYS.at(-1).ad.toISOString().slice(0, 10), '2034-04-13');
});

test('every record: known tithi, at most 2 holidays and 3 events', () => {
  for (const { y, m, d, rec } of DAYS) {
    const where = `${y}-${m}-${d}`;
    // l: the lunar month, on the days one begins and the first day of each year.
    const keys = ['t', 'a', 'h', 'e', ...(rec.l !== undefined ? ['l'] : [])];
    assert.deepEqual(Object.keys(rec), keys, where);
    assert.ok(TITHIS.includes(rec.t), where);
    assert.ok(Number.isInteger(rec.a) && rec.a >= 0 && rec.a <= 2048, `${where} a ${rec.a}`);
    assert.ok(rec.h.length <= 2 && rec.e.length <= 3, where);
    for (const name of [...rec.h, ...rec.e]) assert.ok(typeof name === 'string' && name.length > 0, where);
    assert.equal(new Set([...rec.h, ...rec.e]).size, rec.h.length + rec.e.length, where);
  }
});

test('lunar months: one begins after each new moon, named in order, added and lost months as the almanac counts them', () => {
  const next = (name) => (name % 12) + 1;
  let previous = null;
  let previousIndex = null;
  const seen = { adhik: 0, lost: 0 };
  DAYS.forEach(({ y, m, d, rec }, index) => {
    const where = `${y}-${m}-${d}`;
    if (m === 1 && d === 1) assert.ok(rec.l, `${where}: a year's first day names its lunar month`);
    if (!rec.l) return;
    const { m: name, adhik = false, also = null } = rec.l;
    assert.ok(Number.isInteger(name) && name >= 1 && name <= 12, where);
    if (also !== null) assert.equal(also, next(name), `${where}: a lost month also carries the next name`);
    assert.ok(!(adhik && also !== null), where);
    if (previous !== null && JSON.stringify(previous) === JSON.stringify(rec.l) && m === 1 && d === 1) return;
    if (previous !== null) {
      const gap = index - (previousIndex ?? index - 29);
      assert.ok(gap === 29 || gap === 30, `${where}: ${gap} days after the last lunar month began`);
      // The month opens on the day after the new moon's sunrise: its sunrise tithi is
      // the first or (the first skipped) the second of the bright fortnight.
      assert.ok(['प्रतिपदा', 'द्वितीया'].includes(rec.t), `${where}: ${rec.t}`);
      assert.ok(
        ['औंसी', 'चतुर्दशी'].includes(DAYS[index - 1].rec.t),
        `${where}: the day before ${DAYS[index - 1].rec.t}`,
      );
      // After an added month comes the regular month of the same name; after a lost month
      // the name after both of its names; else the next name.
      const expected = previous.adhik ? previous.m : next(previous.also ?? previous.m);
      assert.equal(name, expected, `${where}: lunar month after ${JSON.stringify(previous)}`);
    }
    if (adhik) seen.adhik++;
    if (also !== null) seen.lost++;
    // The data's first day is not where its month began.
    previousIndex = previous === null ? null : index;
    previous = rec.l;
  });
  // Over 91 years: an added month every two to three years, the lost months rare.
  assert.ok(seen.adhik >= 30 && seen.adhik <= 40, `${seen.adhik} added months`);
  assert.ok(seen.lost >= 1 && seen.lost <= 6, `${seen.lost} lost months`);
});

test('days the calendar shows as examples', () => {
  const cases = [
    // New Year itself comes from the engine's fixed table, not from the data.
    [[2083, 1, 1], { t: 'द्वादशी', h: [], e: ['बिस्केट जात्रा (भक्तपुर)'] }],
    // Govardhan Puja is a Tihar public holiday in the 2081 list (Kartik 15 to 19).
    [[2081, 7, 17], { t: 'प्रतिपदा', h: ['तिहार बिदा'], e: ['गोवर्द्धन पूजा', 'म्हः पूजा', 'नेपाल सम्वत् ११४५ शुरु'] }],
    // The committee kept Kag and Kukur Tihar together that year.
    [[2078, 7, 17], { t: 'त्रयोदशी', h: [], e: ['काग तिहार', 'कुकुर तिहार'] }],
    [[2083, 8, 28], { t: 'पञ्चमी', h: [], e: [] }],
    [[2083, 8, 27], { h: [], e: [SUNDAY_OFF] }],
    [[2083, 10, 16], { h: ['संविधान दिवस', 'शहीद दिवस'] }],
    // Loktantra Diwas without the holiday mark: no list since 2076 gives it as one.
    [[2083, 1, 11], { h: [], e: ['लोकतन्त्र दिवस'] }],
  ];
  for (const [[y, m, d], want] of cases) {
    const rec = day(y, m, d);
    for (const [field, value] of Object.entries(want))
      assert.deepEqual(rec[field], value, `${y}-${m}-${d} ${field}`);
  }
});

// `a`: the part of the day's aparahna (the fourth fifth of its daytime) the sunrise tithi
// holds, in 2048ths.
test("each day's afternoon agrees with the sunrise tithis, and with afternoons measured by hand", () => {
  const kinds = { whole: 0, next: 0, within: 0 };
  for (let i = 0; i + 1 < DAYS.length; i++) {
    const { y, m, d, rec } = DAYS[i];
    const where = `${y}-${m}-${d}`;
    kinds[rec.a === 2048 ? 'whole' : rec.a === 0 ? 'next' : 'within']++;
    // A tithi that holds the next sunrise too lasts through this whole afternoon.
    if (DAYS[i + 1].rec.t === rec.t) assert.equal(rec.a, 2048, `${where}: repeated tithi`);
  }
  // The tithi changes between sunrise and the afternoon's end on about two days in five.
  const share = (n) => n / DAYS.length;
  assert.ok(share(kinds.whole) > 0.5 && share(kinds.whole) < 0.7, JSON.stringify(kinds));
  assert.ok(share(kinds.within) > 0.05 && share(kinds.within) < 0.15, JSON.stringify(kinds));
  // Nepal time, from the generator's day table (--days).
  const cases = [
    // The chaturdashi ended at 09:54, before the afternoon (13:19-15:52): the purnima holds it.
    [[2077, 5, 16], 0],
    // The panchami ended at 13:20, 13 minutes into the afternoon (13:07-15:31).
    [[2078, 6, 10], 188],
    // The shashthi lasted to 15:59, past the afternoon's end at 15:30.
    [[2078, 6, 11], 2048],
    // The pratipada from 12:32 on 2025-11-20 to 15:03 the next day: both afternoons
    // (12:53-15:01) whole, the first as the next tithi's, the second as the sunrise tithi's.
    [[2082, 8, 4], 0],
    [[2082, 8, 5], 2048],
  ];
  for (const [[y, m, d], a] of cases) assert.equal(day(y, m, d).a, a, `${y}-${m}-${d}`);
});

test('the example dates fall on the weekdays the calendar names', () => {
  const weekday = (y, m, d) => DAYS.find((x) => x.y === y && x.m === m && x.d === d).ad.getUTCDay();
  assert.equal(weekday(2083, 1, 1), 2);
  assert.equal(weekday(2081, 7, 17), 6);
  assert.equal(weekday(2083, 10, 16), 6);
  assert.equal(weekday(2083, 8, 27), 0);
});

test('the Sunday day off is on every Sunday from 2082-12-29 to the end of 2083 and nowhere else', () => {
  let count = 0;
  for (const x of DAYS) {
    const expected = x.ad.getUTCDay() === 0 && inRange(x, [2082, 12, 29], [2083, 12, 30]);
    assert.equal(x.rec.e.includes(SUNDAY_OFF), expected, `${x.y}-${x.m}-${x.d}`);
    assert.equal(x.rec.h.includes(SUNDAY_OFF), false);
    if (expected) count++;
  }
  assert.equal(count, 53);
});

test('the days Nepal keeps in 2082 and 2083 and the decisions behind them', () => {
  const has = (y, m, d, list, name) => day(y, m, d)[list].includes(name);
  const cases = [
    // Holi: the hills on Falgun 18, the Terai the day after; then three election days.
    [[2082, 11, 18], 'h', 'फागु पूर्णिमा (होली) पहाडमा', true],
    [[2082, 11, 19], 'h', 'फागु पूर्णिमा (होली) पहाडमा', false],
    [[2082, 11, 19], 'h', 'फागु पूर्णिमा (होली) तराईमा', true],
    [[2082, 11, 19], 'h', 'निर्वाचन बिदा', false],
    [[2082, 11, 20], 'h', 'निर्वाचन बिदा', true],
    [[2082, 11, 21], 'h', 'निर्वाचन बिदा', true],
    [[2082, 11, 22], 'h', 'निर्वाचन बिदा', true],
    [[2082, 11, 23], 'h', 'निर्वाचन बिदा', false],
    // Ram Navami on the navami at midday: Chaitra 12, the day of Chaite Dashain, where the
    // ashtami holds at sunrise (as the 2070 list kept it), not the next day.
    [[2082, 12, 12], 'h', 'रामनवमी', true],
    [[2082, 12, 13], 'h', 'रामनवमी', false],
    // Dashain 2083: Fulpati on Ashwin 31, Maha Ashtami on Kartik 1 and 2, Navami on Kartik 3.
    [[2083, 6, 31], 'h', 'फूलपाती', true],
    [[2083, 7, 1], 'h', 'फूलपाती', false],
    [[2083, 7, 1], 'h', 'महाष्टमी व्रत', true],
    [[2083, 7, 2], 'h', 'महाष्टमी व्रत', true],
    [[2083, 7, 3], 'h', 'महाष्टमी व्रत', false],
    [[2083, 7, 3], 'h', 'महानवमी', true],
    [[2083, 7, 4], 'h', 'विजया दशमी (दशैको टिका )', true],
    // 2081: Ashtami and Navami on one day, the day after Fulpati.
    [[2081, 6, 24], 'h', 'फूलपाती', true],
    [[2081, 6, 25], 'h', 'महाष्टमी व्रत', true],
    [[2081, 6, 25], 'h', 'महानवमी', true],
    // Bhoto Jatra, a Kathmandu Valley holiday by the Home Ministry's notice.
    [[2081, 4, 20], 'h', 'भोटो जात्रा (काठमाडौं उपत्यका मात्र)', true],
  ];
  for (const [[y, m, d], list, name, expected] of cases)
    assert.equal(has(y, m, d, list, name), expected, `${y}-${m}-${d} ${name}`);
  // The two-day weekend of Jestha 2079: each Sunday of that month a public holiday.
  const weekend = DAYS.filter((x) => x.rec.h.includes('साप्ताहिक बिदा (आइतबार)'));
  assert.deepEqual(
    weekend.map((x) => x.ad.toISOString().slice(0, 10)),
    ['2022-05-15', '2022-05-22', '2022-05-29', '2022-06-05', '2022-06-12'],
  );
  // Tihar 2082: five public holidays, Kartik 3 to 7, and none on the days around them.
  const tihar = [2, 3, 4, 5, 6, 7, 8].map((d) => day(2082, 7, d).h.length > 0);
  assert.deepEqual(tihar, [false, true, true, true, true, true, false]);
});

test("fixed annual names: Democracy Day and Martyrs' Day holidays only in the years a source gives, the others left to the engine", () => {
  const fixed = {
    '1-1': 'नयाँ वर्ष (नववर्षारम्भ)',
    '1-11': 'लोकतन्त्र दिवस',
    '1-19': 'अन्तर्राष्ट्रिय श्रमिक दिवस',
    '2-15': 'गणतन्त्र दिवस',
    '6-3': 'संविधान दिवस (राष्ट्रिय दिवस)',
    '9-27': 'राष्ट्रिय एकता दिवस (पृथ्वी जयन्ती)',
    '10-1': 'माघे संक्रान्ति (माघी पर्व)',
    '10-16': 'शहीद दिवस',
    '11-7': 'राष्ट्रिय प्रजातन्त्र दिवस',
    '11-24': 'अन्तर्राष्ट्रिय महिला दिवस',
  };
  // Years with a source for the holiday; in the others the day shows the observance
  // without the holiday mark.
  const holidayYears = {
    '1-11': [2070, 2071, 2072, 2073, 2074, 2075],
    '10-16': [2081, 2082, 2083],
  };
  // The first year each is observed in: Loktantra Diwas from the first anniversary of
  // 2063's people's movement, Martyrs' Day from 2012.
  const firstYear = { '1-11': 2064, '10-16': 2012 };
  for (const y of YEARS) {
    for (const [key, name] of Object.entries(fixed)) {
      const [m, d] = key.split('-').map(Number);
      const rec = day(y, m, d);
      if (key in holidayYears) {
        const holiday = holidayYears[key].includes(y);
        assert.equal(rec.h.includes(name), holiday, `${y}-${key} holiday`);
        assert.equal(rec.e.includes(name), !holiday && y >= firstYear[key], `${y}-${key} observance`);
      } else {
        assert.equal(rec.e.includes(name), false, `${y}-${key}`);
        assert.equal(rec.h.includes(name), false, `${y}-${key}`);
      }
    }
  }
  // Nor under another spelling, on any day: the engine shows these observances itself.
  const otherSpellings = [
    'नववर्षारम्भ',
    'मजदुर दिवस',
    'लोकतान्त्रिक गणतन्त्र दिवस',
    'पृथ्वी जयन्ती तथा राष्ट्रिय एकता दिवस',
    'माघे संक्रान्ति',
    'राष्ट्रिय  प्रजातन्त्र दिवस',
    'अन्तर्राष्ट्रिय नारी दिवस',
  ];
  for (const { y, m, d, rec } of DAYS) {
    for (const name of otherSpellings) {
      assert.equal(rec.h.includes(name) || rec.e.includes(name), false, `${y}-${m}-${d} ${name}`);
    }
    if (m === 6 && d === 3) assert.equal(rec.h.includes('संविधान दिवस'), false, `${y}-6-3`);
  }
});

test('names spelled exactly as published', () => {
  const names = new Map();
  for (const { rec } of DAYS) {
    for (const n of rec.h) names.set(n, 'h');
    for (const n of rec.e) names.set(n, 'e');
  }
  const expected = [
    ['बुद्ध जयन्ती', 'h'],
    ['विजया दशमी (दशैको टिका )', 'h'],
    ['दीपावली (लक्ष्मी पूजा)', 'h'],
    ['भाइटीका (किजा पूजा)', 'h'],
    ['छठपर्व', 'h'],
    ['सोनाम (तामाङ) ल्होसार', 'h'],
    ['महाष्टमी व्रत', 'h'],
    ['क्रिसमस (इसाई धर्म मात्र)', 'h'],
    ['तमु (गुरुङ) ल्होसार', 'h'],
    ['हरितालिका (तीज) व्रत (महिला मात्र)', 'e'],
    ['म्हः पूजा', 'e'],
    ['फाल्गुनानन्द जयन्ती (किराँत धर्मावलम्बी मात्र)', 'e'],
    [SUNDAY_OFF, 'e'],
  ];
  for (const [name, list] of expected) assert.equal(names.get(name), list, name);
});

// The tithi at sunrise moves on by one a day, by two where a tithi holds at no sunrise
// and not at all where one holds at two; every fortnight ends in a full or new moon.
// A gap in the ephemeris or a wrong day count anywhere in 1943-2034 breaks the chain.
test('over the whole range the tithis follow each other as the moon does', () => {
  // A name stands for a tithi of either fortnight: the one nearest after the day before's.
  const number = (name, previous) => {
    const i = TITHIS.indexOf(name);
    const candidates = i === 14 ? [15] : i === 15 ? [30] : [i + 1, i + 16];
    if (previous === null) return candidates[0];
    const ahead = (n) => (n - previous + 30) % 30;
    return candidates.reduce((best, n) => (ahead(n) < ahead(best) ? n : best));
  };
  let previous = null;
  const steps = { 0: 0, 1: 0, 2: 0 };
  for (const { y, m, d, rec } of DAYS) {
    const current = number(rec.t, previous);
    if (previous !== null) {
      const step = (current - previous + 30) % 30;
      assert.ok(step <= 2, `${y}-${m}-${d}: ${TITHIS.indexOf(rec.t) + 1} after ${previous}`);
      steps[step]++;
    }
    previous = current;
  }
  // About 371 tithis pass in a solar year, so skipped days outnumber repeated ones.
  const lunations = (steps[1] + 2 * steps[2]) / 30;
  assert.ok(steps[2] > steps[0], JSON.stringify(steps));
  assert.ok(Math.abs(lunations - 33238 / 29.530589) < 1, `${lunations} lunations`);
});

test('every year of the range has its Dashain, Tihar and Holi, once each, in their months', () => {
  const once = [
    ['विजया दशमी (दशैको टिका )', [6, 7]],
    ['दीपावली (लक्ष्मी पूजा)', [6, 7]],
    ['भाइटीका (किजा पूजा)', [7, 8]],
    ['घटस्थापना', [6, 7]],
    ['फागु पूर्णिमा (होली) पहाडमा', [11, 12]],
    ['बुद्ध जयन्ती', [1, 2]],
  ];
  for (const y of YEARS) {
    for (const [name, months] of once) {
      const found = DAYS.filter((x) => x.y === y && (x.rec.h.includes(name) || x.rec.e.includes(name)));
      // Buddha Jayanti and Ghatasthapana can fall twice or not at all in a BS year
      // where the lunar year runs ahead of or behind the solar one.
      if (['बुद्ध जयन्ती', 'घटस्थापना'].includes(name)) assert.ok(found.length <= 2, `${y} ${name}`);
      else assert.equal(found.length, 1, `${y} ${name}`);
      for (const x of found) assert.ok(months.includes(x.m), `${y} ${name} in month ${x.m}`);
      // A public holiday only in the years the table's holidays are sourced for.
      for (const x of found) assert.equal(x.rec.h.includes(name), y >= 2065, `${y}-${x.m}-${x.d} ${name}`);
    }
  }
});
