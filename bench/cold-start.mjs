#!/usr/bin/env node
// Cold start: from process start to the widget page showing today's BS date,
// read over the DevTools port (polled every 10 ms), beside the same for the
// bare baseline in bench/baseline/ (one Qt WebEngine window on a tiny page of
// the same custom-scheme origin, started with the program's engine switches
// and environment), and the program's own page set served by that bare host
// (no bridge, none of the program's start-up; skipped when the staged page
// set is not found), which splits the program's excess into what the page
// costs and what the program adds. They are run in turn, each with a fresh
// config folder, and the ratios of the medians are printed. Also shown:
// when the page's navigation began (its performance.timeOrigin), which splits
// the time into engine start-up and page work, and the CPU time the process
// tree had used by then (live threads), which a busy machine disturbs less
// than the wall-clock time, and at --settled ms after the start (2,000 by
// default): the start's whole work, with what the page does after its first
// date. Figures only; no pass or fail.
//
//   KELVORA_PROGRAM=/path/to/kelvora node bench/cold-start.mjs [--runs 10]
//       [--baseline /path/to/baseline] [--flags "chromium switches for all"]
//       [--page-set DIR]   (default: web/stage beside the program)
// Needs a display (source scripts/desktop-session.sh, as bench/run-all.sh does).
// Without --baseline the baseline is built with CMake in $KELVORA_BENCH_BUILD
// (default /tmp/kelvora-bench-baseline).
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';

import {
  WIDGET_SHOWS_TODAY,
  buildBaseline,
  cpuSnapshot,
  describeStats,
  launch,
  load,
  option,
  printConditions,
  programPath,
  sleep,
  stats,
} from './lib.mjs';

async function once(subject) {
  const app = await launch(subject.program, { env: subject.env });
  try {
    const page = await app.page('kelvora://app/index.html');
    const shownAt = await app.until(page, subject.ready, { what: `${subject.name}: page shown` });
    const treeCpu = () => [...cpuSnapshot(app.pid).values()].reduce((sum, { ns }) => sum + ns / 1e6, 0);
    const cpu = treeCpu();
    const origin = await page.evaluate('performance.timeOrigin');
    app.closeSessions();
    await sleep(Math.max(settled - (performance.now() - app.startedAt), 0));
    return {
      shown: shownAt - app.startedAt,
      navigation: origin - app.startedEpoch,
      cpu,
      settledCpu: treeCpu(),
    };
  } finally {
    await app.stop();
  }
}

const runs = Math.max(1, Number.parseInt(option('--runs', '10'), 10) || 10);
const settled = Math.max(0, Number(option('--settled', '2000')) || 2000);
const program = programPath();
const baseline = buildBaseline();
const pageSet = option('--page-set', join(dirname(program), 'web/stage'));

const subjects = [
  {
    name: 'baseline',
    program: baseline,
    ready: `document.readyState === 'complete' && document.getElementById('ready') !== null`,
  },
  ...(existsSync(join(pageSet, 'index.html'))
    ? [
        {
          name: 'page set',
          program: baseline,
          env: { KELVORA_BASELINE_PAGES: pageSet },
          ready: WIDGET_SHOWS_TODAY,
        },
      ]
    : []),
  { name: 'kelvora', program, ready: WIDGET_SHOWS_TODAY },
];

printConditions("Kelvora cold start (process start -> widget shows today's BS date)", {
  program,
  baseline,
  'page set': subjects.length === 3 ? `${pageSet} on the bare host` : `not run (no ${pageSet})`,
  runs: `${runs} of each, in turn, fresh config folder each`,
});

const results = new Map(subjects.map((subject) => [subject.name, []]));
// One unmeasured start of each warms the page cache for all alike.
for (const subject of subjects) await once(subject);
for (let i = 0; i < runs; i++) {
  // Each subject goes first, in the middle and last in turn.
  const order = subjects.map((_, k) => subjects[(i + k) % subjects.length]);
  for (const subject of order) {
    results.get(subject.name).push(await once(subject));
    await sleep(300);
  }
}

console.log('');
for (const [subject, r] of results) {
  console.log(
    `${subject.padEnd(9)} shown      ${describeStats(
      r.map((x) => x.shown),
      'ms',
    )}`,
  );
  console.log(
    `${''.padEnd(9)} navigation ${describeStats(
      r.map((x) => x.navigation),
      'ms',
    )} (engine up, page requested)`,
  );
  console.log(
    `${''.padEnd(9)} CPU time   ${describeStats(
      r.map((x) => x.cpu),
      'ms',
    )} (whole tree until shown; less sensitive to a busy machine)`,
  );
  console.log(
    `${''.padEnd(9)} CPU, ${settled} ms ${describeStats(
      r.map((x) => x.settledCpu),
      'ms',
    )} (whole tree ${settled} ms after the start)`,
  );
}
const median = (subject, key) => stats(results.get(subject).map((x) => x[key])).median;
const figures = [
  ['shown', 'medians of shown'],
  ['cpu', 'medians of CPU time'],
  ['settledCpu', `medians of CPU time ${settled} ms after the start`],
];
let heading = 'ratio';
for (const subject of [...results.keys()].slice(1)) {
  for (const [key, what] of figures) {
    const ratio = median(subject, key) / median('baseline', key);
    console.log(`${heading.padEnd(9)} ${subject} / baseline (${what}) = ${ratio.toFixed(2)}`);
    heading = '';
  }
}
for (const [subject, r] of results)
  console.log(`  samples ${subject.padEnd(9)}: ${r.map((x) => x.shown.toFixed(0)).join(' ')}`);
console.log(`  load    : ${load()} (at end)`);
