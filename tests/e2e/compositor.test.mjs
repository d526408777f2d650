// The widget on an X11 desktop without a compositing manager and with one
// (xcompmgr) started and stopped while the program runs. The suite brings its
// own display, so that it alone decides whether a compositor runs there.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { startApp, waitFor, x } from './harness.mjs';
import { decodePng } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const OPENBOX_RC = join(here, '..', '..', 'scripts', 'openbox-rc.xml');

let display;
const children = [];
let app;
let widget;

function launch(command, args) {
  const child = spawn(command, args, { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  child.exited = new Promise((done) => child.on('exit', done));
  children.push(child);
  return child;
}

async function stop(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  await child.exited;
}

const onDisplay = (command, ...args) =>
  promisify(execFile)(command, args, {
    env: { ...process.env, DISPLAY: display },
    encoding: 'buffer',
    maxBuffer: 64 << 20,
  }).then((r) => r.stdout);

async function windowGeometry() {
  const id = (
    await onDisplay(
      'xdotool',
      'search',
      '--all',
      '--onlyvisible',
      '--pid',
      String(app.pid),
      '--name',
      '^Kelvora$',
    )
  )
    .toString()
    .trim()
    .split('\n')[0];
  const out = (await onDisplay('xdotool', 'getwindowgeometry', '--shell', id)).toString();
  const g = Object.fromEntries(
    out
      .trim()
      .split('\n')
      .map((line) => line.split('=')),
  );
  return { id, x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
}

// What the screen shows where the widget is (the whole root window, cut in
// here: transparent pixels show as the X server or the compositor draws them).
async function onScreen() {
  const g = await windowGeometry();
  const png = await onDisplay('import', '-window', 'root', 'png24:-');
  const screen = decodePng(png);
  const rgba = Buffer.alloc(g.width * g.height * 4);
  for (let row = 0; row < g.height; row++) {
    const from = ((g.y + row) * screen.width + g.x) * 4;
    screen.rgba.copy(rgba, row * g.width * 4, from, from + g.width * 4);
  }
  return { png, image: { width: g.width, height: g.height, rgba } };
}

// KELVORA_KEEP_CAPTURES=dir keeps what the screen showed, to look at.
function keep(name, png) {
  const dir = process.env.KELVORA_KEEP_CAPTURES;
  if (dir) writeFileSync(join(dir, `widget-${name}.png`), png);
}

const opaqueWindow = () => widget.evaluate('document.body.classList.contains("opaque-window")');

before(async () => {
  let number = 140;
  while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) number++;
  display = `:${number}`;
  // -noreset: the server would reset when the probe below disconnects, and a
  // window manager connecting meanwhile fails to open the display.
  launch('Xvfb', [display, '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset']);
  await waitFor(
    () =>
      onDisplay('xdpyinfo').then(
        () => true,
        () => false,
      ),
    { what: 'the X server' },
  );
  launch('openbox', ['--config-file', OPENBOX_RC]);
  await waitFor(
    () =>
      onDisplay('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').then(
        (out) => out.toString().includes('window id'),
        () => false,
      ),
    { what: 'the window manager' },
  );
  app = await startApp({ env: { DISPLAY: display } });
  widget = await app.page('main');
  await waitFor(() => widget.evaluate('document.fonts.ready.then(() => true)'), { what: 'the widget fonts' });
});

after(async () => {
  await app?.stop();
  for (const child of children.reverse()) await stop(child);
});

const pixel = (image, px, py) => [
  ...image.rgba.subarray((py * image.width + px) * 4, (py * image.width + px) * 4 + 4),
];
const corners = (image) =>
  [
    [0, 0],
    [image.width - 1, 0],
    [0, image.height - 1],
    [image.width - 1, image.height - 1],
  ].map(([px, py]) => pixel(image, px, py).slice(0, 3));
const isBlack = (rgb) => rgb.every((channel) => channel < 40);
const isLight = (rgb) => rgb.every((channel) => channel > 200);

test('without a compositor the widget fills its window, square and opaque, and follows xcompmgr coming and going', async () => {
  // No compositor: the card reaches every edge and corner; nothing shows black.
  await waitFor(opaqueWindow, { what: 'the opaque look' });
  let { png, image } = await onScreen();
  keep('no-compositor', png);
  for (const corner of corners(image)) assert.ok(!isBlack(corner), `a corner shows ${corner}`);
  assert.ok(
    isLight(pixel(image, Math.floor(image.width / 2), 2).slice(0, 3)),
    'the light card reaches the top edge',
  );

  // A compositor starts: the desktop shows through the margin and round corners.
  const compositor = launch('xcompmgr', []);
  await waitFor(async () => !(await opaqueWindow()), { what: 'the translucent look' });
  const desktop = await waitFor(
    async () => {
      ({ png, image } = await onScreen());
      const seen = corners(image);
      // xcompmgr paints the bare desktop grey.
      return (
        seen.every(
          (rgb) =>
            rgb.every((channel) => Math.abs(channel - seen[0][0]) <= 2) && !isBlack(rgb) && !isLight(rgb),
        ) && seen[0]
      );
    },
    { what: 'the desktop through the corners' },
  );
  keep('compositor', png);
  assert.ok(
    isLight(pixel(image, Math.floor(image.width / 2), Math.floor(image.height / 2)).slice(0, 3)),
    'the card is drawn',
  );

  // It stops: square and opaque again.
  await stop(compositor);
  await waitFor(opaqueWindow, { what: 'the opaque look again' });
  await waitFor(
    async () => {
      ({ image } = await onScreen());
      return corners(image).every((rgb) => !isBlack(rgb) && rgb.join() !== desktop.join());
    },
    { what: 'the card in the corners again' },
  );
});
