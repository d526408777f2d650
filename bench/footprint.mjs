#!/usr/bin/env node
// Footprint of the whole process tree: total proportional set size (Pss of
// /proc/PID/smaps_rollup) and the tree's distinct resident pages (each
// physical page once, from /proc/PID/pagemap; needs root), at these moments:
//   1. widget only, a minute after start (the calendar and settings pages are
//      not loaded until their window is first shown), beside the bare
//      baseline of bench/baseline/ (one Qt WebEngine page started with the
//      program's engine switches) a minute after its start, runs alternated;
//   2. the calendar and settings windows opened, 10 s later, with each page's
//      JavaScript heap in use after a full collection (pages of one renderer
//      process share its heap, so they show the same figure);
//   3. after browsing 100 months in the calendar (one painted frame each), 2 s
//      after the last;
//   4. both windows hidden again and their pages released (the program is
//      started with a release period of --release seconds, 20 by default),
//      5 s after the second release.
// Prints the median over the runs and the per-process split of the median
// run. Pss shares a page among all its mappers, other programs included: with
// other Qt WebEngine programs running the total drops, so the count of those
// is printed too, and the distinct resident pages (see lib.mjs), which do
// not depend on them. Figures only; no pass or fail.
//
//   KELVORA_PROGRAM=/path/to/kelvora node bench/footprint.mjs [--runs 3]
//       [--settle 60] [--release 20] [--baseline /path/to/baseline]
//       [--flags "chromium switches"]
// Needs a display (source scripts/desktop-session.sh, as bench/run-all.sh does).
import { performance } from 'node:perf_hooks';

import {
  WIDGET_SHOWS_TODAY,
  buildBaseline,
  describeStats,
  footprint,
  launch,
  load,
  option,
  printConditions,
  programPath,
  sleep,
  stats,
} from './lib.mjs';

const MB = (kib) => (kib / 1024).toFixed(1);
const GRID_DRAWN = `document.querySelectorAll('#calendar-grid .calendar-day').length >= 28`;

async function baselineOnce(baseline, settle) {
  const app = await launch(baseline);
  try {
    const page = await app.page('kelvora://app/index.html');
    await app.until(page, `document.getElementById('ready') !== null`, {
      interval: 100,
      what: 'the bare page',
    });
    await sleep(Math.max(settle * 1000 - (performance.now() - app.startedAt), 0));
    app.closeSessions();
    await sleep(500);
    return footprint(app.pid);
  } finally {
    await app.stop();
  }
}

async function kelvoraOnce(program, settle, release) {
  const app = await launch(program, { env: { KELVORA_RELEASE_HIDDEN_PAGES_MS: String(release * 1000) } });
  try {
    const main = await app.page('kelvora://app/index.html');
    await app.until(main, `document.readyState === 'complete' && ${WIDGET_SHOWS_TODAY}`, {
      interval: 100,
      what: 'the widget showing today',
    });
    await sleep(Math.max(settle * 1000 - (performance.now() - app.startedAt), 0));
    const loadedPages = (await app.targets()).filter((t) => t.type === 'page').length;
    // Measured without a DevTools session attached (it costs a few MB).
    app.closeSessions();
    await sleep(500);
    const widget = { ...footprint(app.pid), pages: loadedPages };

    const host = await app.page('kelvora://app/index.html');
    await host.evaluate(`kelvora.invoke('show_calendar_window', {})`);
    const calendar = await app.page('kelvora://app/calendar.html');
    await app.until(calendar, `document.visibilityState === 'visible' && ${GRID_DRAWN}`, {
      interval: 50,
      what: 'the calendar shown',
    });
    await host.evaluate(`kelvora.invoke('show_settings_window', { page: 'system' })`);
    const settings = await app.page('kelvora://app/settings.html');
    await app.until(
      settings,
      `document.visibilityState === 'visible' && document.readyState === 'complete'`,
      {
        interval: 50,
        what: 'the settings window shown',
      },
    );
    await sleep(10000);
    const heaps = {};
    for (const [name, session] of [
      ['widget', host],
      ['calendar', calendar],
      ['settings', settings],
    ]) {
      await session.send('HeapProfiler.enable');
      await session.send('HeapProfiler.collectGarbage');
      heaps[name] = (await session.send('Runtime.getHeapUsage')).usedSize / 1024;
      await session.send('HeapProfiler.disable');
    }
    const open = footprint(app.pid);

    // Forward from today's month, turning back at the end of the range.
    const browsed = await calendar.evaluate(`(async () => {
      const next = document.getElementById('next-month');
      const previous = document.getElementById('prev-month');
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
      let button = next;
      let months = 0;
      while (months < 100) {
        if (button.disabled) {
          if (button === previous) break;
          button = previous;
          continue;
        }
        button.click();
        months++;
        await frame();
      }
      return months;
    })()`);
    await sleep(2000);
    const afterBrowsing = footprint(app.pid);

    await settings.evaluate('kelvora.window.hide()');
    await calendar.evaluate('kelvora.window.hide()');
    app.closeSessions();
    if (!release) return { widget, open, heaps, afterBrowsing, released: null, browsed };
    const hiddenAt = performance.now();
    for (;;) {
      const pages = (await app.targets()).filter((t) => t.type === 'page').length;
      if (pages === 1) break;
      if (performance.now() - hiddenAt > release * 1000 + 30000)
        throw new Error('the pages were not released');
      await sleep(250);
    }
    const releasedAfter = (performance.now() - hiddenAt) / 1000;
    await sleep(5000);
    const released = { ...footprint(app.pid), after: releasedAfter };
    return { widget, open, heaps, afterBrowsing, released, browsed };
  } finally {
    await app.stop();
  }
}

function split(sample) {
  return sample.processes.map((p) => `${p.kind} ${MB(p.pss)}`).join(', ');
}

function report(title, samples) {
  const totals = samples.map((s) => s.total / 1024);
  console.log(`${title}:`);
  console.log(`  total PSS ${describeStats(totals, 'MB', 1)}`);
  if (samples.every((s) => s.alone !== null)) {
    console.log(
      `  distinct resident pages ${describeStats(
        samples.map((s) => s.alone / 1024),
        'MB',
        1,
      )} (each page once; also counts system libraries shared with the desktop)`,
    );
  }
  console.log(
    `  other processes mapping the engine library meanwhile: ${samples.map((s) => s.others).join(' ')}`,
  );
  const median = stats(totals).median;
  const typical = samples.reduce((best, s) =>
    Math.abs(s.total / 1024 - median) < Math.abs(best.total / 1024 - median) ? s : best,
  );
  console.log(`  processes (${typical.processes.length}, MB): ${split(typical)}`);
}

const runs = Math.max(1, Number.parseInt(option('--runs', '3'), 10) || 3);
const settle = Math.max(1, Number(option('--settle', '60')) || 60);
// --release 0: a program that keeps its pages (an earlier version) is not
// waited for.
const release = Math.max(0, Number(option('--release', '20')) || 0);
const program = programPath();
const baseline = buildBaseline();
printConditions('Kelvora footprint (the whole process tree)', {
  program,
  baseline,
  runs: `${runs} of each, alternating; widget figures ${settle} s after start; release period ${release} s`,
});

const bare = [];
const results = [];
for (let i = 0; i < runs; i++) {
  if (i % 2) {
    results.push(await kelvoraOnce(program, settle, release));
    bare.push(await baselineOnce(baseline, settle));
  } else {
    bare.push(await baselineOnce(baseline, settle));
    results.push(await kelvoraOnce(program, settle, release));
  }
  await sleep(500);
}

console.log('');
report(`bare baseline page, ${settle} s after start`, bare);
report(
  `Kelvora, widget only, ${settle} s after start`,
  results.map((r) => r.widget),
);
console.log(`  page targets loaded then: ${results.map((r) => r.widget.pages).join(' ')}`);
report(
  'calendar and settings windows open, 10 s later',
  results.map((r) => r.open),
);
for (const page of ['widget', 'calendar', 'settings']) {
  console.log(
    `  JS heap in use after a collection, read from the ${page} page ${describeStats(
      results.map((r) => r.heaps[page]),
      'KiB',
      0,
    )}`,
  );
}
report(
  'after browsing 100 months in the calendar',
  results.map((r) => r.afterBrowsing),
);
console.log(`  months browsed per run: ${results.map((r) => r.browsed).join(' ')}`);
if (release) {
  report(
    'both windows hidden and their pages released, 5 s later',
    results.map((r) => r.released),
  );
  console.log(`  released ${results.map((r) => r.released.after.toFixed(1)).join(' ')} s after the hide`);
}
const alone = (list) => stats(list.map((s) => s.alone ?? s.total)).median;
console.log(
  `ratio Kelvora widget only / bare page (medians of distinct pages, else PSS) = ${(
    alone(results.map((r) => r.widget)) / alone(bare)
  ).toFixed(2)}`,
);
console.log(`  load    : ${load()} (at end)`);
