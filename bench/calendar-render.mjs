#!/usr/bin/env node
// How long the calendar window takes to show a month: the real program steps
// through all 1092 months of BS 2000–2090 with the next-month button, twice (the
// first pass includes the engine's warm-up), and prints the slowest and the
// median render. Each render is timed as the click's own work plus the layout it
// causes. Prints figures only; there is no pass or fail.
//
//   KELVORA_PROGRAM=build/kelvora node bench/calendar-render.mjs
// (needs a display, as the end-to-end tests do: scripts/desktop-session.sh)
import { startApp, waitFor } from '../tests/e2e/harness.mjs';

const app = await startApp({});
try {
  const page = await app.page('calendar');
  await waitFor(() => page.evaluate(`document.getElementById('calendar-grid').children.length === 49`), {
    what: 'the first month to render',
  });
  await app.invoke('calendar', 'show_calendar_window');

  const passes = await page.evaluate(`(() => {
    const $ = (id) => document.getElementById(id);
    const next = $('next-month');
    const grid = $('calendar-grid');
    const pass = () => {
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
      while (!next.disabled) timeOne(() => next.click());
      return samples;
    };
    return [pass(), pass()];
  })()`);

  const summary = (samples, key) => {
    const sorted = [...samples].sort((a, b) => a[key] - b[key]);
    const slowest = sorted[sorted.length - 1];
    const median = sorted[Math.floor(sorted.length / 2)][key];
    const mean = samples.reduce((sum, s) => sum + s[key], 0) / samples.length;
    return `median ${median.toFixed(2)} ms, mean ${mean.toFixed(2)} ms, slowest ${slowest[key].toFixed(2)} ms (BS ${slowest.label}, month number 1-based)`;
  };
  passes.forEach((samples, index) => {
    console.log(`pass ${index + 1}: ${samples.length} months`);
    console.log(`  render script:          ${summary(samples, 'script')}`);
    console.log(`  render script + layout: ${summary(samples, 'total')}`);
  });
} finally {
  await app.stop();
}
