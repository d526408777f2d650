#!/usr/bin/env node
// Idle cost: CPU time of the program's whole process tree over 60 s with the
// widget visible and nothing happening (the widget's 15-second date timer
// fires four times in that span). The program runs as a person runs it,
// without the DevTools port: a page that DevTools has attached to keeps
// waking the renderer after the session is closed (some 50 more wake-ups a
// minute). The widget's window being on screen is read from the X server
// (xdotool) instead; with --devtools the page itself is asked for today's
// date, as before. Start-up is left to settle first (default 15 s), and CPU
// time is read per thread from /proc/PID/task/TID/schedstat (nanoseconds).
// Prints the share of one core, the split per process and the context
// switches (wake-ups). Figures only; no pass or fail.
//
//   KELVORA_PROGRAM=/path/to/kelvora node bench/idle.mjs [--runs 3] [--seconds 60]
//       [--settle 15] [--devtools] [--flags "chromium switches"]
// Needs a display (source scripts/desktop-session.sh, as bench/run-all.sh does).
import { execFileSync } from 'node:child_process';
import { performance } from 'node:perf_hooks';

import {
  WIDGET_SHOWS_TODAY,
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

const seconds = Number(option('--seconds', '60'));
const settle = Number(option('--settle', '15'));
const runs = Math.max(1, Number.parseInt(option('--runs', '3'), 10) || 3);
const devtools = process.argv.includes('--devtools');

// A visible window of the process, as the X server has it.
async function windowShown(pid) {
  const deadline = performance.now() + 30000;
  for (;;) {
    try {
      if (execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid)]).length) return;
    } catch {
      // none yet (xdotool exits 1)
    }
    if (performance.now() > deadline) throw new Error('no window of the program on screen');
    await sleep(100);
  }
}

async function once(program) {
  const app = await launch(program, { devtools });
  try {
    if (devtools) {
      const main = await app.page('kelvora://app/index.html');
      await app.until(main, WIDGET_SHOWS_TODAY, { interval: 100, what: 'the widget showing today' });
      if (!(await main.evaluate(`document.visibilityState === 'visible'`)))
        throw new Error('the widget is not visible');
      app.closeSessions();
    } else {
      await windowShown(app.pid);
    }
    await sleep(settle * 1000);

    const before = cpuSnapshot(app.pid);
    const start = performance.now();
    await sleep(seconds * 1000);
    const after = cpuSnapshot(app.pid);
    const elapsed = (performance.now() - start) / 1000;

    const perProcess = [];
    let ns = 0;
    let switches = 0;
    for (const [pid, end] of after) {
      // By thread: one that started in the span counts whole; one that ended
      // in it is not seen (its share of the span is lost, not subtracted).
      let used = 0;
      let woke = 0;
      for (const [tid, thread] of end.threads) {
        const begin = before.get(pid)?.threads.get(tid) ?? { ns: 0, switches: 0 };
        used += Math.max(0, thread.ns - begin.ns);
        woke += Math.max(0, thread.switches - begin.switches);
      }
      ns += used;
      switches += woke;
      perProcess.push({ kind: end.kind, ms: used / 1e6, woke });
    }
    return {
      share: (ns / 1e9 / elapsed) * 100,
      cpuMs: ns / 1e6,
      switches,
      perSecond: switches / elapsed,
      perProcess,
      elapsed,
    };
  } finally {
    await app.stop();
  }
}

const program = programPath();
printConditions(`Kelvora idle cost (whole process tree, ${seconds} s, widget visible)`, {
  program,
  runs: `${runs}, each after ${settle} s of settling, ${devtools ? 'with' : 'without'} the DevTools port`,
});

const results = [];
for (let i = 0; i < runs; i++) results.push(await once(program));

console.log('');
console.log(
  `CPU share of one core: ${describeStats(
    results.map((r) => r.share),
    '%',
    3,
  )}`,
);
console.log(
  `CPU time in ${seconds} s: ${describeStats(
    results.map((r) => r.cpuMs),
    'ms',
    1,
  )}`,
);
console.log(
  `context switches per second: ${describeStats(
    results.map((r) => r.perSecond),
    '/s',
    1,
  )}`,
);
const median = stats(results.map((r) => r.share)).median;
const typical = results.reduce((best, r) =>
  Math.abs(r.share - median) < Math.abs(best.share - median) ? r : best,
);
console.log(
  `  per process (median run): ${typical.perProcess.map((p) => `${p.kind} ${p.ms.toFixed(1)} ms/${p.woke} switches`).join(', ')}`,
);
console.log(`  load    : ${load()} (at end)`);
