// Display servers the test desktop (one Xvfb screen) cannot stand in for,
// started by the tests themselves: Xorg with the dummy driver split into two
// monitors, and weston (headless) with Xwayland. Each start answers either a
// running server or { skip: reason } when this machine cannot run it.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { waitFor } from './harness.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const OPENBOX_RC = join(here, '../../scripts/openbox-rc.xml');

function which(name) {
  return (process.env.PATH ?? '/usr/bin:/bin')
    .split(':')
    .map((d) => join(d, name))
    .find((p) => existsSync(p));
}

function freeDisplay(from) {
  let n = from;
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n += 1;
  return n;
}

// Runs an X11 tool against `display`.
export function onDisplay(display) {
  return async (command, ...args) => {
    const { stdout } = await run(command, args, {
      encoding: 'utf8',
      env: { ...process.env, DISPLAY: display },
    });
    return stdout;
  };
}

function stopper(children, cleanup) {
  return async () => {
    for (const child of children.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      const exited = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    cleanup?.();
  };
}

// The dummy driver's modes end at 1600 × 900 per output; the screen is made
// wider and split with RandR 1.5 monitors, which is what desktops report for
// several monitors.
const XORG_CONF = `Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
EndSection
`;

// monitors: [{ name, x, y, width, height }], the first one primary.
export async function startTwoMonitorDesktop(monitors) {
  const xorg = which('Xorg');
  const driver = ['/usr/lib/xorg/modules/drivers/dummy_drv.so'].find(existsSync);
  if (!xorg || !driver || !which('xrandr') || !which('openbox')) {
    return { skip: 'needs Xorg with the dummy driver, xrandr and openbox (scripts/deps.sh installs them)' };
  }
  // Xorg takes a configuration file by absolute path only from root.
  if (process.getuid?.() !== 0)
    return { skip: 'Xorg with a configuration of its own runs only as root here' };

  const folder = mkdtempSync(join(tmpdir(), 'kelvora-xorg-'));
  writeFileSync(join(folder, 'xorg.conf'), XORG_CONF);
  const n = freeDisplay(120);
  const display = `:${n}`;
  const children = [];
  const stop = stopper(children, () => rmSync(folder, { recursive: true, force: true }));
  const server = spawn(
    xorg,
    [
      display,
      '-config',
      join(folder, 'xorg.conf'),
      '-noreset',
      '-nolisten',
      'tcp',
      '-logfile',
      join(folder, 'xorg.log'),
      '-novtswitch',
      '-sharevts',
    ],
    { stdio: 'ignore' },
  );
  children.push(server);
  const x = onDisplay(display);
  try {
    await waitFor(
      () =>
        x('xdpyinfo').then(
          () => true,
          () => server.exitCode !== null && 'exited',
        ),
      { what: 'Xorg', timeout: 20000 },
    ).then((state) => {
      if (state === 'exited') throw new Error('Xorg exited');
    });
  } catch (error) {
    const log = existsSync(join(folder, 'xorg.log')) ? readFileSync(join(folder, 'xorg.log'), 'utf8') : '';
    await stop();
    return {
      skip: `Xorg with the dummy driver did not start here (${error.message}): ${log
        .split('\n')
        .filter((l) => /\(EE\)/.test(l))
        .join(' ')}`,
    };
  }
  const right = Math.max(...monitors.map((m) => m.x + m.width));
  const bottom = Math.max(...monitors.map((m) => m.y + m.height));
  const [output] = (await x('xrandr'))
    .split('\n')
    .filter((l) => / connected/.test(l))
    .map((l) => l.split(' ')[0]);
  // The output's own mode matters little (the monitors below are what
  // programs see), but it should match the first monitor where it can.
  await x(
    'xrandr',
    '--output',
    output,
    '--mode',
    `${monitors[0].width}x${monitors[0].height}`,
    '--pos',
    '0x0',
  ).catch(() => {});
  await x('xrandr', '--fb', `${right}x${bottom}`);
  for (const [i, m] of monitors.entries()) {
    // 96 dpi, so that Qt derives no scale of its own.
    const mm = (px) => Math.round((px * 25.4) / 96);
    await x(
      'xrandr',
      '--setmonitor',
      m.name,
      `${m.width}/${mm(m.width)}x${m.height}/${mm(m.height)}+${m.x}+${m.y}`,
      i === 0 ? output : 'none',
    );
  }
  const listed = await x('xrandr', '--listmonitors');
  if (!monitors.every((m) => listed.includes(` ${m.name} `) || listed.includes(`*${m.name} `))) {
    await stop();
    return { skip: `xrandr --setmonitor did not take: ${listed}` };
  }
  const wm = spawn('openbox', ['--config-file', OPENBOX_RC], {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: display },
  });
  children.push(wm);
  await waitFor(
    async () => /window id/.test(await x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').catch(() => '')),
    { what: 'openbox', timeout: 30000 },
  );
  return { display, x, stop };
}

// weston on its headless back end with Xwayland; WAYLAND_DISPLAY names its
// socket in `runtimeDir`, DISPLAY its Xwayland server (started on first use).
export async function startWeston({ width = 1600, height = 900 } = {}) {
  if (!which('weston') || !which('Xwayland')) {
    return { skip: 'needs weston and Xwayland (scripts/deps.sh installs them)' };
  }
  const runtimeDir = mkdtempSync(join(tmpdir(), 'kelvora-weston-'));
  const socket = 'wayland-kelvora';
  const log = join(runtimeDir, 'weston.log');
  const children = [];
  const stop = stopper(children, () => rmSync(runtimeDir, { recursive: true, force: true }));
  const env = { ...process.env, XDG_RUNTIME_DIR: runtimeDir };
  delete env.WAYLAND_DISPLAY;
  delete env.DISPLAY;
  const weston = spawn(
    'weston',
    [
      '--backend=headless-backend.so',
      '--xwayland',
      `--socket=${socket}`,
      `--width=${width}`,
      `--height=${height}`,
      '--idle-time=0',
      `--log=${log}`,
    ],
    { stdio: 'ignore', env },
  );
  children.push(weston);
  let display;
  try {
    display = await waitFor(
      () => {
        if (weston.exitCode !== null) throw new Error('weston exited');
        const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
        return /xserver listening on display (:\d+)/.exec(text)?.[1];
      },
      { what: 'weston with Xwayland', timeout: 30000 },
    );
  } catch (error) {
    const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
    await stop();
    return { skip: `weston did not start here (${error.message}): ${text.slice(-400)}` };
  }
  return { runtimeDir, socket, display, x: onDisplay(display), stop };
}
