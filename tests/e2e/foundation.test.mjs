// The program as a whole: its window set, the served page set and its
// policy, the bridge's argument checks, close requests, links and exit.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, sleep, startApp, waitFor, x } from './harness.mjs';
import { fakeOpener } from './opener.mjs';
import { startTrayHost } from './tray_host.mjs';

const SERVED = {
  'index.html': 'text/html',
  'main.js': 'text/javascript',
  'styles.css': 'text/css',
  'calendar.html': 'text/html',
  'calendar.js': 'text/javascript',
  'settings.html': 'text/html',
  'settings.js': 'text/javascript',
  'settings.css': 'text/css',
  'about.html': 'text/html',
  'tovrin-date.js': 'text/javascript',
  'common.js': 'text/javascript',
  'fonts/NotoSansDevanagariUI-Regular.ttf': 'font/ttf',
  'fonts/NotoSansDevanagariUI-SemiBold.ttf': 'font/ttf',
  'fonts/OFL.txt': 'text/plain',
  'assets/app-logo.png': 'image/png',
  'assets/developer.jpg': 'image/jpeg',
};

// The engine announces its DevTools port, which only the tests switch on.
const withoutDevToolsNotice = (text) => text.replace(/^\s*DevTools listening on \S+\s*$/m, '').trim();

async function closeWindow(app, label) {
  await x('wmctrl', '-i', '-c', await app.windowId(label));
}

describe('a running program', () => {
  let app;
  let opener;
  before(async () => {
    opener = fakeOpener();
    app = await startApp({ env: opener.env });
  });
  after(() => app?.stop());

  test('a normal run leaves no trace of failures; a page error is kept in it, one line', async () => {
    const { existsSync } = await import('node:fs');
    const trace = join(app.configDir, 'state', APP_ID, 'kelvora.log');
    await sleep(500);
    assert.equal(
      existsSync(trace) ? readFileSync(trace, 'utf8') : '',
      '',
      'nothing written by a normal start',
    );
    const calendar = await app.page('calendar');
    await calendar.evaluate(`console.error('Failed to load settings:', 'disk on fire\\nnext')`);
    await calendar.evaluate('kelvora.window.hide()');
    await waitFor(() => existsSync(trace), { what: 'the trace of failures' });
    assert.match(
      readFileSync(trace, 'utf8'),
      /^\S+Z error page: calendar\.html:\d+ Failed to load settings: disk on fire next\n$/,
    );
    assert.equal(app.stderr.includes('disk on fire'), false, 'the terminal stays quiet');
  });

  test('creates the widget shown and the calendar and settings windows hidden', async () => {
    const main = await app.page('main');
    assert.deepEqual(await main.evaluate('[innerWidth, innerHeight]'), [254, 70]);
    assert.equal(await app.isViewable('main'), true);
    // The calendar was opened and closed by the test before.
    for (const label of ['calendar', 'settings']) {
      await waitFor(async () => !(await app.isViewable(label)), { what: `${label} hidden` });
    }
    assert.equal(await app.target('settings'), undefined, 'the settings page is not loaded yet');
  });

  test("a hidden window's page starts loading when the window is asked for, after the widget's page", async () => {
    const loadedAt = `performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd`;
    const main = await app.page('main');
    const widgetLoaded = await main.evaluate(loadedAt);
    const askedAt = await main.evaluate('performance.timeOrigin + performance.now()');
    assert.deepEqual(await app.invoke('main', 'show_settings_window'), { ok: true, value: null });
    const settings = await app.page('settings');
    const started = await settings.evaluate('performance.timeOrigin');
    assert.ok(
      started >= askedAt - 1,
      `settings began ${Math.round(askedAt - started)} ms before it was asked for`,
    );
    assert.ok(started >= widgetLoaded - 1);
    assert.equal(await settings.evaluate('document.readyState'), 'complete');
    await waitFor(() => app.isViewable('settings'), { what: 'settings shown' });
    await settings.evaluate('kelvora.window.hide()');
    await waitFor(async () => !(await app.isViewable('settings')), { what: 'settings hidden' });
  });

  test('the widget is frameless, above other windows and off the taskbar', async () => {
    const id = await app.windowId('main');
    const props = await x('xprop', '-id', id, '_NET_WM_STATE', '_MOTIF_WM_HINTS');
    assert.match(props, /_NET_WM_STATE_ABOVE/);
    assert.match(props, /_NET_WM_STATE_SKIP_TASKBAR/);
    // Motif hints: flags, functions, decorations — no decorations.
    const hints = /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/
      .exec(props)[1]
      .split(',')
      .map((v) => Number(v.trim()));
    assert.equal(hints[2], 0);
  });

  test('shown secondary windows have their definition sizes, and closing one only hides it', async () => {
    for (const [label, size] of [
      ['calendar', [680, 740]],
      ['settings', [880, 640]],
    ]) {
      const command = label === 'calendar' ? 'show_calendar_window' : 'show_settings_window';
      assert.deepEqual(await app.invoke('main', command), { ok: true, value: null });
      await waitFor(() => app.isViewable(label), { what: `${label} shown` });
      const page = await app.page(label);
      assert.deepEqual(await page.evaluate('[innerWidth, innerHeight]'), size);
      await page.evaluate('window.__keptState = 42');
      await closeWindow(app, label);
      await waitFor(async () => !(await app.isViewable(label)), { what: `${label} hidden` });
      await app.invoke('main', command);
      await waitFor(() => app.isViewable(label), { what: `${label} shown again` });
      assert.equal(await page.evaluate('window.__keptState'), 42, 'same page, not reloaded');
      await closeWindow(app, label);
    }
  });

  test("serves the page set's files with their content types and nothing else", async () => {
    const main = await app.page('main');
    // The engine of Qt 6.4 offers no fetch() on custom schemes; XHR it is.
    const get = (path) => `new Promise((done) => {
      const request = new XMLHttpRequest();
      request.open('GET', ${JSON.stringify('/')} + ${JSON.stringify(path)});
      request.responseType = 'arraybuffer';
      request.onload = () => done([request.status, request.getResponseHeader('content-type'), request.response.byteLength]);
      request.onerror = () => done('failed');
      request.send();
    })`;
    const results = [];
    for (const path of Object.keys(SERVED)) results.push([path, ...(await main.evaluate(get(path)))]);
    for (const [path, status, type, length] of results) {
      assert.equal(status, 200, path);
      assert.equal(type.split(';')[0], SERVED[path], path);
      assert.ok(length > 0, path);
    }
    assert.equal(await main.evaluate(get('secret.txt')), 'failed');
    assert.equal(await main.evaluate(get('engine/tovrin-date.template.js')), 'failed');
    // The almanac is inside tovrin-date.js; its data set is not served on its own.
    assert.equal(await main.evaluate(get('nepal-calendar-data.json')), 'failed');
  });

  test('every page carries the content security policy, which refuses injected inline script', async () => {
    for (const label of ['main', 'calendar', 'settings']) {
      const page = await app.page(label);
      const policy = await page.evaluate(
        `document.head.firstElementChild.getAttribute('http-equiv') + '|' + document.head.firstElementChild.content`,
      );
      assert.match(
        policy,
        /^Content-Security-Policy\|default-src 'self'; script-src 'self' 'sha256-[^']+'; style-src 'self'; font-src 'self'; img-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'$/,
      );
      const ran = await page.evaluate(`new Promise((done) => {
        let violated = false;
        document.addEventListener('securitypolicyviolation', () => (violated = true), { once: true });
        const script = document.createElement('script');
        script.textContent = 'window.__inlineRan = true';
        document.body.append(script);
        setTimeout(() => done({ ran: window.__inlineRan === true, violated }), 100);
      })`);
      assert.deepEqual(ran, { ran: false, violated: true }, label);
    }
  });

  test('the bridge rejects unknown commands, missing keys and bad numbers with texts that name them', async () => {
    const cases = [
      ['set_widgetsize', {}, /set_widgetsize/],
      ['save_app_settings', {}, /save_app_settings.*settings|settings.*save_app_settings/],
      [
        'set_widget_size',
        { width: 254.5, height: 70 },
        /width.*set_widget_size.*254\.5|set_widget_size.*width/,
      ],
      ['set_widget_size', { width: 254 }, /height/],
      ['set_autostart', { enable: 'yes' }, /enable/],
    ];
    for (const [command, args, pattern] of cases) {
      const result = await app.invoke('main', command, args);
      assert.equal(result.ok, false, command);
      assert.match(result.error, pattern);
    }
    assert.equal(app.readFile('app-settings.json'), null, 'a rejected call changes nothing');
  });

  test("links: only a trusted click on a target _blank link to the maker's home page reaches the default browser", async () => {
    const portfolio = process.env.KELVORA_PORTFOLIO_URL || 'https://kelvora.github.io/';
    const main = await app.page('main');
    // One link per address, laid over the widget so that a real click lands on it.
    const place = (href) =>
      main.evaluate(`(() => {
      const link = document.createElement('a');
      link.id = 'test-link';
      link.href = ${JSON.stringify(href)};
      link.target = '_blank';
      link.textContent = 'x';
      link.style = 'position: fixed; inset: 0; z-index: 99; background: white';
      document.body.append(link);
      return link.href;
    })()`);
    const realClick = async () => {
      for (const type of ['mousePressed', 'mouseReleased']) {
        await main.send('Input.dispatchMouseEvent', { type, x: 20, y: 20, button: 'left', clickCount: 1 });
      }
    };
    // A script's click and the user's, on links to anywhere but the home page.
    for (const href of ['file:///etc/passwd', 'https://example.org/kelvora-link']) {
      await place(href);
      await main.send('Runtime.evaluate', { expression: `document.getElementById('test-link').click()` });
      await realClick();
      await main.evaluate(`document.getElementById('test-link').remove()`);
    }
    const refused = await main.evaluate(
      `kelvora.openUrl('file:///etc/passwd').then(() => 'opened', (e) => String(e))`,
    );
    assert.match(refused, /not allowed/);
    // The user's click on the home page opens it, and only it.
    await place(portfolio);
    await realClick();
    await main.evaluate(`document.getElementById('test-link').remove()`);
    await waitFor(() => opener.opened().length > 0, { what: 'the opener' });
    await sleep(300);
    assert.deepEqual(opener.opened(), [portfolio]);
    assert.equal(await main.evaluate('location.href'), 'kelvora://app/index.html');
  });

  test('a window cannot be navigated away from the program', async () => {
    const calendar = await app.page('calendar');
    await calendar.evaluate(`location.href = 'https://example.org/elsewhere'`);
    await sleep(500);
    assert.match(await calendar.evaluate('location.href'), /^kelvora:\/\/app\/calendar\.html/);
  });

  test('a burst of sizes ends at the last one, every call answered, a broken one refused on its own', async () => {
    const main = await app.page('main');
    const outcome = await main.evaluate(`(async () => {
      const sizes = [];
      for (let i = 0; i < 40; i++) sizes.push({ width: 260 + i * 4, height: 72 + i });
      const calls = sizes.map((size) => kelvora.invoke('set_widget_size', size).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })));
      // Sent after the sizes, while they may still wait their turn.
      const broken = await Promise.all([
        kelvora.invoke('set_widget_size', { width: 300.5, height: 80 }).then(() => 'accepted', String),
        ...calls,
      ]);
      return { broken: broken[0], answers: broken.slice(1), size: [innerWidth, innerHeight] };
    })()`);
    assert.match(outcome.broken, /invalid args `width` for command `set_widget_size`.*300\.5/);
    assert.deepEqual(outcome.answers, Array(40).fill({ ok: true, value: null }));
    const stored = JSON.parse(app.readFile('app-settings.json'));
    assert.deepEqual(
      [stored.widgetWidth, stored.widgetHeight, stored.widgetSizePreset],
      [416, 111, 'custom'],
    );
    await waitFor(
      async () => {
        const [width, height] = await main.evaluate('[innerWidth, innerHeight]');
        return width === 416 && height === 111;
      },
      { what: 'the window at the last size' },
    );
    assert.deepEqual(await app.invoke('main', 'set_widget_size', { width: 254, height: 70 }), {
      ok: true,
      value: null,
    });
  });

  test('writes nothing to standard output or error', () => {
    assert.equal(app.stdout, '');
    assert.equal(withoutDevToolsNotice(app.stderr), '');
  });
});

test('exit_app ends the program with status 0 even with windows shown', async () => {
  const app = await startApp();
  try {
    await app.invoke('main', 'show_calendar_window');
    const main = await app.page('main');
    main.evaluate(`kelvora.invoke('exit_app')`).catch(() => {});
    assert.equal(await app.exitCode, 0);
    assert.equal(withoutDevToolsNotice(app.stderr), '');
  } finally {
    await app.stop();
  }
});

// Both need a notification area to come back from (without one, closing the
// widget ends the program: no-tray.test.mjs).
test('closing the widget hides it while closeToTray is on', async () => {
  const host = await startTrayHost();
  const app = await startApp();
  try {
    await host.itemOf(app.pid);
    await closeWindow(app, 'main');
    await waitFor(async () => !(await app.isViewable('main')), { what: 'widget hidden' });
    assert.ok(
      (await app.targets()).some((t) => t.url.startsWith('kelvora://app/index.html')),
      'page alive',
    );
    assert.equal(app.exited, false);
  } finally {
    await app.stop();
    await host.stop();
  }
});

test('a closeToTray saved off a moment ago makes the next close destroy the widget', async () => {
  const host = await startTrayHost();
  const app = await startApp();
  try {
    await host.itemOf(app.pid);
    // The calendar's page asks once the widget is gone; it loads with its window.
    await app.page('calendar');
    const settings = (await app.invoke('settings', 'get_app_settings')).value;
    const saved = await app.invoke('settings', 'save_app_settings', {
      settings: { ...settings, closeToTray: false },
    });
    assert.equal(saved.ok, true, saved.error);
    await closeWindow(app, 'main');
    await waitFor(
      async () => !(await app.targets()).some((t) => t.url.startsWith('kelvora://app/index.html')),
      { what: 'widget page gone' },
    );
    await sleep(300);
    assert.equal(app.exited, false, 'the program lives on');
    const result = await app.invoke('calendar', 'restore_widget_position');
    assert.deepEqual(result, { ok: false, error: 'Main widget window not found' });
  } finally {
    await app.stop();
    await host.stop();
  }
});

test('a start-up failure exits with status 101 and one diagnostic line', async () => {
  // No display can be opened: the shell cannot create its windows.
  const { spawnSync } = await import('node:child_process');
  const { programPath } = await import('./harness.mjs');
  const result = spawnSync(programPath(), [], {
    env: { ...process.env, DISPLAY: ':9999', WAYLAND_DISPLAY: '', QT_QPA_PLATFORM: 'xcb' },
    encoding: 'utf8',
    timeout: 30000,
  });
  assert.equal(result.status, 101, result.stderr);
  assert.match(result.stderr, /^error while running Kelvora: /);
});

// Nothing the views draw needs OpenGL; on X11 the program keeps Mesa (its
// software rasteriser and compiler, tens of megabytes) out of the process.
test('loads no OpenGL library on X11 unless the user chose a GL integration', async () => {
  const GL = /\/(libLLVM[^/\s]*|[^/\s]*_dri\.so|libGLX_mesa[^/\s]*|libEGL_mesa[^/\s]*)$/m;
  const plain = await startApp();
  try {
    await waitFor(() =>
      plain.page('main').then((page) => page.evaluate('document.readyState === "complete"')),
    );
    const maps = readFileSync(`/proc/${plain.pid}/maps`, 'utf8');
    assert.equal(GL.exec(maps)?.[1] ?? null, null);
  } finally {
    await plain.stop();
  }
  const chosen = await startApp({ env: { QT_XCB_GL_INTEGRATION: 'xcb_glx' } });
  try {
    const maps = await waitFor(
      () => {
        const text = readFileSync(`/proc/${chosen.pid}/maps`, 'utf8');
        return GL.test(text) ? text : false;
      },
      { what: 'the chosen GL integration loaded' },
    );
    assert.ok(GL.test(maps));
  } finally {
    await chosen.stop();
  }
});

// Without its compilers the engine has no WebAssembly; the calendar's
// collection after paging needs gc(). Both ride on one quoted switch value.
test("runs the pages' scripts as bytecode with the collector exposed, unless the user set V8 switches", async () => {
  for (const c of [
    { env: {}, webAssembly: 'undefined' },
    { env: { QTWEBENGINE_CHROMIUM_FLAGS: '--js-flags=--expose-gc' }, webAssembly: 'object' },
  ]) {
    const app = await startApp({ env: c.env });
    try {
      const page = await app.page('main');
      assert.deepEqual(await page.evaluate('[typeof gc, typeof WebAssembly]'), ['function', c.webAssembly]);
      assert.doesNotMatch(app.stderr, /flag/i, 'the engine takes its switches without a warning');
    } finally {
      await app.stop();
    }
  }
});

// The engine's process tree: one zygote (the unsandboxed one is not kept), and
// the allocator setting that keeps few per-thread pools, passed to the engine's
// processes, unless the user chose their own.
test('starts one zygote and hands the engine its allocator settings unless the user set theirs', async () => {
  const { readdirSync } = await import('node:fs');
  const descendants = (root) => {
    const parents = new Map();
    for (const name of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
      try {
        parents.set(
          Number(name),
          Number(readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ')[1]),
        );
      } catch {
        // The process ended meanwhile.
      }
    }
    const found = [];
    const queue = [root];
    while (queue.length > 0) {
      const pid = queue.shift();
      for (const [child, parent] of parents)
        if (parent === pid) {
          found.push(child);
          queue.push(child);
        }
    }
    return found;
  };
  const read = (pid, file) => readFileSync(`/proc/${pid}/${file}`, 'utf8').split('\0');
  const zygotes = (app) =>
    descendants(app.pid).filter((pid) => read(pid, 'cmdline').includes('--type=zygote'));

  for (const c of [
    { env: {}, tunables: 'GLIBC_TUNABLES=glibc.malloc.arena_max=2' },
    {
      env: { GLIBC_TUNABLES: 'glibc.malloc.arena_max=4' },
      tunables: 'GLIBC_TUNABLES=glibc.malloc.arena_max=4',
    },
  ]) {
    const app = await startApp({ env: c.env });
    try {
      await waitFor(() =>
        app.page('calendar').then((page) => page.evaluate('document.readyState === "complete"')),
      );
      const tree = zygotes(app);
      assert.ok(tree.length > 0, 'a zygote runs');
      for (const pid of tree) {
        assert.ok(!read(pid, 'cmdline').includes('--no-zygote-sandbox'), 'no unsandboxed zygote');
        assert.ok(read(pid, 'environ').includes(c.tunables), `${pid}: ${c.tunables}`);
      }
    } finally {
      await app.stop();
    }
  }
});
