// Builds a calendar engine from the engine source and a data set with the real
// generator, into a temporary folder, and loads it the way a page does: as a classic
// script run in this realm, which publishes globalThis.TovrinDate.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, '../../..');
export const TEMPLATE = join(ROOT, 'web/engine/tovrin-date.template.js');
export const GENERATOR = join(ROOT, 'tools/engine/embed-data.mjs');
export const FIXTURE = join(ROOT, 'tests/engine/fixture-data.json');
export const CHILD = join(here, 'tz-child.mjs');

const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) rmSync(dir, { recursive: true, force: true });
});

export function makeTempDir() {
  const dir = mkdtempSync(join(tmpdir(), 'kelvora-engine-'));
  tempDirs.push(dir);
  return dir;
}

// Returns the path of a freshly generated tovrin-date.js.
export function buildEngine(dataPath = FIXTURE) {
  const out = join(makeTempDir(), 'tovrin-date.js');
  execFileSync(process.execPath, [GENERATOR, TEMPLATE, dataPath, out], { stdio: 'pipe' });
  return out;
}

export function loadEngine(enginePath) {
  vm.runInThisContext(readFileSync(enginePath, 'utf8'), { filename: enginePath });
  return globalThis.TovrinDate;
}

// Calls fn with console.error replaced by a recorder; returns [result, calls].
export function captureConsoleError(fn) {
  const calls = [];
  const original = console.error;
  console.error = (...args) => {
    calls.push(args);
  };
  try {
    return [fn(), calls];
  } finally {
    console.error = original;
  }
}

export function localFields(date) {
  return {
    year: date.getFullYear(),
    month: date.getMonth() + 1,
    day: date.getDate(),
    hours: date.getHours(),
    minutes: date.getMinutes(),
    seconds: date.getSeconds(),
    ms: date.getMilliseconds(),
  };
}
