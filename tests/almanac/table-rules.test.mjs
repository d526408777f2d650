// The observance table's rules that count from other rows and limit the holiday mark to
// some years, run through the real generator on a small table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const TOOL = process.env.KELVORA_ALMANAC_TOOL;
const work = mkdtempSync(join(tmpdir(), 'kelvora-table-'));
test.after(() => rmSync(work, { recursive: true, force: true }));

function generate(rows) {
  const table = join(work, 'table.tsv');
  const out = join(work, 'out.json');
  writeFileSync(table, rows.map((r) => r.join('\t')).join('\n') + '\n');
  execFileSync(TOOL, ['--table', table, '--out', out], { stdio: 'pipe' });
  return JSON.parse(readFileSync(out, 'utf8'));
}

function failure(rows) {
  try {
    generate(rows);
  } catch (error) {
    return String(error.stderr);
  }
  return null;
}

// Every day as [year, month, day, record], in calendar order.
function days(data) {
  const out = [];
  for (const [y, months] of Object.entries(data))
    for (const [m, ds] of Object.entries(months))
      for (const [d, rec] of Object.entries(ds)) out.push([+y, +m, +d, rec]);
  return out;
}

test('between: the days from one row to another, shown in table order; after counts back too', () => {
  // The closing row comes after the row that counts from it, as Maha Ashtami comes before
  // Maha Navami.
  const data = generate([
    ['seven', 'holiday', 'all', 'lunar ashwin shukla 7 sunrise', 'SEVEN'],
    ['-', 'holiday', 'all', 'between seven nine', 'BETWEEN'],
    ['nine', 'holiday', 'all', 'lunar ashwin shukla 9 sunrise', 'NINE'],
    ['-', 'event', 'all', 'after nine -3', 'BEFORE'],
  ]);
  const all = days(data);
  const where = (name) => all.flatMap((x, i) => (x[3].h.includes(name) || x[3].e.includes(name) ? [i] : []));
  const sevens = where('SEVEN');
  const nines = where('NINE');
  // One a year, BS 2000-2090.
  assert.equal(sevens.length, 91);
  assert.equal(nines.length, 91);
  const between = new Set(where('BETWEEN'));
  const spans = sevens.map((s, k) => [s, nines[k]]);
  // Each year: the days strictly between, or the closing day when the two are next to each other.
  const expected = spans.flatMap(([s, n]) =>
    n - s === 1 ? [n] : Array.from({ length: n - s - 1 }, (_, j) => s + 1 + j),
  );
  assert.deepEqual([...between], expected);
  assert.ok(
    spans.some(([s, n]) => n - s === 2),
    'a usual year: one day between',
  );
  assert.deepEqual(
    where('BEFORE'),
    nines.map((n) => n - 3),
  );
  // On a day both name, the table's order holds.
  for (const i of expected.filter((i) => nines.includes(i)))
    assert.deepEqual(all[i][3].h, ['BETWEEN', 'NINE']);
});

test('holiday@YEARS: a public holiday in those years, the same day without the mark in the others', () => {
  const data = generate([['-', 'holiday@2070-2071,2080', '2068-2090', 'solar 1-11', 'DAY']]);
  const cases = [
    [2065, 'none'],
    [2067, 'none'],
    [2068, 'event'],
    [2069, 'event'],
    [2070, 'holiday'],
    [2071, 'holiday'],
    [2072, 'event'],
    [2080, 'holiday'],
    [2084, 'event'],
  ];
  for (const [year, kind] of cases) {
    const rec = data[year][1][11];
    const shown = rec.h.includes('DAY') ? 'holiday' : rec.e.includes('DAY') ? 'event' : 'none';
    assert.equal(shown, kind, `${year}`);
  }
});

test('a table whose rows count from each other in a circle, or from no row, is refused', () => {
  const cases = [
    [
      [
        ['a', 'event', 'all', 'after b 1', 'A'],
        ['b', 'event', 'all', 'after a 1', 'B'],
      ],
      /circle/,
    ],
    [[['-', 'event', 'all', 'between x y', 'A']], /no row defines: x/],
    [[['-', 'holiday@', 'all', 'solar 1-1', 'A']], /holiday@YEARS|bad years/],
  ];
  for (const [rows, message] of cases) assert.match(failure(rows) ?? 'accepted', message);
});
