#!/usr/bin/env node
// Calendar engine figures: toBS over every one of the 33238 BS days and
// getMonthHolidays over all 1092 months, the median of several runs; the almanac's
// size in the engine script (raw and compressed) and what a page pays for it: loading
// the script, decoding the one year the widget needs, decoding all 91. Prints figures
// only; there is no pass or fail.
//
//   node bench/engine.mjs [--runs N] [--data path/to/data.json]
//
// The engine is generated from web/engine/tovrin-date.template.js with the real
// data set when web/engine/nepal-calendar-data.json exists, else with the test fixture
// (the figures then understate getMonthHolidays' work on data records).

import { execFileSync } from 'node:child_process';
import { brotliCompressSync, gzipSync, constants as zlib } from 'node:zlib';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir, totalmem, release, platform, arch } from 'node:os';
import { join, dirname, resolve, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const TEMPLATE = join(ROOT, 'web/engine/tovrin-date.template.js');
const GENERATOR = join(ROOT, 'tools/engine/embed-data.mjs');
const REAL_DATA = join(ROOT, 'web/engine/nepal-calendar-data.json');
const FIXTURE = join(ROOT, 'tests/engine/fixture-data.json');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const runs = Math.max(1, Number.parseInt(option('--runs', '9'), 10) || 9);
const dataPath = resolve(option('--data', existsSync(REAL_DATA) ? REAL_DATA : FIXTURE));

const dir = mkdtempSync(join(tmpdir(), 'kelvora-bench-'));
let T;
let engineText;
try {
  const enginePath = join(dir, 'tovrin-date.js');
  execFileSync(process.execPath, [GENERATOR, TEMPLATE, dataPath, enginePath], { stdio: 'inherit' });
  engineText = readFileSync(enginePath, 'utf8');
  vm.runInThisContext(engineText, { filename: enginePath });
  T = globalThis.TovrinDate;
} finally {
  rmSync(dir, { recursive: true, force: true });
}

// Inputs are made outside the timed loops: noon of every BS day's local date.
const noons = [];
const months = [];
for (let y = T.MIN_YEAR; y <= T.MAX_YEAR; y++) {
  for (let m = 0; m < 12; m++) {
    months.push([y, m]);
    for (let d = 1; d <= T.monthLength(y, m); d++) {
      const g = T.toGregorian(y, m, d);
      noons.push(new Date(g.getFullYear(), g.getMonth(), g.getDate(), 12));
    }
  }
}

let sink = 0;
function time(fn) {
  const start = performance.now();
  fn();
  return performance.now() - start;
}

const benchmarks = [
  [
    'toBS, every BS day',
    noons.length,
    () => {
      for (const date of noons) sink += T.toBS(date).day;
    },
  ],
  [
    'getMonthHolidays, every month',
    months.length,
    () => {
      for (const [y, m] of months) sink += T.getMonthHolidays(y, m).length;
    },
  ],
];

// A fresh engine in a realm of its own, so that nothing is decoded or compiled yet.
function freshEngine() {
  const context = vm.createContext({ console });
  vm.runInContext(engineText, context, { filename: 'tovrin-date.js' });
  return context.TovrinDate;
}

const almanacYears = [];
for (let y = T.ALMANAC_FIRST_YEAR ?? 0; T.ALMANAC_FIRST_YEAR !== null && y <= T.ALMANAC_LAST_YEAR; y++) {
  almanacYears.push(y);
}
const todayBs = T.toBS(new Date()) ?? { year: T.ALMANAC_LAST_YEAR ?? T.MAX_YEAR, month: 0, day: 1 };
const coldBenchmarks = [
  ['load the engine script', 1, () => freshEngine()],
  [
    "load + today's day (widget)",
    1,
    () => {
      sink += freshEngine().getDayInfo(todayBs.year, todayBs.month, todayBs.day).holidays.length;
    },
  ],
  [
    'load + one day of every year',
    almanacYears.length,
    () => {
      const engine = freshEngine();
      for (const y of almanacYears) sink += engine.getDayInfo(y, 0, 1).holidays.length;
    },
  ],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const cpu = cpus();
console.log('Kelvora calendar engine benchmark');
console.log(
  `  machine : ${cpu.length} x ${cpu[0] ? cpu[0].model.trim() : 'unknown CPU'}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB`,
);
console.log(`  system  : ${platform()} ${release()} ${arch()}, node ${process.version}`);
console.log(
  `  load    : ${loadavg()
    .map((v) => v.toFixed(2))
    .join(' ')} (1/5/15 min, at start)`,
);
console.log(`  TZ      : ${Intl.DateTimeFormat().resolvedOptions().timeZone}`);
console.log(`  data    : ${relative(ROOT, dataPath) || dataPath}`);
console.log(`  runs    : ${runs} timed after one warm-up; median, min and max`);
console.log('');

for (const [name, count, fn] of benchmarks) {
  fn(); // warm-up: lets the JIT settle before timing
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(time(fn));
  const mid = median(samples);
  console.log(
    `${name.padEnd(32)} ${String(count).padStart(6)} calls  ` +
      `median ${mid.toFixed(1).padStart(7)} ms  (${((mid * 1000) / count).toFixed(2)} us/call)  ` +
      `min ${Math.min(...samples).toFixed(1)} ms  max ${Math.max(...samples).toFixed(1)} ms`,
  );
}
console.log('');
// The almanac as the build writes it into the script, and the script as the page set
// carries it (Brotli at its highest quality, as tools/assets packs it).
const dataText = /const data = (.*);\n/.exec(engineText)?.[1] ?? '';
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const brotli = (text) =>
  brotliCompressSync(Buffer.from(text), { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length;
console.log(
  `almanac in the script    ${almanacYears.length} years  ${kb(Buffer.byteLength(dataText))} raw, ` +
    `${kb(gzipSync(dataText, { level: 9 }).length)} gzip, ${kb(brotli(dataText))} brotli`,
);
console.log(
  `tovrin-date.js           ${kb(Buffer.byteLength(engineText))} raw, ${kb(brotli(engineText))} brotli`,
);
for (const [name, count, fn] of coldBenchmarks) {
  fn();
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(time(fn));
  const mid = median(samples);
  console.log(
    `${name.padEnd(32)} ${String(count).padStart(6)} years  ` +
      `median ${mid.toFixed(2).padStart(7)} ms  min ${Math.min(...samples).toFixed(2)} ms  ` +
      `max ${Math.max(...samples).toFixed(2)} ms`,
  );
}
console.log('');
console.log(
  `  load    : ${loadavg()
    .map((v) => v.toFixed(2))
    .join(' ')} (at end)`,
);
if (sink === 0.5) console.log(''); // keeps the results observed
