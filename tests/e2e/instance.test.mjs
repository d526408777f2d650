// One program per session: a second start (the menu entry while the login
// item's program runs) hands over to the running one and ends, and a socket
// left by a killed program does not stand in the way of the next start.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { sleep, startApp, waitFor, x } from './harness.mjs';
import { startTrayHost } from './tray_host.mjs';

let host;
before(async () => {
  host = await startTrayHost();
});
after(() => host?.stop());

// A start of the program with the same preferences folder; it must end by itself.
async function startAgain(app) {
  const second = await startApp({ configDir: app.configDir, waitForPages: false });
  const code = await Promise.race([second.exitCode, sleep(10000).then(() => 'still running')]);
  await second.stop();
  return { code, stdout: second.stdout, stderr: second.stderr };
}

async function trayItems() {
  return (await host.request('items')).length;
}

test('a second start shows the hidden widget, or opens the calendar when the widget is shown, and ends', async () => {
  const app = await startApp();
  try {
    await host.itemOf(app.pid);
    const widget = await app.windowId('main');

    // Shown widget: the calendar opens.
    assert.equal(await app.isViewable('calendar'), false);
    assert.deepEqual(await startAgain(app), { code: 0, stdout: '', stderr: '' });
    await waitFor(() => app.isViewable('calendar'), { what: 'the calendar opened by the second start' });
    await x('wmctrl', '-i', '-c', await app.windowId('calendar'));

    // Hidden widget: it comes back, in front, where it was.
    const place = await x('xdotool', 'getwindowgeometry', widget);
    await x('wmctrl', '-i', '-c', widget);
    await waitFor(async () => !(await app.isViewable('main')), { what: 'the widget hidden' });
    assert.equal((await startAgain(app)).code, 0);
    await waitFor(() => app.isViewable('main'), { what: 'the widget shown by the second start' });
    await waitFor(async () => (await x('xdotool', 'getactivewindow')).trim() === widget, {
      what: 'the widget in front',
    });
    assert.equal(await x('xdotool', 'getwindowgeometry', widget), place);

    // Still one program: one tray icon, one widget window, the first process alive.
    assert.equal(await trayItems(), 1);
    const widgets = (await x('xdotool', 'search', '--all', '--onlyvisible', '--name', '^Kelvora$'))
      .trim()
      .split('\n');
    assert.deepEqual(widgets, [widget]);
    assert.equal(app.exited, false);
  } finally {
    await app.stop();
  }
});

test('after the program was killed, the next start runs in full and later starts reach it', async () => {
  const first = await startApp();
  const configDir = first.configDir;
  first.ownsConfig = false;
  first.child.kill('SIGKILL');
  await first.exitCode;

  const next = await startApp({ configDir });
  next.ownsConfig = true;
  try {
    assert.equal(next.exited, false);
    await host.itemOf(next.pid);
    assert.equal((await startAgain(next)).code, 0);
    await waitFor(() => next.isViewable('calendar'), { what: 'the calendar opened through the new program' });
  } finally {
    await next.stop();
  }
});
