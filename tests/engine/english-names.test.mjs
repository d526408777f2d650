// The calendar's names in English (web/english-names.js): every name the
// engine can give, from the almanac data set and its own fixed days, in every
// year it covers, has one; and each name has one spelling.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

import { FIXTURE, ROOT, buildEngine, loadEngine } from './support/engine.mjs';

// The real data set when it is there, else the fixture.
const REAL = process.env.KELVORA_CALENDAR_DATA || join(ROOT, 'web/engine/nepal-calendar-data.json');
const DATA = existsSync(REAL) ? REAL : FIXTURE;
const engine = loadEngine(buildEngine(DATA));
vm.runInThisContext(readFileSync(join(ROOT, 'web/english-names.js'), 'utf8'), {
  filename: 'english-names.js',
});
const names = globalThis.KelvoraEnglishNames;

// Every name the engine answers for any day from its first year to its last.
function everyEngineName() {
  const found = new Map(); // name -> a day it appears on
  const note = (name, where) => {
    if (typeof name === 'string' && name !== '' && !found.has(name)) found.set(name, where);
  };
  for (let year = engine.MIN_YEAR; year <= engine.MAX_YEAR; year++) {
    for (let month = 0; month < 12; month++) {
      const length = engine.monthLength(year, month);
      for (let day = 1; day <= length; day++) {
        const info = engine.getDayInfo(year, month, day);
        const where = `${year}-${month + 1}-${day}`;
        note(info.tithi, where);
        note(info.holidayName, where);
        for (const name of [...info.holidays, ...info.events]) note(name, where);
      }
    }
  }
  return found;
}

test('every name the engine can give has an English name', () => {
  const found = everyEngineName();
  // The data set holds tithis, holidays and festivals: a sweep that found few
  // names read the wrong engine.
  assert.ok(found.size > 20, `only ${found.size} names found`);
  const missing = [...found].filter(([name]) => names.english(name) === null);
  assert.deepEqual(
    missing.map(([name, where]) => `${name} (${where})`),
    [],
    'names without an English name',
  );
  // And every name of the raw data set, whichever days the engine shows them on.
  const data = JSON.parse(readFileSync(DATA, 'utf8'));
  const raw = new Set();
  for (const months of Object.values(data))
    for (const days of Object.values(months))
      for (const record of Object.values(days)) {
        if (record.t) raw.add(record.t);
        for (const name of [...(record.h || []), ...(record.e || [])]) raw.add(name);
      }
  assert.deepEqual(
    [...raw].filter((name) => names.english(name) === null),
    [],
  );
});

test('month and weekday names come in the engine order', () => {
  const cases = [
    ['MONTHS', engine.MONTHS, 'Baishakh', 'Poush', 'Chaitra', 8],
    ['WEEKDAYS', engine.WEEKDAYS, 'Sunday', 'Tuesday', 'Saturday', 2],
    ['WEEKDAYS_SHORT', engine.WEEKDAYS_SHORT, 'Sun', 'Tue', 'Sat', 2],
  ];
  for (const [list, nepali, first, middle, last, middleIndex] of cases) {
    assert.equal(names[list].length, nepali.length, list);
    assert.equal(names[list][0], first, list);
    assert.equal(names[list][middleIndex], middle, list);
    assert.equal(names[list].at(-1), last, list);
  }
});

test('one spelling for each name', () => {
  const cases = [
    // written, its one spelling, its English name (null: none expected)
    ['मङ्गल', 'मंगल', null],
    ['घण्टाकर्ण चतुर्दशी (गठेमङ्गल)', 'घण्टाकर्ण चतुर्दशी (गठेमंगल)', 'Ghantakarna Chaturdashi (Gathemangal)'],
    ['विजया दशमी (दशैको टिका )', 'विजया दशमी (दशैंको टिका)', 'Vijaya Dashami (Dashain Tika)'],
    ['  दशैं   बिदा ', 'दशैं बिदा', 'Dashain holiday'],
    ['दशै बिदा', 'दशैं बिदा', 'Dashain holiday'],
    ['नेपाल सम्वत् ११४६ शुरु', 'नेपाल सम्वत् ११४६ शुरु', 'Nepal Sambat 1146 begins'],
    // NFD input (a decomposed nukta-free letter stays the same text after NFC).
    ['पूर्णिमा'.normalize('NFD'), 'पूर्णिमा', 'Purnima (full moon)'],
  ];
  for (const [written, spelling, english] of cases) {
    assert.equal(names.normalized(written), spelling, written);
    assert.equal(names.english(written), english, written);
  }
  // The engine's own weekday names are in the one spelling already.
  for (const name of [...engine.WEEKDAYS, ...engine.WEEKDAYS_SHORT, ...engine.MONTHS]) {
    assert.equal(names.normalized(name), name);
  }
  // A name the table does not know is shown as itself, never lost.
  assert.equal(names.translate('अज्ञात पर्व'), 'अज्ञात पर्व');
});
