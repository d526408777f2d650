#!/usr/bin/env node
// How the host keeps up with the resize grip: the widget page sends
// set_widget_size once per pointer move without waiting for the answer, and
// each call resizes the window, reads and writes the settings file, and
// re-places the widget (reading and writing the position file). This sends
// such a storm from the real widget page at a few pointer rates and prints
// what the host sustained, the latency of the round trips, and whether calls
// were still outstanding 100 ms after the last one. Figures only; no pass or
// fail.
//
//   KELVORA_PROGRAM=build/kelvora node bench/resize-storm.mjs [--calls 600] [--rates 60,120,240,burst] [--config-parent DIR]
// (needs a display, as the end-to-end tests do: scripts/desktop-session.sh)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { sleep, startApp, waitFor } from '../tests/e2e/harness.mjs';

const { values: options } = parseArgs({
  options: {
    calls: { type: 'string', default: '600' },
    rates: { type: 'string', default: '60,120,240,burst' },
    'config-parent': { type: 'string', default: os.tmpdir() },
  },
});
const CALLS = Number(options.calls);
const RATES = options.rates.split(',').map((rate) => (rate === 'burst' ? Infinity : Number(rate)));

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

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const configDir = mkdtempSync(join(options['config-parent'], 'kelvora-bench-'));
console.log('resize storm: set_widget_size from the widget page, one call per pointer move, not awaited');
console.log(`machine: ${os.cpus()[0]?.model ?? 'unknown cpu'} × ${os.cpus().length}, ${(os.totalmem() / 2 ** 30).toFixed(1)} GiB,`
  + ` ${os.type()} ${os.release()}, load ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}`);
console.log(`conditions: node ${process.version}, Qt ${tryRun('qtpaths6', ['--qt-version'])}, display ${process.env.DISPLAY}`
  + ` (${tryRun('xdpyinfo', []).match(/vendor string:\s+(.*)/)?.[1] ?? 'unknown server'}),`
  + ` config folder on ${tryRun('stat', ['-f', '-c', '%T', configDir])} (${configDir}), ${CALLS} calls per run`);

const app = await startApp({ configDir });
try {
  const main = await app.page('main');
  await waitFor(() => app.readFile('widget-position.txt') !== null, { what: 'the start-up restore' });
  console.log('');
  console.log('offered/s  sustained/s  p50 ms  p99 ms  max ms  backlog@+100ms  drained after last  failures  final size');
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
    console.log([
      (Number.isFinite(rate) ? offered.toFixed(1) : 'burst').padStart(9),
      sustained.toFixed(1).padStart(11),
      percentile(latencies, 50).toFixed(1).padStart(6),
      percentile(latencies, 99).toFixed(1).padStart(6),
      latencies[latencies.length - 1].toFixed(1).padStart(6),
      String(result.backlog).padStart(14),
      `${(lastAnswer - lastSent).toFixed(1)} ms`.padStart(18),
      String(result.failures.length).padStart(8),
      `${stored.widgetWidth}×${stored.widgetHeight}${finalOk ? ' (last call)' : ' (NOT the last call)'}`.padStart(10),
    ].join('  '));
  }
  console.log('');
  console.log('offered/s: calls sent per second; sustained/s: calls answered per second from the first send to the last answer;');
  console.log('latency: send to answer of each call; backlog: calls not yet answered 100 ms after the last send.');
} finally {
  await app.stop();
  rmSync(configDir, { recursive: true, force: true });
}
