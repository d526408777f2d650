#!/usr/bin/env node
// How long the calendar window takes to show a month: the real program steps
// through all 1092 months of BS 2000–2090 with the next-month button, twice (the
// first pass includes the engine's warm-up), and prints the median, the 99th
// percentile and the slowest render, per pass and over both passes. Each render
// is timed as the click's own work plus the layout it causes.
//
// It pages in two ways. One month a frame, as a person pages (no click or key
// repeat comes faster): the figure to compare with a frame (16.7 ms). And back
// to back in one task, which a person cannot do: the collector's work for all
// the months before then falls on a few of them, so its 99th percentile shows
// the collector rather than the page. The slowest single month is mostly the
// machine (a preemption, a collection). Prints figures only; there is no pass
// or fail.
//
//   KELVORA_PROGRAM=build/kelvora node bench/calendar-render.mjs
// (needs a display, as the end-to-end tests do: scripts/desktop-session.sh)
import { startApp, waitFor } from '../tests/e2e/harness.mjs';

const app = await startApp({});
try {
  const page = await app.page('calendar');
  await waitFor(
    () => page.evaluate(`document.querySelectorAll('#calendar-grid .calendar-day').length >= 28`),
    {
      what: 'the first month to render',
    },
  );

  const pageThrough = (framed) =>
    page.evaluate(`(async () => {
    const $ = (id) => document.getElementById(id);
    const next = $('next-month');
    const grid = $('calendar-grid');
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    const pass = async () => {
      $('select-year').value = String(TovrinDate.MIN_YEAR);
      $('select-year').dispatchEvent(new Event('change'));
      void grid.offsetHeight;
      const samples = [];
      const timeOne = (act) => {
        const start = performance.now();
        act();
        const scripted = performance.now();
        void grid.offsetHeight;
        const laidOut = performance.now();
        const label = $('select-year').value + '/' + (Number($('select-month').value) + 1);
        samples.push({ label, script: scripted - start, total: laidOut - start });
      };
      timeOne(() => {
        $('select-month').value = '0';
        $('select-month').dispatchEvent(new Event('change'));
      });
      while (!next.disabled) {
        if (${framed}) await frame();
        timeOne(() => next.click());
      }
      return samples;
    };
    return [await pass(), await pass()];
  })()`);

  const summary = (samples, key) => {
    const sorted = [...samples].sort((a, b) => a[key] - b[key]);
    const slowest = sorted[sorted.length - 1];
    const median = sorted[Math.floor(sorted.length / 2)][key];
    const p99 = sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.99) - 1)][key];
    const mean = samples.reduce((sum, s) => sum + s[key], 0) / samples.length;
    return `median ${median.toFixed(2)} ms, p99 ${p99.toFixed(2)} ms, mean ${mean.toFixed(2)} ms, slowest ${slowest[key].toFixed(2)} ms (BS ${slowest.label}, month number 1-based)`;
  };
  for (const [framed, title] of [
    [true, 'one month a frame'],
    [false, 'back to back in one task'],
  ]) {
    const passes = await pageThrough(framed);
    console.log(`${title}:`);
    passes.forEach((samples, index) => {
      console.log(`  pass ${index + 1}: ${samples.length} months`);
      console.log(`    render script:          ${summary(samples, 'script')}`);
      console.log(`    render script + layout: ${summary(samples, 'total')}`);
    });
    const both = passes.flat();
    console.log(`  both passes: ${both.length} months`);
    console.log(`    render script:          ${summary(both, 'script')}`);
    console.log(`    render script + layout: ${summary(both, 'total')}`);
  }
  console.log(
    `  load: ${(await import('node:os'))
      .loadavg()
      .map((n) => n.toFixed(2))
      .join(' ')} (at end)`,
  );
} finally {
  await app.stop();
}
