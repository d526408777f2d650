// The build step that writes the data set into the engine: any JSON object goes in
// unchanged; anything else is refused with a clear message and leaves the previous
// output alone.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { GENERATOR, TEMPLATE, FIXTURE, makeTempDir } from './support/engine.mjs';
import { MONTH_LENGTHS, MONTH_LENGTHS_MARKER, embedMonthLengths } from '../../tools/engine/embed-data.mjs';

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

test('embeds the data set unchanged, whatever object it is', () => {
  const dir = makeTempDir();
  const fixtureText = readFileSync(FIXTURE, 'utf8');
  const tricky = JSON.stringify({
    2083: { 1: { 2: { t: "$&$'$`$1 \u2028 </script>", h: [], e: ['\\'], isH: false } } },
  });
  const cases = [
    ['fixture', FIXTURE, fixtureText],
    ['empty object', writeData(dir, 'empty.json', '{}\n'), '{}'],
    ['tricky text', writeData(dir, 'tricky.json', tricky), tricky],
    ['other shape', writeData(dir, 'other.json', '{"a": [1, {"b": null}]}'), '{"a": [1, {"b": null}]}'],
  ];
  for (const [label, dataPath, expectedText] of cases) {
    const out = join(dir, `${label.replace(/ /g, '-')}.js`);
    assert.deepEqual(generate(TEMPLATE, dataPath, out), { status: 0, stderr: '' }, label);
    const text = readFileSync(out, 'utf8');
    assert.ok(text.includes(`const CALENDAR_DATA = ${expectedText.trim()};`), `${label}: JSON text in place`);
    assert.ok(!text.includes('@calendar-data@'), `${label}: marker replaced`);
    assert.equal(typeof engineIn(out).getDayInfo, 'function', `${label}: engine loads`);
  }
  const withFixture = engineIn(join(dir, 'fixture.js'));
  assert.equal(withFixture.getDayInfo(2081, 6, 17).holidayName, 'गोवर्द्धन पूजा');
  const withTricky = engineIn(join(dir, 'tricky-text.js'));
  assert.equal(withTricky.getDayInfo(2083, 0, 2).tithi, "$&$'$`$1 \u2028 </script>");
  assert.deepEqual([...withTricky.getDayInfo(2083, 0, 2).events], ['\\']);
  assert.deepEqual(
    readdirSync(dir).filter((name) => name.endsWith('.tmp')),
    [],
    'no temporary files left',
  );
});

test('refuses anything but a JSON object and keeps the previous output', () => {
  const dir = makeTempDir();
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
