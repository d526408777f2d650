#!/usr/bin/env node
// How the widget follows a resize-grip drag.
//
// 1. Pointer: a real pointer (one xdotool process, a move every 1/rate s)
//    drags the grip out by 2 px per move and back, through the page's own
//    grip code. The page records every pointer move (with the coalesced ones
//    and their event times) and every size its window takes. For each move:
//    the time from the move to the window showing its size or a later move's
//    size (the lag); after the last move: how long until the window shows
//    the final size (the backlog).
// 2. Calls: set_widget_size sent straight from the page, one per "move", not
//    awaited, as a page that does not pace itself would: what the host
//    answers, how fast, and whether the last size is the one stored.
// Figures only; no pass or fail.
//
//   KELVORA_PROGRAM=build/kelvora node bench/resize-storm.mjs [--moves 240] [--pointer-rates 120]
//       [--calls 600] [--rates 60,120,240,burst] [--config-parent DIR]
// (needs a display, as the end-to-end tests do: scripts/desktop-session.sh)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { sleep, startApp, waitFor, x } from '../tests/e2e/harness.mjs';

const { values: options } = parseArgs({
  options: {
    calls: { type: 'string', default: '600' },
    moves: { type: 'string', default: '240' },
    'pointer-rates': { type: 'string', default: '120' },
    rates: { type: 'string', default: '60,120,240,burst' },
    'config-parent': { type: 'string', default: os.tmpdir() },
  },
});
const CALLS = Number(options.calls);
const RATES = options.rates
  .split(',')
  .filter(Boolean)
  .map((rate) => (rate === 'burst' ? Infinity : Number(rate)));
const MOVES = Number(options.moves);
const POINTER_RATES = options['pointer-rates'].split(',').filter(Boolean).map(Number);

function tryRun(command, args) {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return 'unknown';
  }
}

// One storm in the widget page: one call per "pointer move" at the given
// rate, none awaited.
const storm = (calls, rate) => `new Promise((finish) => {
  const sent = new Array(${calls});
  const answered = new Array(${calls}).fill(null);
  const failures = [];
  let outstanding = 0;
  let backlog = null;
  // Three strokes out to the largest size and back: about 2 px per move, so
  // nearly every call asks for a new size, as a brisk drag does.
  const sizeAt = (i) => {
    const phase = ((i / (${calls} - 1)) * 3) % 1;
    const t = phase < 0.5 ? phase * 2 : (1 - phase) * 2;
    return { width: Math.round(254 + t * (450 - 254)), height: Math.round(70 + t * (140 - 70)) };
  };
  const send = (i) => {
    const args = sizeAt(i);
    outstanding += 1;
    sent[i] = performance.now();
    kelvora.invoke('set_widget_size', args).then(
      () => { answered[i] = performance.now(); outstanding -= 1; check(); },
      (error) => { answered[i] = performance.now(); outstanding -= 1; failures.push(String(error)); check(); });
  };
  const check = () => {
    if (outstanding === 0 && backlog !== null) {
      finish({ sent, answered, failures, backlog, last: sizeAt(${calls} - 1) });
    }
  };
  const afterLast = () => {
    setTimeout(() => { backlog = outstanding; check(); }, 100);
  };
  const interval = ${Number.isFinite(rate) ? 1000 / rate : 0};
  if (interval === 0) {
    for (let i = 0; i < ${calls}; i += 1) send(i);
    afterLast();
    return;
  }
  const start = performance.now();
  let next = 0;
  // Timers drift; each tick sends every move that is due by now, as a
  // pointer-event stream catching up after a busy frame would.
  const tick = () => {
    const due = Math.min(${calls}, Math.floor((performance.now() - start) / interval) + 1);
    while (next < due) send(next++);
    if (next < ${calls}) setTimeout(tick, Math.max(0, start + next * interval - performance.now()));
    else afterLast();
  };
  tick();
})`;

// Records, in the widget page, every pointer move the page gets while the
// button is held (coalesced ones included, with their event times) and every size the window takes.
const RECORDER = `(() => {
  window.__storm = { moves: [], sizes: [], down: null };
  if (window.__stormListening) return;
  window.__stormListening = true;
  let held = false;
  addEventListener('pointerdown', (event) => {
    held = true;
    window.__storm.down = { x: event.screenX, y: event.screenY, width: innerWidth, height: innerHeight };
  }, true);
  addEventListener('pointerup', () => { held = false; }, true);
  addEventListener('pointermove', (event) => {
    if (!held) return;
    const all = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
    for (const e of all.length ? all : [event]) window.__storm.moves.push([e.timeStamp, e.screenX, e.screenY]);
  }, true);
  // The viewport's own event: an observer of the root element would miss a
  // change of the height alone (the root is as high as its content).
  addEventListener('resize', () => {
    window.__storm.sizes.push([performance.now(), innerWidth, innerHeight]);
  });
})()`;

async function windowGeometry(app) {
  const info = await x('xwininfo', '-id', await app.windowId('main'));
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y') };
}

// One drag: out by `moves` moves of 2 px (and 1 px down every other move), then
// back the same way, a move every 1/rate s.
async function drag(app, main, moves, rate) {
  await main.evaluate(`kelvora.invoke('set_widget_size', { width: 254, height: 70 })`);
  await sleep(500);
  await main.evaluate(RECORDER);
  const box = await main.evaluate(`(() => {
    const r = document.getElementById('widget-resize-grip').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  const origin = await windowGeometry(app);
  const start = { x: Math.round(origin.x + box.x), y: Math.round(origin.y + box.y) };
  await x('xdotool', 'mousemove', '--sync', String(start.x), String(start.y));
  await x('xdotool', 'mousedown', '1');
  await sleep(300); // the grip reads the window size before it follows
  const half = Math.floor(moves / 2);
  const path = [];
  for (let i = 1; i <= half; i++) path.push([start.x + 2 * i, start.y + Math.floor(i / 2)]);
  for (let i = half - 1; i >= 0; i--) path.push([start.x + 2 * i, start.y + Math.floor(i / 2)]);
  const script = [];
  const pause = (1 / rate).toFixed(4);
  for (const [px, py] of path) script.push('mousemove', String(px), String(py), 'sleep', pause);
  await x('xdotool', ...script);
  await sleep(1500);
  await x('xdotool', 'mouseup', '1');
  await sleep(300);
  return main.evaluate('window.__storm');
}

function lagFigures(record) {
  const { down, moves, sizes } = record;
  const clampTo = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const target = ([, sx, sy]) => [
    clampTo(down.width + sx - down.x, 200, 450),
    clampTo(down.height + sy - down.y, 54, 140),
  ];
  const targets = moves.map(target);
  const lags = [];
  for (let i = 0; i < moves.length; i++) {
    // Sizes the pointer asked for from this move on.
    const wanted = new Set(targets.slice(i).map(([w, h]) => `${w}x${h}`));
    const shown = sizes.find(([at, w, h]) => at >= moves[i][0] && wanted.has(`${w}x${h}`));
    lags.push(shown ? shown[0] - moves[i][0] : Infinity);
  }
  const last = moves[moves.length - 1];
  const final = targets[targets.length - 1];
  const settled = sizes.find(([at, w, h]) => at >= last[0] && w === final[0] && h === final[1]);
  return {
    lags: lags.sort((a, b) => a - b),
    backlog: settled ? settled[0] - last[0] : Infinity,
    span: last[0] - moves[0][0],
    count: moves.length,
    sizes: sizes.length,
  };
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const configDir = mkdtempSync(join(options['config-parent'], 'kelvora-bench-'));
console.log('resize storm: set_widget_size from the widget page, one call per pointer move, not awaited');
console.log(
  `machine: ${os.cpus()[0]?.model ?? 'unknown cpu'} × ${os.cpus().length}, ${(os.totalmem() / 2 ** 30).toFixed(1)} GiB,` +
    ` ${os.type()} ${os.release()}, load ${os
      .loadavg()
      .map((v) => v.toFixed(2))
      .join(' ')}`,
);
console.log(
  `conditions: node ${process.version}, Qt ${tryRun('qtpaths6', ['--qt-version'])}, display ${process.env.DISPLAY}` +
    ` (${tryRun('xdpyinfo', []).match(/vendor string:\s+(.*)/)?.[1] ?? 'unknown server'}),` +
    ` config folder on ${tryRun('stat', ['-f', '-c', '%T', configDir])} (${configDir}), ${CALLS} calls per run`,
);

const app = await startApp({ configDir });
try {
  const main = await app.page('main');
  await waitFor(() => app.readFile('widget-position.txt') !== null, { what: 'the start-up restore' });
  // The widget starts in the bottom-right corner, where a drag outward would
  // push the pointer off the screen. A user's drag to the top left first (the
  // snap at its end takes it to that corner and stores the place).
  await x('xdotool', 'windowmove', await app.windowId('main'), '300', '200');
  await waitFor(async () => (await main.evaluate('[screenX, screenY]')).join() === '300,200', {
    what: 'the widget moved',
  });
  await main.evaluate(`kelvora.invoke('snap_widget', {})`);
  await waitFor(async () => (await main.evaluate('screenX')) < 300, { what: 'the widget snapped' });
  if (POINTER_RATES.length > 0) {
    console.log('');
    console.log(
      'pointer: a real pointer drags the grip; lag = move to the window showing its size (or a later one)',
    );
    console.log('moves/s  moves seen  window sizes  lag p50 ms  p99 ms  max ms  backlog after the last move');
    for (const rate of POINTER_RATES) {
      const figures = lagFigures(await drag(app, main, MOVES, rate));
      console.log(
        [
          (((figures.count - 1) / figures.span) * 1000).toFixed(1).padStart(7),
          String(figures.count).padStart(10),
          String(figures.sizes).padStart(12),
          percentile(figures.lags, 50).toFixed(1).padStart(10),
          percentile(figures.lags, 99).toFixed(1).padStart(6),
          figures.lags[figures.lags.length - 1].toFixed(1).padStart(6),
          `${figures.backlog.toFixed(1)} ms`.padStart(28),
        ].join('  '),
      );
    }
  }
  console.log('');
  console.log('calls: set_widget_size straight from the page, one per move, not awaited');
  console.log(
    'offered/s  sustained/s  p50 ms  p99 ms  max ms  backlog@+100ms  drained after last  failures  final size',
  );
  for (const rate of RATES) {
    await main.evaluate(`kelvora.invoke('set_widget_size', { width: 254, height: 70 })`);
    await sleep(500);
    const result = await main.evaluate(storm(CALLS, rate));
    const { sent, answered } = result;
    const latencies = sent.map((s, i) => answered[i] - s).sort((a, b) => a - b);
    const firstSent = sent[0];
    const lastSent = sent[sent.length - 1];
    const lastAnswer = Math.max(...answered);
    const offered = Number.isFinite(rate) ? ((CALLS - 1) / (lastSent - firstSent)) * 1000 : Infinity;
    const sustained = (CALLS / (lastAnswer - firstSent)) * 1000;
    const stored = JSON.parse(app.readFile('app-settings.json'));
    const finalOk = stored.widgetWidth === result.last.width && stored.widgetHeight === result.last.height;
    console.log(
      [
        (Number.isFinite(rate) ? offered.toFixed(1) : 'burst').padStart(9),
        sustained.toFixed(1).padStart(11),
        percentile(latencies, 50).toFixed(1).padStart(6),
        percentile(latencies, 99).toFixed(1).padStart(6),
        latencies[latencies.length - 1].toFixed(1).padStart(6),
        String(result.backlog).padStart(14),
        `${(lastAnswer - lastSent).toFixed(1)} ms`.padStart(18),
        String(result.failures.length).padStart(8),
        `${stored.widgetWidth}×${stored.widgetHeight}${finalOk ? ' (last call)' : ' (NOT the last call)'}`.padStart(
          10,
        ),
      ].join('  '),
    );
  }
  console.log('');
  console.log(
    'offered/s: calls sent per second; sustained/s: calls answered per second from the first send to the last answer;',
  );
  console.log(
    'latency: send to answer of each call; backlog: calls not yet answered 100 ms after the last send.',
  );
} finally {
  await app.stop();
  rmSync(configDir, { recursive: true, force: true });
}
