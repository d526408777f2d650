#!/usr/bin/env node
// Cold start: from process start to the widget page showing today's BS date,
// read over the DevTools port (polled every 10 ms), beside the same for the
// bare baseline in bench/baseline/ (one Qt WebEngine window on a tiny page of
// the same custom-scheme origin, started with the program's engine switches
// and environment). The two are run alternately, each with a
// fresh config folder, and the ratio of the medians is printed. Also shown:
// when the page's navigation began (its performance.timeOrigin), which splits
// the time into engine start-up and page work, and the CPU time the process
// tree had used by then (live threads), which a busy machine disturbs less
// than the wall-clock time, and at --settled ms after the start (2,000 by
// default): the start's whole work, with what the page does after its first
// date. Figures only; no pass or fail.
//
//   KELVORA_PROGRAM=/path/to/kelvora node bench/cold-start.mjs [--runs 10]
//       [--baseline /path/to/baseline] [--flags "chromium switches for both"]
// Needs a display (source scripts/desktop-session.sh, as bench/run-all.sh does).
// Without --baseline the baseline is built with CMake in $KELVORA_BENCH_BUILD
// (default /tmp/kelvora-bench-baseline).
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

const SUBJECTS = {
  baseline: {
    ready: `document.readyState === 'complete' && document.getElementById('ready') !== null`,
  },
  kelvora: { ready: WIDGET_SHOWS_TODAY },
};

async function once(program, subject) {
  const app = await launch(program);
  try {
    const page = await app.page('kelvora://app/index.html');
    const shownAt = await app.until(page, SUBJECTS[subject].ready, { what: `${subject}: page shown` });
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

printConditions("Kelvora cold start (process start -> widget shows today's BS date)", {
  program,
  baseline,
  runs: `${runs} of each, alternating, fresh config folder each`,
});

const results = { baseline: [], kelvora: [] };
// One unmeasured start of each warms the page cache for both alike.
await once(baseline, 'baseline');
await once(program, 'kelvora');
for (let i = 0; i < runs; i++) {
  const order = i % 2 ? ['kelvora', 'baseline'] : ['baseline', 'kelvora'];
  for (const subject of order) {
    results[subject].push(await once(subject === 'kelvora' ? program : baseline, subject));
    await sleep(300);
  }
}

console.log('');
for (const subject of ['baseline', 'kelvora']) {
  const r = results[subject];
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
const ratio =
  stats(results.kelvora.map((x) => x.shown)).median / stats(results.baseline.map((x) => x.shown)).median;
console.log(`ratio     kelvora / baseline (medians of shown) = ${ratio.toFixed(2)}`);
const cpuRatio =
  stats(results.kelvora.map((x) => x.cpu)).median / stats(results.baseline.map((x) => x.cpu)).median;
console.log(`          kelvora / baseline (medians of CPU time) = ${cpuRatio.toFixed(2)}`);
const settledRatio =
  stats(results.kelvora.map((x) => x.settledCpu)).median /
  stats(results.baseline.map((x) => x.settledCpu)).median;
console.log(
  `          kelvora / baseline (medians of CPU time ${settled} ms after the start) = ${settledRatio.toFixed(2)}`,
);
console.log(`  samples kelvora : ${results.kelvora.map((x) => x.shown.toFixed(0)).join(' ')}`);
console.log(`  samples baseline: ${results.baseline.map((x) => x.shown.toFixed(0)).join(' ')}`);
console.log(`  load    : ${load()} (at end)`);
