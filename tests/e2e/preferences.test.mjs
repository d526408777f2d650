// What the user chose is never lost and nothing is opened or read that should
// not be: the login item against the pages' copy of the record, settings files
// that are kept or refused, the URL opener and the DevTools port.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  truncateSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  APP_ID,
  DEFAULT_SETTINGS as DEFAULTS,
  clickElement,
  freePort,
  sleep,
  startApp,
  waitFor,
  x,
} from './harness.mjs';
import { fakeOpener } from './opener.mjs';
import { startTrayHost } from './tray_host.mjs';

const PORTFOLIO_URL = process.env.KELVORA_PORTFOLIO_URL || 'https://kelvora.github.io/';

// The record as the program writes it.
const fileText = (record) =>
  `{\n${Object.entries(record)
    .map(([k, v]) => `  ${JSON.stringify(k)}: ${JSON.stringify(v)}`)
    .join(',\n')}\n}`;

function configWith(files) {
  const configDir = mkdtempSync(join(tmpdir(), 'kelvora-e2e-prefs-'));
  mkdirSync(join(configDir, APP_ID));
  for (const [name, make] of Object.entries(files)) make(join(configDir, APP_ID, name));
  return configDir;
}

// A real click through the engine's input pipeline: the page sees a trusted
// event with the user's activation.
const click = clickElement;

// A page script on its own, without the user's activation that the harness's
// evaluate lends its scripts.
async function runScript(page, expression) {
  const { result, exceptionDetails } = await page.send('Runtime.evaluate', {
    expression,
    awaitPromise: true,
    returnByValue: true,
  });
  if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
  return result.value;
}

describe("the login item and the pages' copy of the record", () => {
  let host;
  let app;
  let service;
  before(async () => {
    host = await startTrayHost();
    app = await startApp();
    service = await host.itemOf(app.pid);
  });
  after(async () => {
    await app?.stop();
    await host?.stop();
  });

  const loginItem = () => existsSync(join(app.configDir, 'autostart', 'Kelvora.desktop'));
  const stored = () => JSON.parse(app.readFile('app-settings.json'));

  async function chooseInTray(text) {
    const entry = (await host.request('menu', { service })).find((e) => e.visible && e.shown === text);
    assert.ok(entry, text);
    await host.request('event', { service, id: entry.id });
  }

  // The settings page shows the login item as it is, then a click on one of
  // its controls stores the record without switching the item back.
  async function clickKeepsLoginItem(selector, expected, check) {
    const settings = await app.page('settings');
    await waitFor(
      async () =>
        (await settings.evaluate(`document.getElementById('setting-autostart').checked`)) === expected,
      { what: `the settings page showing "Start at Login" ${expected ? 'on' : 'off'}` },
    );
    await click(settings, selector);
    await waitFor(() => app.readFile('app-settings.json') && check(stored()), {
      what: `the save after clicking ${selector}`,
    });
    assert.equal(loginItem(), expected, `the login item after clicking ${selector}`);
    assert.equal(stored().autostart, expected);
    assert.equal((await app.invoke('main', 'is_autostart_enabled')).value, expected);
  }

  test('the tray item, then a theme or switch click in the settings window, hidden until then', async () => {
    assert.equal(await app.isViewable('settings'), false, 'the settings page is loaded hidden');
    await chooseInTray('Start at Login');
    await waitFor(loginItem, { what: 'the login item' });
    assert.deepEqual(await app.invoke('main', 'show_settings_window', { page: 'widget' }), {
      ok: true,
      value: null,
    });
    await waitFor(() => app.isViewable('settings'), { what: 'the settings window' });
    await clickKeepsLoginItem('.theme-box[data-theme="dark"]', true, (r) => r.widgetTheme === 'dark');

    await chooseInTray('Start at Login');
    await waitFor(() => !loginItem(), { what: 'the login item removed' });
    await clickKeepsLoginItem('.theme-box[data-theme="flat"]', false, (r) => r.widgetTheme === 'flat');
  });

  test('set_autostart from another page, then a switch click in the settings window', async () => {
    assert.deepEqual(await app.invoke('calendar', 'set_autostart', { enable: true }), {
      ok: true,
      value: null,
    });
    await clickKeepsLoginItem('#setting-show-weekday', true, (r) => r.showWeekday === false);
    assert.deepEqual(await app.invoke('main', 'set_autostart', { enable: false }), { ok: true, value: null });
    await clickKeepsLoginItem('#setting-show-weekday', false, (r) => r.showWeekday === true);
  });

  test('a login item removed by hand while the settings window was hidden shows as off when it comes back', async () => {
    assert.deepEqual(await app.invoke('main', 'set_autostart', { enable: true }), { ok: true, value: null });
    const settings = await app.page('settings');
    await waitFor(() => settings.evaluate(`document.getElementById('setting-autostart').checked`), {
      what: 'the switch on',
    });
    await x('wmctrl', '-i', '-c', await app.windowId('settings', { visibleOnly: true }));
    await waitFor(async () => !(await app.isViewable('settings')), { what: 'the settings window hidden' });
    rmSync(join(app.configDir, 'autostart', 'Kelvora.desktop'));
    assert.deepEqual(await app.invoke('main', 'show_settings_window', { page: 'system' }), {
      ok: true,
      value: null,
    });
    await waitFor(
      async () => (await settings.evaluate(`document.getElementById('setting-autostart').checked`)) === false,
      { what: 'the switch off once the window is back' },
    );
    await clickKeepsLoginItem('#setting-always-on-top', false, (r) => r.alwaysOnTop === false);
  });
});

describe('settings files', () => {
  test('a rejected file is kept beside before the first write, unknown keys and all', async () => {
    const chosen = { ...DEFAULTS, widgetTheme: 'dark', showWeekday: false, highlightHolidays: false };
    const cases = {
      'a key missing': fileText(
        Object.fromEntries(Object.entries(chosen).filter(([k]) => k !== 'showGridTithi')),
      ),
      'a width written 254.0': fileText(chosen).replace('"widgetWidth": 254', '"widgetWidth": 254.0'),
      'a key of a newer version': fileText({ ...chosen, widgetOpacity: 0.8 }),
    };
    for (const [name, text] of Object.entries(cases)) {
      const configDir = configWith({ 'app-settings.json': (path) => writeFileSync(path, text) });
      const app = await startApp({ configDir });
      try {
        const loaded = (await app.invoke('main', 'get_app_settings')).value;
        assert.deepEqual(loaded, name === 'a key of a newer version' ? chosen : DEFAULTS, name);
        // A size step from the widget writes the record.
        assert.deepEqual(await app.invoke('main', 'set_widget_size', { width: 300, height: 86 }), {
          ok: true,
          value: null,
        });
        assert.equal(JSON.parse(app.readFile('app-settings.json')).widgetWidth, 300, name);
        assert.equal(app.readFile('app-settings.json.rejected'), text, name);
      } finally {
        await app.stop();
        rmSync(configDir, { recursive: true, force: true });
      }
    }
  });

  test('a FIFO or a huge sparse file under the settings or position name reads as broken, and the program answers', async () => {
    const cases = {
      fifo: (path) => execFileSync('mkfifo', [path]),
      'sparse 512 MiB': (path) => {
        writeFileSync(path, fileText({ ...DEFAULTS, widgetTheme: 'dark' }));
        truncateSync(path, 512 * 1024 * 1024);
      },
    };
    for (const [name, make] of Object.entries(cases)) {
      const configDir = configWith({ 'app-settings.json': make, 'widget-position.txt': make });
      const app = await startApp({ configDir });
      try {
        assert.deepEqual((await app.invoke('settings', 'get_app_settings')).value, DEFAULTS, name);
        assert.deepEqual(await app.invoke('main', 'set_widget_size', { width: 216, height: 56 }), {
          ok: true,
          value: null,
        });
        assert.deepEqual(await app.invoke('main', 'reset_widget_position'), { ok: true, value: null });
        assert.equal((await app.invoke('settings', 'get_app_settings')).value.widgetWidth, 216, name);
        assert.match(app.readFile('widget-position.txt'), /^-?\d+,-?\d+$/, name);
        // Only a regular file can hold the user's choices; it alone is kept.
        assert.equal(existsSync(join(app.appDir, 'app-settings.json.rejected')), name !== 'fifo', name);
      } finally {
        await app.stop();
        rmSync(configDir, { recursive: true, force: true });
      }
    }
  });
});

describe('addresses open in the browser only on a real click, and only the configured one', () => {
  let app;
  let opener;
  before(async () => {
    opener = fakeOpener();
    app = await startApp({ env: opener.env });
  });
  after(() => app?.stop());

  test("script navigations, synthetic clicks and the bridge without a click open nothing; a real click on the maker pane's button opens the home page", async () => {
    const settings = await app.page('settings');
    const calendar = await app.page('calendar');
    // The harness's own calls lent the page the user's activation; a fresh
    // load takes it away again.
    await runScript(settings, 'location.reload()');
    await waitFor(
      () => runScript(settings, `document.readyState === 'complete' && typeof kelvora === 'object'`),
      { what: 'the settings page loaded again' },
    );
    for (const url of [
      'https://example.org/away',
      'http://example.org/away',
      'mailto:someone@example.org',
      'tel:+9771234567',
      PORTFOLIO_URL,
    ]) {
      await runScript(calendar, `location.href = ${JSON.stringify(url)}`).catch(() => {});
    }
    const refused = await runScript(
      settings,
      `(async () => {
      for (const href of [${JSON.stringify(PORTFOLIO_URL)}, 'https://example.org/clicked']) {
        const link = document.createElement('a');
        link.href = href;
        link.target = '_blank';
        document.body.append(link);
        link.click();
        link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        link.remove();
      }
      window.open(${JSON.stringify(PORTFOLIO_URL)});
      document.getElementById('btn-open-portfolio').click();
      return kelvora.openUrl(${JSON.stringify(PORTFOLIO_URL)}).then(() => 'opened', (e) => String(e));
    })()`,
    );
    assert.match(refused, /refused/);
    // A real click, but on a link to somewhere else.
    await settings.evaluate(`(() => {
      const link = document.createElement('a');
      link.id = 'elsewhere';
      link.href = 'https://example.org/really-clicked';
      link.target = '_blank';
      link.textContent = 'elsewhere';
      link.style = 'position: fixed; left: 0; top: 0; z-index: 99; padding: 20px; background: white';
      document.body.append(link);
    })()`);
    await click(settings, '#elsewhere');
    await settings.evaluate(`document.getElementById('elsewhere').remove()`);

    // Now the user's own click, with the real pointer, on the maker pane's button.
    assert.deepEqual(await app.invoke('main', 'show_settings_window', { page: 'developer' }), {
      ok: true,
      value: null,
    });
    const window = await app.windowId('settings', { visibleOnly: true });
    await waitFor(() => settings.evaluate(`!document.getElementById('pane-developer').hidden`), {
      what: 'the maker pane',
    });
    const box = await settings.evaluate(`(() => {
      const r = document.getElementById('btn-open-portfolio').getBoundingClientRect();
      return { x: Math.round((r.left + r.width / 2) * devicePixelRatio), y: Math.round((r.top + r.height / 2) * devicePixelRatio) };
    })()`);
    await x('xdotool', 'mousemove', '--window', window, String(box.x), String(box.y));
    await sleep(150);
    await x('xdotool', 'click', '--window', window, '1');
    await waitFor(() => opener.opened().length > 0, { what: 'the URL opener' });
    await sleep(500);
    assert.deepEqual(opener.opened(), [PORTFOLIO_URL]);
    assert.equal(
      (await calendar.evaluate('location.href').catch(() => null)) ?? 'kelvora://app/calendar.html',
      'kelvora://app/calendar.html',
    );
  });
});

describe('the DevTools port', () => {
  // Listening TCP sockets on `port`, as "address:port" (IPv4 and IPv6).
  function listeners(port) {
    const found = [];
    for (const [file, v6] of [
      ['/proc/net/tcp', false],
      ['/proc/net/tcp6', true],
    ]) {
      if (!existsSync(file)) continue;
      for (const line of readFileSync(file, 'utf8').split('\n').slice(1)) {
        const [, local, , state] = line.trim().split(/\s+/);
        if (state !== '0A' || !local) continue;
        const [hexAddress, hexPort] = local.split(':');
        if (parseInt(hexPort, 16) !== port) continue;
        let address;
        if (!v6) {
          address = hexAddress
            .match(/../g)
            .reverse()
            .map((b) => parseInt(b, 16))
            .join('.');
        } else {
          address =
            hexAddress === '00000000000000000000000001000000'
              ? '::1'
              : hexAddress === '00000000000000000000000000000000'
                ? '::'
                : hexAddress;
        }
        found.push(`${address}:${port}`);
      }
    }
    return found.sort();
  }

  test('only loopback addresses are accepted, from the variable, the engine flags or the command line', async () => {
    const cases = [
      {
        name: 'variable on all addresses',
        env: (p) => ({ QTWEBENGINE_REMOTE_DEBUGGING: `0.0.0.0:${p}` }),
        want: [],
      },
      { name: 'variable on :: ', env: (p) => ({ QTWEBENGINE_REMOTE_DEBUGGING: `:::${p}` }), want: [] },
      {
        name: 'flags with an outside address',
        env: (p) => ({
          QTWEBENGINE_REMOTE_DEBUGGING: '',
          QTWEBENGINE_CHROMIUM_FLAGS: `--remote-debugging-port=${p} --remote-debugging-address=0.0.0.0`,
        }),
        want: [],
      },
      {
        name: 'command line with an outside address',
        env: () => ({ QTWEBENGINE_REMOTE_DEBUGGING: '' }),
        args: (p) => [`--remote-debugging-port=${p}`, '--remote-debugging-address=0.0.0.0'],
        want: [],
      },
      {
        name: 'variable on 127.0.0.2',
        env: (p) => ({ QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.2:${p}` }),
        want: (p) => [`127.0.0.2:${p}`],
      },
      {
        name: 'a port in the flags',
        env: (p) => ({
          QTWEBENGINE_REMOTE_DEBUGGING: '',
          QTWEBENGINE_CHROMIUM_FLAGS: `--remote-debugging-port=${p}`,
        }),
        want: (p) => [`127.0.0.1:${p}`],
      },
    ];
    for (const c of cases) {
      const port = await freePort();
      const app = await startApp({ env: c.env(port), args: c.args?.(port), waitForPages: false });
      try {
        // The server starts with the engine, before any window shows a page.
        await app.windowId('main', { visibleOnly: true });
        const want = typeof c.want === 'function' ? c.want(port) : c.want;
        if (want.length)
          await waitFor(() => listeners(port).length > 0, { what: `a listener for ${c.name}` });
        assert.deepEqual(listeners(port), want, c.name);
        assert.equal(app.exited, false, c.name);
      } finally {
        await app.stop();
      }
    }
  });
});
