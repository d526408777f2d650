#!/usr/bin/env node
// Footprint: total proportional set size (Pss of /proc/PID/smaps_rollup) of
// the program's whole process tree
//   1. 10 s after process start with its three windows loaded (two hidden),
//      (or 1 s after all three finished loading, if that is later);
//   2. after opening the calendar window and browsing 100 months (one painted
//      frame per month), 2 s after the last, a minute later, and after a
//      forced garbage collection in the calendar page.
// With the first figure, the JavaScript heap in use after a full collection
// (Runtime.getHeapUsage over DevTools, from each page; pages that share a
// renderer process share its heap, so they show the same figure).
// Prints the median over the runs and the per-process split of the median
// run. Pss shares a page among all its mappers, other programs included: with
// other Qt WebEngine programs running the total drops, so the count of those
// is printed too, and the tree's distinct resident pages (see lib.mjs), which
// do not depend on them. Figures only; no pass or fail.
//
//   KELVORA_PROGRAM=/path/to/kelvora node bench/footprint.mjs [--runs 3]
//       [--flags "chromium switches"]
// Needs a display (source scripts/desktop-session.sh, as bench/run-all.sh does).
import { performance } from 'node:perf_hooks';

import {
  WIDGET_SHOWS_TODAY,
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

const PAGES = ['index.html', 'calendar.html', 'settings.html'];
const MB = (kib) => (kib / 1024).toFixed(1);

async function once(program) {
  const app = await launch(program);
  try {
    // On a busy machine the pages may take longer than 10 s to load; the
    // figure is then read once all three are loaded (and the time printed).
    const main = await app.page('kelvora://app/index.html');
    const calendar = await app.page('kelvora://app/calendar.html');
    const settings = await app.page('kelvora://app/settings.html');
    const complete = `document.readyState === 'complete'`;
    await app.until(main, `${complete} && ${WIDGET_SHOWS_TODAY}`, {
      interval: 100,
      what: 'the widget showing today',
    });
    await app.until(
      calendar,
      `${complete} && document.getElementById('calendar-grid').children.length === 49`,
      { interval: 100, what: 'the calendar page loaded' },
    );
    await app.until(settings, complete, { interval: 100, what: 'the settings page loaded' });
    const loadedAt = performance.now() - app.startedAt;
    const wait = Math.max(10000 - loadedAt, 1000);
    await sleep(wait);
    const loaded = { ...footprint(app.pid), at: (loadedAt + wait) / 1000 };
    // Each page's JavaScript heap in use after a full collection.
    const heaps = {};
    for (const [name, session] of [
      ['widget', main],
      ['calendar', calendar],
      ['settings', settings],
    ]) {
      await session.send('HeapProfiler.enable');
      await session.send('HeapProfiler.collectGarbage');
      heaps[name] = (await session.send('Runtime.getHeapUsage')).usedSize / 1024;
    }

    await main.evaluate(`kelvora.invoke('show_calendar_window', {})`);
    await app.until(
      calendar,
      `document.visibilityState === 'visible' &&
      document.getElementById('calendar-grid').children.length === 49`,
      { interval: 50, what: 'the calendar shown' },
    );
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
    // What the engine gives back on its own, with the calendar left open.
    await sleep(60000);
    const minuteLater = footprint(app.pid);
    // Is what is left garbage the engine has not collected yet, or kept?
    await calendar.send('HeapProfiler.collectGarbage');
    await sleep(1000);
    const afterCollection = footprint(app.pid);
    return { loaded, heaps, afterBrowsing, minuteLater, afterCollection, browsed };
  } finally {
    await app.stop();
  }
}

function split(sample) {
  return sample.processes.map((p) => `${p.kind} ${MB(p.pss)}`).join(', ');
}

const runs = Math.max(1, Number.parseInt(option('--runs', '3'), 10) || 3);
const program = programPath();
printConditions('Kelvora footprint (PSS of the whole process tree)', { program, runs: String(runs) });

const results = [];
for (let i = 0; i < runs; i++) {
  results.push(await once(program));
  await sleep(500);
}

console.log('');
const phases = [
  ['loaded', 'three windows loaded, 10 s after start'],
  ['afterBrowsing', 'calendar open, 100 months browsed'],
  ['minuteLater', 'a minute later, calendar still open'],
  ['afterCollection', 'then after a forced garbage collection in the calendar page'],
];
for (const [key, title] of phases) {
  const totals = results.map((r) => r[key].total / 1024);
  console.log(`${title}:`);
  console.log(`  total PSS ${describeStats(totals, 'MB', 1)}`);
  if (results.every((r) => r[key].alone !== null)) {
    console.log(
      `  distinct resident pages ${describeStats(
        results.map((r) => r[key].alone / 1024),
        'MB',
        1,
      )} ` + '(each page once; also counts system libraries shared with the desktop)',
    );
  }
  console.log(
    `  other processes mapping the engine library meanwhile: ${results.map((r) => r[key].others).join(' ')}`,
  );
  const median = stats(totals).median;
  const typical = results.reduce((best, r) =>
    Math.abs(r[key].total / 1024 - median) < Math.abs(best[key].total / 1024 - median) ? r : best,
  );
  if (key === 'loaded') {
    console.log(`  read at ${results.map((r) => r.loaded.at.toFixed(1)).join(' ')} s after start`);
    for (const page of ['widget', 'calendar', 'settings']) {
      console.log(
        `  JS heap in use after a collection, read from the ${page} page ${describeStats(
          results.map((r) => r.heaps[page]),
          'KiB',
          0,
        )}`,
      );
    }
  }
  console.log(`  processes (${typical[key].processes.length}, MB): ${split(typical[key])}`);
}
console.log(`  months browsed per run: ${results.map((r) => r.browsed).join(' ')}`);
console.log(`  load    : ${load()} (at end)`);
