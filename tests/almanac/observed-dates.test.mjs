// The calendar's festival days against the days Nepal actually kept them, as reported
// by news reports, Home Ministry notices and the almanac committee
// (tools/almanac/observed-festival-dates.tsv). The engine is built with the committed
// data set and asked the way the pages ask it, so the fixed-date table counts too.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, buildEngine, loadEngine } from '../engine/support/engine.mjs';

const DATA = process.env.KELVORA_ALMANAC_DATA || join(ROOT, 'web/engine/nepal-calendar-data.json');
const EVIDENCE =
  process.env.KELVORA_OBSERVED_DATES || join(ROOT, 'tools/almanac/observed-festival-dates.tsv');
const T = loadEngine(buildEngine(DATA));

// Share of scored festival-years that must fall on the observed day.
const REQUIRED_AGREEMENT = 0.972;

// Festival keys of the evidence table and the name the calendar shows.
const NAMES = {
  'bhai-tika': 'भाइटीका (किजा पूजा)',
  'bisket-jatra': 'बिस्केट जात्रा (भक्तपुर)',
  'buddha-jayanti': 'बुद्ध जयन्ती',
  'chaite-dashain': 'चैते दशैं',
  chhath: 'छठपर्व',
  'dhanya-purnima': 'योमरी पुन्ही',
  'eid-al-adha': 'बकर इद (इद-उल-अजहा)',
  'eid-al-fitr': 'रमजान इद (इद-उल-फित्र)',
  fulpati: 'फूलपाती',
  'gai-jatra': 'गाईजात्रा (काठमाडौं उपत्यका मात्र)',
  ghantakarna: 'घण्टाकर्ण चतुर्दशी (गठेमंगल)',
  ghatasthapana: 'घटस्थापना',
  'ghode-jatra': 'घोडेजात्रा (काठमाडौं उपत्यका मात्र)',
  'gobardhan-puja': 'गोवर्द्धन पूजा',
  'holi-hill': 'फागु पूर्णिमा (होली) पहाडमा',
  'holi-terai': 'फागु पूर्णिमा (होली) तराईमा',
  'indra-jatra': 'इन्द्रजात्रा (काठमाडौं उपत्यका मात्र)',
  'janai-purnima': 'जनै पूर्णिमा (रक्षाबन्धन)',
  'kag-tihar': 'काग तिहार',
  'krishna-janmashtami': 'श्रीकृष्ण जन्माष्टमी',
  'kukur-tihar': 'कुकुर तिहार',
  'kushe-aunsi': 'कुशे औंसी (बुबाको मुख हेर्ने दिन)',
  'laxmi-puja': 'दीपावली (लक्ष्मी पूजा)',
  'lhosar-gyalpo': 'ग्याल्पो ल्होसार',
  'lhosar-sonam': 'सोनाम (तामाङ) ल्होसार',
  'lhosar-tamu': 'तमु (गुरुङ) ल्होसार',
  'maghe-sankranti': 'माघे संक्रान्ति (माघी पर्व)',
  'maha-ashtami': 'महाष्टमी व्रत',
  'maha-navami': 'महानवमी',
  'maha-shivaratri': 'महाशिवरात्री',
  'bhoto-jatra': 'भोटो जात्रा (काठमाडौं उपत्यका मात्र)',
  'matatirtha-aunsi': 'मातातीर्थ औंसी (आमाको मुख हेर्ने दिन)',
  'nag-panchami': 'नाग पञ्चमी',
  'ram-navami': 'रामनवमी',
  'rishi-panchami': 'ऋषि पञ्चमी (महिला मात्र)',
  'shree-panchami': 'श्री पञ्चमी (सरस्वती पूजा)',
  teej: 'हरितालिका (तीज) व्रत (महिला मात्र)',
  'vijaya-dashami': 'विजया दशमी (दशैको टिका )',
  'yomari-punhi': 'योमरी पुन्ही',
};
// Keys of the table the calendar does not show.
const NOT_SHOWN = new Set(['gai-tihar', 'guru-purnima']);

// Festival-years known to differ, "key AD-date-observed", with the reason (the almanac
// README lists them too). A miss not listed here is a new fault.
const KNOWN_MISSES = new Map([
  ['eid-al-adha 2017-09-03', 'moon sighting'],
  ['eid-al-fitr 2018-06-15', 'moon sighting'],
  [
    'gai-jatra 2013-08-22',
    'pratipada held at no sunrise; the committee took the day after (in 2022 and 2023 it kept the day it lies in)',
  ],
  [
    'indra-jatra 2015-09-25',
    'the chariots went out on the dvadashi, two days before the chaturdashi (the year of the eclipse on the purnima)',
  ],
  ['indra-jatra 2020-09-02', 'the Kumari chariot went out on the purnima (COVID year)'],
  ['lhosar-sonam 2020-01-24', 'a provincial holiday the day before Magh shukla pratipada'],
  [
    'lhosar-gyalpo 2013-02-11',
    'the 2013 list kept Gyalpo Lhosar on the Tibetan new year, with Sonam Lhosar; later lists keep Falgun shukla pratipada',
  ],
  [
    'nag-panchami 2018-08-16',
    'three reports; the panchami held at the sunrise of Aug 15 and ended before the next sunrise',
  ],
  [
    'nag-panchami 2022-08-02',
    'chaturthi ended one minute after sunrise: almanacs with another sunrise put panchami there',
  ],
]);

// Tihar, Dashain and Chhath must be right every year from BS 2070 (AD 2013-04-14) on.
const ALWAYS_RIGHT = new Set([
  'ghatasthapana',
  'fulpati',
  'maha-ashtami',
  'maha-navami',
  'vijaya-dashami',
  'kag-tihar',
  'kukur-tihar',
  'laxmi-puja',
  'gobardhan-puja',
  'bhai-tika',
  'chhath',
]);
const ALWAYS_RIGHT_FROM = '2013-04-14';
const FIRST_DAY = '2008-04-13';
const LAST_DAY = '2028-04-13';

function iso(date) {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

// Every AD date of the data years with the names the calendar shows on it.
function namesByDate() {
  const byDate = new Map();
  for (let year = 2065; year <= 2084; year++) {
    for (let month = 0; month < 12; month++) {
      for (let day = 1; day <= T.monthLength(year, month); day++) {
        const info = T.getDayInfo(year, month, day);
        byDate.set(iso(T.toGregorian(year, month, day)), [...info.holidays, ...info.events]);
      }
    }
  }
  return byDate;
}

// Rows the collector marked as contradicted by better sources or as local only, and rows
// of another day of a festival of several days than the one the calendar marks (OTHER DAY).
const FLAGGED = /\b(DISPUTED|ERRONEOUS|REGIONAL VARIANT|DISAGREES|OTHER DAY)\b/;
// Rows that give one of the two days of a festival kept on two.
const TWO_DAYS = /\btwo[- ]days?\b/i;

// Festival-years: key and AD year, with the date most sources give; equal support for
// two dates makes the year disputed, unless the rows say the festival is kept on two days
// (a tithi at two sunrises): then the calendar must show each of them.
function festivalYears() {
  const groups = new Map();
  const lines = readFileSync(EVIDENCE, 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '');
  assert.deepEqual(lines[0].split('\t'), ['festival', 'ad_date', 'source', 'note']);
  for (const line of lines.slice(1)) {
    const [festival, date, source, note = ''] = line.split('\t');
    assert.match(date, /^\d{4}-\d{2}-\d{2}$/, line);
    assert.ok(source && /^https?:\/\//.test(source), `every row names its source: ${line}`);
    if (FLAGGED.test(note)) continue;
    const key = `${festival} ${date.slice(0, 4)}`;
    if (!groups.has(key)) groups.set(key, { festival, counts: new Map(), twoDays: new Set() });
    const group = groups.get(key);
    group.counts.set(date, (group.counts.get(date) ?? 0) + 1);
    if (TWO_DAYS.test(note)) group.twoDays.add(date);
  }
  return [...groups.values()].map(({ festival, counts, twoDays }) => {
    const ranked = [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
    const tied = ranked.filter(([, n]) => n === ranked[0][1]);
    const together = tied.length > 1 && tied.every(([d]) => twoDays.has(d));
    return {
      festival,
      date: ranked[0][0],
      days: together ? tied.map(([d]) => d) : [ranked[0][0]],
      disputed: tied.length > 1 && !together,
      dates: ranked.map(([d]) => d),
    };
  });
}

test('the calendar keeps the festival days Nepal kept', (t) => {
  const byDate = namesByDate();
  const perFestival = new Map();
  const misses = [];
  const disputed = [];
  for (const entry of festivalYears()) {
    if (NOT_SHOWN.has(entry.festival)) continue;
    const name = NAMES[entry.festival];
    assert.ok(name, `festival key ${entry.festival} needs a name or a place among those not shown`);
    if (entry.date < FIRST_DAY || entry.date > LAST_DAY) continue;
    if (entry.disputed) {
      disputed.push(`${entry.festival} ${entry.dates.join(' or ')}`);
      continue;
    }
    const year = entry.date.slice(0, 4);
    const shown = [...byDate]
      .filter(([date, names]) => date.startsWith(year) && names.includes(name))
      .map(([d]) => d);
    const score = perFestival.get(entry.festival) ?? { hit: 0, all: 0 };
    score.all++;
    const missed = entry.days.filter((d) => !shown.includes(d));
    if (missed.length === 0) score.hit++;
    else
      misses.push({
        key: `${entry.festival} ${missed.join(' ')}`,
        festival: entry.festival,
        date: missed[0],
        shown,
      });
    perFestival.set(entry.festival, score);
  }
  let hit = 0;
  let all = 0;
  for (const [festival, score] of [...perFestival].sort()) {
    hit += score.hit;
    all += score.all;
    t.diagnostic(`${festival}: ${score.hit}/${score.all}`);
  }
  t.diagnostic(`agreement: ${hit}/${all} = ${((100 * hit) / all).toFixed(1)} %`);
  for (const m of misses) t.diagnostic(`miss: ${m.key}, calendar ${m.shown.join(', ') || 'none'}`);
  for (const d of disputed) t.diagnostic(`disputed: ${d}`);

  const unexplained = misses
    .filter((m) => !KNOWN_MISSES.has(m.key))
    .map((m) => `${m.key} (calendar: ${m.shown.join(', ')})`);
  assert.deepEqual(unexplained, [], 'festival days that differ from the observed day without a known reason');
  const stale = [...KNOWN_MISSES.keys()].filter((key) => !misses.some((m) => m.key === key));
  assert.deepEqual(
    stale,
    [],
    'known misses that the calendar now gets right or the evidence no longer holds',
  );
  const recent = misses
    .filter((m) => ALWAYS_RIGHT.has(m.festival) && m.date >= ALWAYS_RIGHT_FROM)
    .map((m) => m.key);
  assert.deepEqual(recent, [], 'Dashain, Tihar and Chhath days from BS 2070 on');
  assert.ok(hit / all >= REQUIRED_AGREEMENT, `agreement ${hit}/${all} below ${REQUIRED_AGREEMENT}`);
});
