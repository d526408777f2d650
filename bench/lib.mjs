// Shared pieces of the benchmarks: the conditions line every figure is printed
// with, small statistics, the program's process tree read from /proc, and a
// launcher that starts a program with the web engine's DevTools port and a
// throw-away config folder. Linux only (/proc).
import { execFileSync, spawn } from 'node:child_process';
import {
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readSync,
  rmSync,
} from 'node:fs';
import { cpus, loadavg, release, tmpdir, totalmem } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

import { CdpSession, getJson } from '../tests/e2e/cdp.mjs';
import { freePort } from '../tests/e2e/harness.mjs';

export { freePort };

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

export function programPath() {
  const path = option('--program', process.env.KELVORA_PROGRAM ?? join(ROOT, 'build/kelvora'));
  if (!existsSync(path)) throw new Error(`no program at ${path}: set KELVORA_PROGRAM or pass --program`);
  return resolve(path);
}

// Extra Chromium switches for trying a lever without rebuilding; the engine
// itself reads QTWEBENGINE_CHROMIUM_FLAGS.
export function engineFlags() {
  return option('--flags', process.env.QTWEBENGINE_CHROMIUM_FLAGS ?? '');
}

export const load = () =>
  loadavg()
    .map((v) => v.toFixed(2))
    .join(' ');

function engineVersion() {
  try {
    return execFileSync('dpkg-query', ['-W', '-f', '${Version}', 'libqt6webenginecore6'], {
      encoding: 'utf8',
    });
  } catch {
    return 'unknown';
  }
}

export function printConditions(title, lines = {}) {
  const cpu = cpus();
  console.log(title);
  console.log(
    `  machine : ${cpu.length} x ${cpu[0] ? cpu[0].model.trim() : 'unknown CPU'}, ` +
      `${(totalmem() / 2 ** 30).toFixed(1)} GiB, Linux ${release()}, Qt WebEngine ${engineVersion()}`,
  );
  console.log(`  load    : ${load()} (1/5/15 min, at start; the machine may be shared)`);
  const flags = engineFlags();
  if (flags) console.log(`  flags   : QTWEBENGINE_CHROMIUM_FLAGS="${flags}"`);
  for (const [key, value] of Object.entries(lines)) console.log(`  ${key.padEnd(8)}: ${value}`);
}

export function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  const median = n % 2 ? sorted[n >> 1] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  return { n, median, min: sorted[0], max: sorted[n - 1] };
}

export function describeStats(values, unit, digits = 0) {
  const s = stats(values);
  const f = (v) => v.toFixed(digits);
  return `median ${f(s.median)} ${unit} (min ${f(s.min)}, max ${f(s.max)}, ${s.n} runs)`;
}

// ---------------------------------------------------------------- /proc

function readText(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
}

// Parent of a process; the command name in /proc/PID/stat may hold spaces
// and parentheses, so read past its last ')'.
function parentOf(pid) {
  const stat = readText(`/proc/${pid}/stat`);
  if (!stat) return null;
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const parent = parentOf(name);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(name));
  }
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    if (readText(`/proc/${pid}/stat`) === null) continue;
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

// "browser" for the program's own process, else Chromium's --type= (renderer,
// zygote, gpu-process, utility).
export function processKind(pid, root) {
  if (pid === root) return 'browser (main)';
  // A zygote rewrites its command line as one space-separated string.
  const cmdline = (readText(`/proc/${pid}/cmdline`) ?? '').replaceAll('\0', ' ');
  const type = /--type=(\S+)/.exec(cmdline);
  if (!type) return cmdline.split(' ')[0].split('/').pop() || '?';
  // Without the sandbox a renderer forked from the zygote keeps the zygote's
  // command line; its compositor thread tells it apart.
  if (type[1] === 'zygote' && hasThread(pid, 'Compositor')) return 'renderer';
  const sub = /--utility-sub-type=(\S+)/.exec(cmdline);
  const unsandboxed = type[1] === 'zygote' && cmdline.includes('--no-zygote-sandbox') ? ' (unsandboxed)' : '';
  return type[1] + (sub ? ` (${sub[1].split('.').pop()})` : '') + unsandboxed;
}

function hasThread(pid, name) {
  try {
    return readdirSync(`/proc/${pid}/task`).some(
      (task) => readText(`/proc/${pid}/task/${task}/comm`)?.trim() === name,
    );
  } catch {
    return false;
  }
}

export function pssKiB(pid) {
  const text = readText(`/proc/${pid}/smaps_rollup`);
  const match = text && /^Pss:\s+(\d+) kB/m.exec(text);
  return match ? Number(match[1]) : 0;
}

// Pss divides a page shared by N processes by N, also when the others belong
// to other programs: while other Qt WebEngine programs run (the tests on a
// shared machine), the engine's library and data pages count only partly and
// the total drops. `alone` is the figure the tree would have on its own: the
// number of distinct physical pages mapped by its processes (each page once,
// however many of them map it), read from /proc/PID/pagemap (needs root for
// the page frame numbers; null otherwise). `others` counts the processes
// outside the tree that map the engine's library when the figure is read.
function residentRanges(pid) {
  const text = readText(`/proc/${pid}/smaps`) ?? '';
  const ranges = [];
  let current = null;
  for (const line of text.split('\n')) {
    const header = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
    if (header) {
      current = { start: parseInt(header[1], 16), end: parseInt(header[2], 16) };
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss && current && Number(rss[1]) > 0) ranges.push(current);
  }
  return ranges;
}

function addPages(pid, frames) {
  let fd;
  try {
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return false;
  }
  try {
    const page = 4096;
    const chunk = Buffer.alloc(8 * 8192);
    for (const { start, end } of residentRanges(pid)) {
      for (let first = start / page; first < end / page; first += 8192) {
        const count = Math.min(8192, end / page - first);
        const read = readSync(fd, chunk, 0, count * 8, first * 8);
        for (let i = 0; i + 8 <= read; i += 8) {
          const entry = chunk.readBigUInt64LE(i);
          if (!(entry >> 63n)) continue; // not present
          const frame = entry & ((1n << 55n) - 1n);
          if (frame === 0n) return false; // frame numbers hidden from this user
          frames.add(frame);
        }
      }
    }
    return true;
  } finally {
    closeSync(fd);
  }
}

function enginePeers(tree) {
  const inside = new Set(tree);
  let count = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || inside.has(Number(name))) continue;
    if ((readText(`/proc/${name}/maps`) ?? '').includes('libQt6WebEngineCore')) count++;
  }
  return count;
}

// Whole-tree PSS, with a line per process.
export function footprint(root) {
  const tree = processTree(root);
  const processes = tree.map((pid) => ({ pid, kind: processKind(pid, root), pss: pssKiB(pid) }));
  const frames = new Set();
  const exact = tree.every((pid) => addPages(pid, frames));
  return {
    total: processes.reduce((sum, p) => sum + p.pss, 0),
    alone: exact ? frames.size * 4 : null,
    others: enginePeers(tree),
    processes,
  };
}

// CPU time of a process in ns, summed over its live threads (schedstat's first
// field; finer than the 10 ms ticks of /proc/PID/stat), with its voluntary and
// involuntary context switches as a count of wake-ups; also per thread, so that
// a span can be measured by the threads' own differences (a thread that ends
// takes its time out of the sum).
export function cpuOf(pid) {
  let ns = 0;
  let switches = 0;
  const threads = new Map();
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return { ns, switches, threads };
  }
  for (const task of tasks) {
    const schedstat = readText(`/proc/${pid}/task/${task}/schedstat`);
    const status = readText(`/proc/${pid}/task/${task}/status`);
    if (!schedstat || !status) continue;
    const thread = { ns: Number(schedstat.split(' ')[0]), switches: 0 };
    for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm))
      thread.switches += Number(m[1]);
    threads.set(task, thread);
    ns += thread.ns;
    switches += thread.switches;
  }
  return { ns, switches, threads };
}

export function cpuSnapshot(root) {
  const map = new Map();
  for (const pid of processTree(root)) map.set(pid, { kind: processKind(pid, root), ...cpuOf(pid) });
  return map;
}

// ---------------------------------------------------------------- launching

// Starts a program with a fresh config folder and the DevTools port. The
// returned start time is taken right before spawn(), on both the monotonic
// clock (for durations here) and the epoch clock (to compare with the page's
// performance.timeOrigin).
export async function launch(program, { env = {}, devtools = true } = {}) {
  const port = await freePort();
  const configDir = mkdtempSync(join(tmpdir(), 'kelvora-bench-'));
  const flags = engineFlags();
  const childEnv = {
    ...process.env,
    XDG_CONFIG_HOME: configDir,
    ...(devtools ? { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` } : {}),
    ...(flags ? { QTWEBENGINE_CHROMIUM_FLAGS: flags } : {}),
    ...env,
  };
  if (process.getuid?.() === 0) childEnv.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const startedAt = performance.now();
  const startedEpoch = performance.timeOrigin + startedAt;
  const child = spawn(program, [], { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on('exit', (code, signal) => done(code ?? signal)));
  let sessions = [];
  return {
    child,
    pid: child.pid,
    port,
    startedAt,
    startedEpoch,
    get stderr() {
      return stderr;
    },
    async targets() {
      return getJson(`http://127.0.0.1:${port}/json/list`);
    },
    // A DevTools session on the page whose URL starts with prefix; polls every
    // `interval` ms so that start-up figures are not coarsened by the wait.
    async page(prefix, { interval = 10, timeout = 30000 } = {}) {
      const deadline = performance.now() + timeout;
      for (;;) {
        let target;
        try {
          target = (await this.targets()).find((t) => t.type === 'page' && t.url.startsWith(prefix));
        } catch {
          // the port is not listening yet
        }
        if (target) {
          const session = await CdpSession.connect(target.webSocketDebuggerUrl);
          sessions.push(session);
          return session;
        }
        if (performance.now() > deadline)
          throw new Error(`no page ${prefix} within ${timeout} ms\n${stderr}`);
        await sleep(interval);
      }
    },
    async until(session, expression, { interval = 10, timeout = 30000, what = expression } = {}) {
      const deadline = performance.now() + timeout;
      for (;;) {
        try {
          if (await session.evaluate(expression)) return performance.now();
        } catch {
          // the page is still being created
        }
        if (performance.now() > deadline) throw new Error(`timed out waiting for ${what}\n${stderr}`);
        await sleep(interval);
      }
    },
    closeSessions() {
      for (const session of sessions) session.close();
      sessions = [];
    },
    async stop() {
      this.closeSessions();
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(configDir, { recursive: true, force: true });
    },
  };
}

// The widget page's own test of "today's BS date is on screen": the date line
// holds today's BS day, month name and year as the engine writes them.
export const WIDGET_SHOWS_TODAY = `(() => {
  const line = document.getElementById('nepali-date');
  const T = typeof TovrinDate === 'object' ? TovrinDate : window.TovrinDate;
  if (!line || !T) return false;
  const bs = T.toBS(new Date());
  if (!bs) return false;
  const text = line.textContent;
  return text.includes(T.nepaliDigits(bs.day) + ' ' + T.MONTHS[bs.month] + ' ' + T.nepaliDigits(bs.year));
})()`;
