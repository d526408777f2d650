#!/usr/bin/env node
// How long the calendar and settings windows take to open: from the widget's
// request (`show_calendar_window` / `show_settings_window`, as its buttons and
// the tray send them) to the first frame the page draws in its shown window,
// as the page's own clock says: its first contentful paint when the open
// loads the page (a page in a hidden window paints nothing), else the next
// requestAnimationFrame with the content drawn (it runs only for a page on
// screen; up to a frame late). Three kinds of open, per window:
//   first   the page is loaded by this open (a few seconds after start);
//   later   the window was hidden a moment ago and keeps its page;
//   after release  the window was hidden longer than the release period
//           (--release seconds, 3 by default) and its page is loaded again.
// Each program start measures one of each for both windows; --runs starts.
// Figures only; no pass or fail.
//
//   KELVORA_PROGRAM=/path/to/kelvora node bench/window-open.mjs [--runs 5] [--later 5]
// Needs a display (source scripts/desktop-session.sh, as bench/run-all.sh does).
import { performance } from 'node:perf_hooks';

import {
  WIDGET_SHOWS_TODAY,
  describeStats,
  launch,
  load,
  option,
  printConditions,
  programPath,
  sleep,
} from './lib.mjs';

const WINDOWS = {
  calendar: {
    command: `kelvora.invoke('show_calendar_window', {})`,
    url: 'kelvora://app/calendar.html',
    drawn: `document.querySelectorAll('#calendar-grid .calendar-day').length >= 28`,
  },
  settings: {
    command: `kelvora.invoke('show_settings_window', { page: 'system' })`,
    url: 'kelvora://app/settings.html',
    drawn: `document.getElementById('pane-system') !== null`,
  },
};

// The epoch time of the page's first frame on screen with its content drawn.
const FIRST_FRAME = (drawn) => `new Promise((done) => {
  const frame = () => requestAnimationFrame(() => {
    if (${drawn}) done(performance.timeOrigin + performance.now());
    else frame();
  });
  frame();
})`;

// A page loaded by the open: its first contentful paint, which a page in a
// hidden window does not make, is the frame the person sees first.
const FIRST_PAINT = `(() => {
  const [paint] = performance.getEntriesByName('first-contentful-paint');
  return paint ? performance.timeOrigin + paint.startTime : 0;
})()`;

async function open(app, host, label, existing) {
  const { command, url, drawn } = WINDOWS[label];
  const requested = performance.timeOrigin + performance.now();
  await host.evaluate(command);
  if (existing) return { ms: (await existing.evaluate(FIRST_FRAME(drawn))) - requested, page: existing };
  const page = await app.page(url, { interval: 5 });
  await app.until(page, `location.href.startsWith(${JSON.stringify(url)}) && ${FIRST_PAINT} > 0`, {
    interval: 20,
    what: `${label} painted`,
  });
  return { ms: (await page.evaluate(FIRST_PAINT)) - requested, page };
}

async function hide(app, page) {
  await page.evaluate('kelvora.window.hide()');
  await app.until(page, `document.visibilityState === 'hidden'`, { interval: 20, what: 'the window hidden' });
}

async function released(app, url, timeout) {
  const deadline = performance.now() + timeout;
  for (;;) {
    if (!(await app.targets()).some((t) => t.url.startsWith(url))) return;
    if (performance.now() > deadline) throw new Error(`${url} was not released`);
    await sleep(100);
  }
}

async function once(program, release, laterCount) {
  const app = await launch(program, { env: { KELVORA_RELEASE_HIDDEN_PAGES_MS: String(release * 1000) } });
  const result = {};
  try {
    const host = await app.page('kelvora://app/index.html');
    await app.until(host, `document.readyState === 'complete' && ${WIDGET_SHOWS_TODAY}`, {
      interval: 50,
      what: 'the widget showing today',
    });
    // The start-up's own work is over.
    await sleep(3000);
    for (const label of Object.keys(WINDOWS)) {
      const first = await open(app, host, label);
      const later = [];
      for (let i = 0; i < laterCount; i++) {
        await hide(app, first.page);
        await sleep(300);
        later.push((await open(app, host, label, first.page)).ms);
      }
      await hide(app, first.page);
      first.page.close();
      await released(app, WINDOWS[label].url, release * 1000 + 30000);
      await sleep(500);
      const again = await open(app, host, label);
      await hide(app, again.page);
      again.page.close();
      result[label] = { first: first.ms, later, afterRelease: again.ms };
    }
  } finally {
    await app.stop();
  }
  return result;
}

const runs = Math.max(1, Number.parseInt(option('--runs', '5'), 10) || 5);
const laterCount = Math.max(1, Number.parseInt(option('--later', '5'), 10) || 5);
const release = Math.max(1, Number(option('--release', '3')) || 3);
const program = programPath();
printConditions('Kelvora window opens (request -> first frame of the shown page)', {
  program,
  runs: `${runs} starts; per start and window: one first open, ${laterCount} later opens, one after release`,
});

const results = [];
for (let i = 0; i < runs; i++) results.push(await once(program, release, laterCount));

console.log('');
for (const label of Object.keys(WINDOWS)) {
  console.log(`${label}:`);
  console.log(
    `  first open         ${describeStats(
      results.map((r) => r[label].first),
      'ms',
    )}`,
  );
  console.log(
    `  later opens        ${describeStats(
      results.flatMap((r) => r[label].later),
      'ms',
    )}`,
  );
  console.log(
    `  open after release ${describeStats(
      results.map((r) => r[label].afterRelease),
      'ms',
    )}`,
  );
}
console.log(`  load    : ${load()} (at end)`);
