// The build step that writes the data set into the engine: the almanac goes in compactly
// and reads back day by day as it was; anything else is refused with a clear message and
// leaves the previous output alone.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { GENERATOR, TEMPLATE, FIXTURE, makeTempDir } from './support/engine.mjs';
import { TITHI_NAMES } from '../../tools/engine/compact-almanac.mjs';
import {
  MONTH_LENGTHS,
  MONTH_LENGTHS_MARKER,
  checkDecoding,
  embedMonthLengths,
} from '../../tools/engine/embed-data.mjs';

function generate(templatePath, dataPath, outPath) {
  const args = [GENERATOR, templatePath, dataPath, outPath].filter((a) => a !== undefined);
  const run = spawnSync(process.execPath, args, { encoding: 'utf8' });
  return { status: run.status, stderr: run.stderr };
}

// Loads a generated engine in a fresh context, so each data set gets its own engine.
function engineIn(outPath) {
  const context = vm.createContext({ console });
  vm.runInContext(readFileSync(outPath, 'utf8'), context, { filename: outPath });
  return context.TovrinDate;
}

function writeData(dir, name, content) {
  const path = join(dir, name);
  writeFileSync(path, content);
  return path;
}

// Every day of the data set, as almanacDay should give it back.
function recordsOf(data) {
  const days = [];
  for (const [year, months] of Object.entries(data)) {
    for (const [month, records] of Object.entries(months)) {
      for (const [day, r] of Object.entries(records)) {
        days.push([
          [Number(year), Number(month) - 1, Number(day)],
          { tithi: r.t, holidays: r.h, events: r.e },
        ]);
      }
    }
  }
  return days;
}

test('writes the almanac compactly, and every record reads back as it was', () => {
  const dir = makeTempDir();
  const tricky = {
    2083: {
      1: {
        2: { t: 'पूर्णिमा', h: ["$&$'$`$1 \u2028 </script>"], e: ['\\', '"'] },
        3: { t: 'प्रतिपदा', h: [], e: [] },
      },
      12: { 30: { t: 'औंसी', h: [], e: ['last day'] } },
    },
  };
  // A run of days longer than one run letter holds (40 days, each with the tithi after
  // the day before's), names further apart than one gap letter holds, a day without a
  // record between two with one, repeated tithis.
  const sparse = { 2050: { 1: {}, 2: {}, 11: {} } };
  for (let i = 0; i < 40; i++) {
    const n = (i % 30) + 1;
    const t = n === 15 ? TITHI_NAMES[14] : n === 30 ? TITHI_NAMES[15] : TITHI_NAMES[(n - 1) % 15];
    const [month, day] = i < 31 ? [1, i + 1] : [2, i - 30];
    sparse[2050][month][day] = { t, h: [], e: [] };
  }
  sparse[2050][1][3].h = ['first'];
  for (let d = 1; d <= 29; d++) {
    if (d === 10) continue;
    sparse[2050][11][d] = { t: 'द्वितीया', h: [], e: d === 29 ? ['far away', 'first'] : [] };
  }
  // Afternoons: runs of each whole kind longer than one run letter holds, parts at both
  // ends of a letter pair and of the range, a day without a record among them.
  const afternoons = { 2051: { 1: {}, 2: {} } };
  const parts = [
    ...Array(20).fill(2048),
    1,
    2047,
    ...Array(17).fill(0),
    64,
    63,
    2048,
    0,
    1024,
    null,
    ...Array(16).fill(2048),
  ];
  parts.forEach((a, i) => {
    if (a === null) return;
    const [month, day] = i < 31 ? [1, i + 1] : [2, i - 30];
    afternoons[2051][month][day] = { t: 'अष्टमी', a, h: [], e: [] };
  });
  const cases = [
    ['fixture', FIXTURE, JSON.parse(readFileSync(FIXTURE, 'utf8'))],
    ['empty object', writeData(dir, 'empty.json', '{}\n'), {}],
    ['tricky text', writeData(dir, 'tricky.json', JSON.stringify(tricky)), tricky],
    ['sparse', writeData(dir, 'sparse.json', JSON.stringify(sparse)), sparse],
    ['afternoons', writeData(dir, 'afternoons.json', JSON.stringify(afternoons)), afternoons],
  ];
  for (const [label, dataPath, data] of cases) {
    const out = join(dir, `${label.replace(/ /g, '-')}.js`);
    assert.deepEqual(generate(TEMPLATE, dataPath, out), { status: 0, stderr: '' }, label);
    const text = readFileSync(out, 'utf8');
    assert.ok(!text.includes('@calendar-data@'), `${label}: marker replaced`);
    const engine = engineIn(out);
    for (const [args, expected] of recordsOf(data)) {
      // Through JSON: the engine's lists belong to its own realm.
      assert.deepEqual(
        JSON.parse(JSON.stringify(engine.almanacDay(...args))),
        expected,
        `${label}: ${args.join('-')}`,
      );
      const a = data[args[0]][args[1] + 1][args[2]].a;
      assert.equal(
        engine.almanacAparahna(...args),
        a === undefined ? null : a / 2048,
        `${label}: ${args.join('-')} a`,
      );
    }
    const years = Object.keys(data).map(Number);
    assert.equal(engine.ALMANAC_FIRST_YEAR, years.length ? Math.min(...years) : null, label);
    assert.equal(engine.ALMANAC_LAST_YEAR, years.length ? Math.max(...years) : null, label);
  }
  const withTricky = engineIn(join(dir, 'tricky-text.js'));
  assert.equal(withTricky.getDayInfo(2083, 0, 2).holidayName, "$&$'$`$1 \u2028 </script>");
  assert.deepEqual([...withTricky.getDayInfo(2083, 0, 2).events], ['\\', '"']);
  assert.equal(withTricky.almanacDay(2083, 0, 4), null, 'a day the data set does not hold');
  assert.equal(engineIn(join(dir, 'sparse.js')).almanacDay(2050, 10, 10), null);
  const withAfternoons = engineIn(join(dir, 'afternoons.js'));
  assert.equal(withAfternoons.almanacAparahna(2051, 1, parts.indexOf(null) - 30), null, 'no record');
  assert.equal(withAfternoons.almanacAparahna(2051, 3, 1), null, 'a day the data set does not hold');
  assert.deepEqual(
    readdirSync(dir).filter((name) => name.endsWith('.tmp')),
    [],
    'no temporary files left',
  );
});

test('the build refuses an engine that does not give the data set back', () => {
  const data = JSON.parse(readFileSync(FIXTURE, 'utf8'));
  const dir = makeTempDir();
  const out = join(dir, 'engine.js');
  assert.equal(generate(TEMPLATE, FIXTURE, out).status, 0);
  const engine = readFileSync(out, 'utf8');
  assert.doesNotThrow(() => checkDecoding(engine, data));
  const cases = [
    ['another tithi', (d) => (d[2083][1][11].t = 'अष्टमी'), /2083-1-11 reads back .*सप्तमी.* not .*अष्टमी/],
    ['a name more', (d) => d[2083][8][27].e.push('x'), /2083-8-27 reads back/],
    [
      'a holiday as an event',
      (d) => d[2083][10][16].e.push(d[2083][10][16].h.pop()),
      /2083-10-16 reads back/,
    ],
    [
      'a day more',
      (d) => (d[2083][1][2] = { t: 'त्रयोदशी', h: [], e: [] }),
      /2083-1-2 reads back from the engine as null/,
    ],
    [
      'an afternoon more',
      (d) => (d[2083][1][11].a = 1024),
      /aparahna of BS 2083-1-11 reads back from the engine as null, not 0\.5/,
    ],
  ];
  for (const [label, change, message] of cases) {
    const changed = JSON.parse(JSON.stringify(data));
    change(changed);
    assert.throws(() => checkDecoding(engine, changed), message, label);
  }
  // A damaged block is refused too, with the engine's own complaint.
  const damaged = engine.replace(/"2083":\["([^"]*)"/, (whole, tithis) => `"2083":["${tithis.slice(1)}"`);
  assert.notEqual(damaged, engine);
  assert.throws(() => checkDecoding(damaged, data), /2081|2083.*damaged/);
});

test('refuses anything but an almanac data set and keeps the previous output', () => {
  const dir = makeTempDir();
  const record = (fields) => JSON.stringify({ 2083: { 1: { 1: { t: 'द्वादशी', h: [], e: [], ...fields } } } });
  const cases = [
    ['not JSON', '{"2083": ', /is not valid JSON/],
    ['array', '[{"t": "x"}]', /must hold a JSON object, but holds an array/],
    ['null', 'null', /must hold a JSON object, but holds null/],
    ['number', '2083', /must hold a JSON object, but holds number/],
    ['text', '"2083"', /must hold a JSON object, but holds string/],
    ['empty file', '', /is not valid JSON/],
    ['byte-order mark', '\ufeff{}', /starts with a byte-order mark/],
    ['bad UTF-8', Buffer.from([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d]), /is not valid UTF-8/],
    ['__proto__ key', '{"2083": {"__proto__": {"1": {}}}}', /"__proto__" key at \$\.2083\.__proto__/],
    [
      'other shape',
      '{"a": [1, {"b": null}]}',
      /"a" is not a BS year of the month-length table \(2000-2090\)/,
    ],
    ['year outside the table', '{"2091": {}}', /"2091" is not a BS year/],
    ['month 13', '{"2083": {"13": {}}}', /2083: "13" is not a month 1-12/],
    [
      'day 32 of a 31-day month',
      '{"2083": {"1": {"32": {}}}}',
      /2083-1: "32" is not a day of the month \(1-31\)/,
    ],
    [
      'a field the engine does not read',
      record({ isH: false }),
      /2083-1-1 has fields the engine does not read: isH/,
    ],
    [
      'an unknown tithi',
      record({ t: 'नववर्षारम्भ' }),
      /2083-1-1: tithi "नववर्षारम्भ" is not one of the sixteen names/,
    ],
    ['a name that is no text', record({ h: [7] }), /2083-1-1 h must be a list of names/],
    ['an empty name', record({ e: [''] }), /2083-1-1 e must be a list of names/],
    ...[2049, -1, 1.5, '7', null].map((a) => [
      `aparahna ${JSON.stringify(a)}`,
      record({ a }),
      /2083-1-1: aparahna .* is not a whole number 0-2048/,
    ]),
    ...[
      [{ m: 13 }, /lunar month 13 is not 1-12/],
      [{ m: 0 }, /lunar month 0 is not 1-12/],
      [7, /the lunar month \(l\) must be/],
      [{ m: 7, adhik: 1 }, /adhik must be true or false/],
      [{ m: 7, also: 9 }, /a lost month 7 can only also be named 8, not 9/],
      [{ m: 12, also: 12 }, /a lost month 12 can only also be named 1, not 12/],
      [{ m: 7, adhik: true, also: 8 }, /cannot be both added and lost/],
      [{ m: 7, lost: 8 }, /the lunar month has unknown fields: lost/],
    ].map(([l, message]) => [`lunar month ${JSON.stringify(l)}`, record({ l }), message]),
    [
      'lunar months that do not say the first day of the year',
      JSON.stringify({
        2083: { 1: { 1: { t: 'द्वादशी', h: [], e: [] }, 2: { t: 'त्रयोदशी', h: [], e: [], l: { m: 1 } } } },
      }),
      /2083: the first day of a year giving lunar months must say its own \(l\)/,
    ],
    [
      'an aparahna for some days of a year only',
      JSON.stringify({
        2083: { 1: { 1: { t: 'द्वादशी', a: 0, h: [], e: [] }, 2: { t: 'त्रयोदशी', h: [], e: [] } } },
      }),
      /2083: 1 of 2 days give the aparahna \(a\); give it for every day or none/,
    ],
  ];
  const out = join(dir, 'tovrin-date.js');
  for (const [label, content, message] of cases) {
    writeFileSync(out, 'previous engine');
    const run = generate(TEMPLATE, writeData(dir, 'data.json', content), out);
    assert.equal(run.status, 1, label);
    assert.match(run.stderr, /^embed-data: /, label);
    assert.match(run.stderr, message, label);
    assert.equal(readFileSync(out, 'utf8'), 'previous engine', `${label}: output untouched`);
  }
});

test('refuses a template without exactly one data marker, and a missing input', () => {
  const dir = makeTempDir();
  const template = readFileSync(TEMPLATE, 'utf8');
  const marker = '/* @calendar-data@ */ {}';
  const cases = [
    [
      'no marker',
      writeData(dir, 'none.js', template.replace(marker, '{}')),
      FIXTURE,
      /exactly once \(found 0\)/,
    ],
    [
      'two markers',
      writeData(dir, 'two.js', `${template}\n${marker};\n`),
      FIXTURE,
      /exactly once \(found 2\)/,
    ],
    ['missing data', TEMPLATE, join(dir, 'absent.json'), /cannot read data set/],
    ['missing template', join(dir, 'absent.js'), FIXTURE, /cannot read template/],
  ];
  for (const [label, templatePath, dataPath, message] of cases) {
    const out = join(dir, `${label.replace(/ /g, '-')}.js`);
    const run = generate(templatePath, dataPath, out);
    assert.equal(run.status, 1, label);
    assert.match(run.stderr, message, label);
    assert.equal(existsSync(out), false, `${label}: no output`);
  }
  const usage = generate(TEMPLATE, FIXTURE);
  assert.equal(usage.status, 2);
  assert.match(usage.stderr, /^usage: /);
});

test('the month-length table is refused when a row is broken or the years do not match the engine', () => {
  const template = readFileSync(TEMPLATE, 'utf8');
  const table = readFileSync(MONTH_LENGTHS, 'utf8');
  const rowOf = (year) => table.split('\n').find((line) => line.startsWith(`${year}\t`));
  const cases = [
    ['gap', table.replace(`${rowOf(2050)}\n`, ''), /expected BS 2050, found 2051/],
    [
      'short row',
      table.replace(rowOf(2050), rowOf(2050).replace(/\t\d+$/, '')),
      /a year and 12 month lengths/,
    ],
    ['spaces', table.replace(rowOf(2050), rowOf(2050).replace(/\t/g, ' ')), /a year and 12 month lengths/],
    ['impossible month', table.replace(rowOf(2050), rowOf(2050).replace(/\t\d+$/, '\t33')), /29 to 32 days/],
    ['one year short', table.replace(`${rowOf(2090)}\n`, ''), /spans BS 2000-2089/],
    ['empty', '# nothing\n', /holds no rows/],
  ];
  for (const [label, text, message] of cases) {
    assert.throws(() => embedMonthLengths(template, text), message, label);
  }
  assert.throws(
    () => embedMonthLengths(template.replace(MONTH_LENGTHS_MARKER, '[]'), table),
    /exactly once \(found 0\)/,
  );
  const engine = embedMonthLengths(template, table);
  assert.ok(!engine.includes(MONTH_LENGTHS_MARKER));
  assert.match(engine, /\[30, 32, 31, 32, 31, 30, 30, 30, 29, 30, 29, 31\], \/\/ 2000\n/);
});
