// The engine converts by the local calendar date in every time zone. Each zone runs in
// its own child process (a process reads TZ once), all in this one test run.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { buildEngine, CHILD } from './support/engine.mjs';

const engine = buildEngine();

function runChild(tz, ...args) {
  const out = execFileSync(process.execPath, [CHILD, ...args], {
    env: { ...process.env, TZ: tz },
    encoding: 'utf8',
    maxBuffer: 16 * 1024 * 1024,
  });
  return JSON.parse(out);
}

// offsets: getTimezoneOffset in mid-January and mid-July 2026, which proves the child
// really runs in the zone (an unknown zone name would quietly fall back to UTC).
// skipped: AD dates the zone's clocks never showed. lateStarts: AD dates whose local
// midnight never happened, so the day starts later (the clock jumped over 00:00).
const ZONES = [
  { tz: 'Asia/Kathmandu', offsets: [-345, -345], skipped: [], lateStarts: ['1986-01-01'] },
  { tz: 'UTC', offsets: [0, 0], skipped: [] },
  { tz: 'America/New_York', offsets: [300, 240], skipped: [] },
  { tz: 'Europe/London', offsets: [0, -60], skipped: [] },
  // The Line Islands moved across the date line by leaving out 1994-12-31.
  { tz: 'Pacific/Kiritimati', offsets: [-840, -840], skipped: ['1994-12-31'], lateStarts: ['1979-10-01'] },
  { tz: 'Pacific/Pago_Pago', offsets: [660, 660], skipped: [] },
  { tz: 'America/St_Johns', offsets: [210, 150], skipped: [] },
];

for (const { tz, offsets, skipped, lateStarts = [] } of ZONES) {
  test(`every BS day converts there and back under TZ=${tz}`, { timeout: 300000 }, () => {
    const report = runChild(tz, 'sweep', engine);
    assert.deepEqual(report.offsets, offsets, `zone in effect (${report.zone})`);
    assert.deepEqual(report.failures, [], `${report.failureCount} failures`);
    assert.equal(report.count, 33238);
    assert.equal(report.last, '2034-04-13');
    assert.deepEqual(report.skipped, skipped, 'dates the zone never showed');
    assert.deepEqual(report.lateStarts, lateStarts, 'dates without a local midnight');
    assert.deepEqual(report.logged, []);
  });
}

test('the local calendar date decides, never the UTC date', () => {
  const cases = [
    // UTC+05:45 at 00:10 local on 2026-04-14 (18:25 UTC the day before).
    [
      'Asia/Kathmandu',
      '2026-04-13T18:25:00Z',
      '2026-04-14 00:10',
      { year: 2083, month: 0, day: 1, weekday: 2 },
    ],
    // UTC-05:00 at 23:50 local on 2026-04-13 (04:50 UTC on 2026-04-14).
    [
      'America/Panama',
      '2026-04-14T04:50:00Z',
      '2026-04-13 23:50',
      { year: 2082, month: 11, day: 30, weekday: 1 },
    ],
    [
      'America/New_York',
      '2026-04-14T03:50:00Z',
      '2026-04-13 23:50',
      { year: 2082, month: 11, day: 30, weekday: 1 },
    ],
    [
      'Pacific/Kiritimati',
      '2026-04-13T10:10:00Z',
      '2026-04-14 00:10',
      { year: 2083, month: 0, day: 1, weekday: 2 },
    ],
    [
      'Pacific/Pago_Pago',
      '2026-04-14T10:50:00Z',
      '2026-04-13 23:50',
      { year: 2082, month: 11, day: 30, weekday: 1 },
    ],
    ['UTC', '2026-04-14T00:00:00Z', '2026-04-14 00:00', { year: 2083, month: 0, day: 1, weekday: 2 }],
    ['UTC', '2026-04-13T23:59:59.999Z', '2026-04-13 23:59', { year: 2082, month: 11, day: 30, weekday: 1 }],
  ];
  for (const [tz, instant, local, bs] of cases) {
    const report = runChild(tz, 'probe', engine, instant);
    assert.deepEqual({ local: report.local, bs: report.bs }, { local, bs }, `${tz} at ${instant}`);
  }
});
