// Starts the real program on the test desktop (DISPLAY, a window manager and
// a session bus are set up by scripts/test.sh) with a temporary config folder
// and the web engine's DevTools port, and drives its pages over DevTools.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { CdpSession, getJson } from './cdp.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));

export const APP_ID = 'io.github.kelvora.Kelvora';
export const PAGES = { main: 'index.html', calendar: 'calendar.html', settings: 'settings.html' };
export const TITLES = {
  main: 'Kelvora',
  calendar: 'Kelvora - Calendar',
  settings: 'Kelvora - Settings & Information',
};
// The windows whose pages load on demand, and the command that opens each.
const OPENED_ON_DEMAND = { calendar: 'show_calendar_window', settings: 'show_settings_window' };
// How long a hidden calendar or settings window keeps its page (ms); a test
// that wants it released sooner passes releaseHiddenPagesMs.
export const RELEASE_VARIABLE = 'KELVORA_RELEASE_HIDDEN_PAGES_MS';
const RELEASE_HIDDEN_PAGES_MS = 10 * 60 * 1000;
// The multi-threaded variant: the web engine's threads read the clock too.
const FAKETIME_LIBRARY = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';

// The preferences record the program starts with and falls back to.
export const DEFAULT_SETTINGS = Object.freeze({
  autostart: false,
  alwaysOnTop: true,
  autoSnap: true,
  closeToTray: true,
  widgetSizePreset: 'standard',
  widgetWidth: 254,
  widgetHeight: 70,
  widgetTheme: 'glass',
  showResizeGrip: true,
  showTithiPill: true,
  showEnglishDate: true,
  showWeekday: true,
  highlightHolidays: true,
  showGridTithi: true,
  showHighlightsRibbon: true,
  language: 'ne',
  colorScheme: 'system',
  textScale: 1,
  trayShowsDate: true,
  todayIn: 'local',
  remindHolidayEve: false,
  holidayEveTime: '18:00',
});

export function programPath() {
  const fromEnv = process.env.KELVORA_PROGRAM;
  if (fromEnv) return fromEnv;
  const candidate = resolve(here, '../../build/kelvora');
  if (existsSync(candidate)) return candidate;
  throw new Error('set KELVORA_PROGRAM to the built kelvora executable');
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export async function waitFor(check, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

export async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
    server.on('error', fail);
  });
}

export async function x(command, ...args) {
  const { stdout } = await run(command, args, { encoding: 'utf8' });
  return stdout;
}

// A window's outer place and size from what xwininfo prints about it.
export function windowGeometry(info) {
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

class App {
  constructor(child, port, configDir, ownsConfig) {
    this.child = child;
    this.port = port;
    this.configDir = configDir;
    this.appDir = join(configDir, APP_ID);
    this.ownsConfig = ownsConfig;
    this.sessions = new Map();
    this.stdout = '';
    this.stderr = '';
    child.stdout.on('data', (chunk) => (this.stdout += chunk));
    child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exitCode = new Promise((done) => child.on('exit', (code, signal) => done(code ?? signal)));
    this.exited = false;
    this.exitCode.then(() => (this.exited = true));
  }

  get pid() {
    return this.child.pid;
  }

  async targets() {
    return getJson(`http://127.0.0.1:${this.port}/json/list`);
  }

  // The DevTools target of a window's page, if it is loaded.
  async target(label) {
    const file = PAGES[label] ?? label;
    return (await this.targets()).find((t) => t.type === 'page' && t.url.startsWith(`kelvora://app/${file}`));
  }

  // The DevTools session of a window's page ("main", "calendar", "settings").
  // The calendar and settings pages load only when their window is shown: a
  // page not loaded yet is loaded by opening its window.
  async page(label) {
    const existing = this.sessions.get(label);
    if (existing && !existing.closed) return existing;
    if (label in OPENED_ON_DEMAND && !(await this.target(label))) {
      const opened = await this.invoke('main', OPENED_ON_DEMAND[label]);
      if (!opened.ok) throw new Error(`${OPENED_ON_DEMAND[label]} failed: ${opened.error}`);
    }
    const target = await waitFor(() => this.target(label), { what: `the ${label} page target` });
    const session = await CdpSession.connect(target.webSocketDebuggerUrl);
    session.on('close', () => (session.closed = true));
    session.console = [];
    session.on('Runtime.consoleAPICalled', (event) => {
      session.console.push(event.args.map((arg) => arg.value ?? arg.description ?? '').join(' '));
    });
    await session.send('Runtime.enable');
    // A page loaded on demand may still show the window's first, empty document.
    const file = PAGES[label] ?? label;
    const loaded = `location.href.startsWith(${JSON.stringify(`kelvora://app/${file}`)}) && document.readyState === "complete"`;
    await waitFor(() => session.evaluate(loaded), { what: `${label} loaded` });
    this.sessions.set(label, session);
    return session;
  }

  // Calls a host command from a page; resolves { ok, value } or { ok:false, error }.
  async invoke(label, command, args) {
    const page = await this.page(label);
    return page.evaluate(`kelvora.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }))`);
  }

  // X11 window id of a window of this process, by its title.
  // Hidden windows that were never shown have no X window yet.
  async windowId(label, { visibleOnly = false, timeout = 15000 } = {}) {
    const title = TITLES[label] ?? label;
    const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
    const args = ['search', '--all'];
    if (visibleOnly) args.push('--onlyvisible');
    args.push('--pid', String(this.pid), '--name', pattern);
    const out = await waitFor(
      async () => {
        try {
          return (await x('xdotool', ...args)).trim();
        } catch {
          return '';
        }
      },
      { what: `X window of ${label}`, timeout },
    );
    return out.split('\n')[0];
  }

  async isViewable(label) {
    let id;
    try {
      id = await this.windowId(label, { timeout: 500 });
    } catch {
      return false;
    }
    const info = await x('xwininfo', '-id', id);
    return /Map State: IsViewable/.test(info);
  }

  // Outer geometry as the window manager sees it (physical pixels).
  async geometry(label) {
    const page = await this.page(label);
    return page.evaluate('({ x: screenX, y: screenY, width: outerWidth, height: outerHeight })');
  }

  readFile(name) {
    const path = join(this.appDir, name);
    return existsSync(path) ? readFileSync(path, 'utf8') : null;
  }

  async stop() {
    for (const session of this.sessions.values()) session.close();
    this.sessions.clear();
    if (!this.exited) {
      this.child.kill('SIGTERM');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await this.exitCode;
      clearTimeout(timer);
    }
    if (this.ownsConfig) rmSync(this.configDir, { recursive: true, force: true });
  }
}

// The environment that starts the program's clock at `epochMs` (libfaketime,
// counting on from there). noCache makes the library read the offset on every
// call instead of caching it.
export function fakeClockEnv(epochMs, { noCache = false } = {}) {
  const offset = Math.round((epochMs - Date.now()) / 1000);
  return {
    LD_PRELOAD: FAKETIME_LIBRARY,
    FAKETIME: `${offset >= 0 ? '+' : ''}${offset}`,
    ...(noCache ? { FAKETIME_NO_CACHE: '1' } : {}),
  };
}

// A real pointer click in the middle of the element `selector` finds on `page`,
// scrolled into view first.
export async function clickElement(page, selector) {
  const box = await page.evaluate(`(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    element.scrollIntoView({ block: 'center' });
    const r = element.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
}

// options: configDir (kept when given), env, tz, clock (epoch ms the program's
// clock starts at), args (the program's arguments), waitForPages (default
// true: the widget's page; the others load when their window is opened),
// releaseHiddenPagesMs (how long a hidden window keeps its page).
export async function startApp(options = {}) {
  const port = await freePort();
  const ownsConfig = !options.configDir;
  const configDir = options.configDir ?? mkdtempSync(join(tmpdir(), 'kelvora-e2e-'));
  const env = {
    ...process.env,
    XDG_CONFIG_HOME: configDir,
    // The trace of failures, beside the preferences of this run.
    XDG_STATE_HOME: join(configDir, 'state'),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    [RELEASE_VARIABLE]: String(options.releaseHiddenPagesMs ?? RELEASE_HIDDEN_PAGES_MS),
    ...(options.tz ? { TZ: options.tz } : {}),
    ...options.env,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  if (options.clock !== undefined) Object.assign(env, fakeClockEnv(options.clock, { noCache: true }));
  const child = spawn(options.program ?? programPath(), options.args ?? [], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const app = new App(child, port, configDir, ownsConfig);
  if (options.waitForPages !== false) await widgetPageReady(app);
  return app;
}

// Waits until the widget's page has its bridge; stops the program if it never does.
export async function widgetPageReady(app) {
  try {
    const main = await app.page('main');
    await waitFor(() => main.evaluate('typeof kelvora === "object"'), { what: 'the bridge' });
  } catch (error) {
    await app.stop();
    throw new Error(`${error.message}\nprogram stderr:\n${app.stderr}`);
  }
}
