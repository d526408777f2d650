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
  test('a file of every version is read, saved from the settings window and read again; only a broken one is kept aside, and the widget says so', async () => {
    const chosen = { ...DEFAULTS, widgetTheme: 'dark', showWeekday: false, highlightHolidays: false };
    // What version 3 added, chosen otherwise than by default.
    const looks = {
      language: 'en',
      colorScheme: 'dark',
      textScale: 1.3,
      trayShowsDate: false,
      todayIn: 'nepal',
    };
    const beforeLooks = (record) =>
      Object.fromEntries(Object.entries(record).filter(([key]) => !Object.hasOwn(looks, key)));
    // Keys of a newer version, spelt as that version might spell them.
    const newer = '  "widgetOpacity": 0.80,\n  "reminders": [\n    {"at": "06:00"}\n  ]';
    const withVersion = (version, text) => text.replace('{\n', `{\n  "version": ${version},\n`);
    const cases = {
      'version 1: the fifteen keys': { text: fileText(beforeLooks(chosen)), read: chosen, version: 3 },
      'version 2: before language and look': {
        text: withVersion(2, fileText(beforeLooks(chosen))),
        read: chosen,
        version: 3,
      },
      'the current version': {
        text: withVersion(3, fileText({ ...chosen, ...looks })),
        read: { ...chosen, ...looks },
        version: 3,
      },
      'a newer version with keys of its own': {
        text: withVersion(9, fileText({ ...chosen, ...looks })).replace(/\n}$/, `,\n${newer}\n}`),
        read: { ...chosen, ...looks },
        version: 9,
        kept: newer,
      },
      'broken: a width written 254.0': {
        text: fileText(chosen).replace('"widgetWidth": 254', '"widgetWidth": 254.0'),
        read: DEFAULTS,
        version: 3,
        broken: true,
      },
    };
    for (const [name, c] of Object.entries(cases)) {
      const configDir = configWith({ 'app-settings.json': (path) => writeFileSync(path, c.text) });
      let app = await startApp({ configDir });
      try {
        assert.deepEqual((await app.invoke('settings', 'get_app_settings')).value, c.read, name);
        const main = await app.page('main');
        const notice = () => main.evaluate(`document.getElementById('widget-notice')?.textContent ?? null`);
        if (c.broken) {
          await waitFor(async () => (await notice()) !== null, { what: `${name}: the widget's notice` });
          const text = await notice();
          assert.match(text, /could not be read/, text);
          assert.ok(text.includes(join(app.appDir, 'app-settings.json')), text);
          assert.ok(text.includes('app-settings.json.rejected'), text);
          // Said once: a page that asks again hears nothing.
          assert.deepEqual(await app.invoke('settings', 'take_settings_notice'), { ok: true, value: null });
        } else {
          assert.equal(await notice(), null, name);
        }

        // The settings window sends the record back whole on a click.
        await app.invoke('main', 'show_settings_window', { page: 'system' });
        const settings = await app.page('settings');
        await waitFor(() => settings.evaluate(`!document.getElementById('setting-auto-snap').disabled`), {
          what: 'the switches enabled',
        });
        await click(settings, '#setting-auto-snap');
        await waitFor(() => JSON.parse(app.readFile('app-settings.json')).autoSnap === false, {
          what: `${name}: the save`,
        });
        const text = app.readFile('app-settings.json');
        const stored = JSON.parse(text);
        assert.equal(stored.version, c.version, name);
        const { version, widgetOpacity, reminders, ...fields } = stored;
        assert.deepEqual(fields, { ...c.read, autoSnap: false }, name);
        if (c.kept) assert.ok(text.endsWith(`,\n${c.kept}\n}`), text);
        else assert.equal(widgetOpacity, undefined);
        assert.equal(
          app.readFile('app-settings.json.rejected'),
          c.broken ? c.text : null,
          `${name}: only a broken file is kept aside`,
        );

        // Read again by the next start.
        await app.stop();
        app = await startApp({ configDir });
        assert.deepEqual(
          (await app.invoke('settings', 'get_app_settings')).value,
          { ...c.read, autoSnap: false },
          name,
        );
        assert.deepEqual(await app.invoke('settings', 'take_settings_notice'), { ok: true, value: null });
      } finally {
        await app.stop();
        rmSync(configDir, { recursive: true, force: true });
      }
    }
  });

  test('"Start with Windows" that cannot be switched says so and stays off; nothing stored says otherwise', async () => {
    const configDir = configWith({});
    // A file where the autostart folder belongs: no entry can be made, for root too.
    writeFileSync(join(configDir, 'autostart'), '');
    const app = await startApp({ configDir });
    try {
      await app.invoke('main', 'show_settings_window', { page: 'system' });
      const settings = await app.page('settings');
      const heard = [];
      await settings.evaluate(
        `window.kelvora.listen('settings-changed', (e) => { window.__heard = (window.__heard || 0) + 1; })`,
      );
      await waitFor(() => settings.evaluate(`!document.getElementById('setting-autostart').disabled`), {
        what: 'the switch enabled',
      });
      await click(settings, 'label[for="setting-autostart"]');
      await waitFor(
        () =>
          settings.evaluate(
            `document.getElementById('save-toast').textContent === 'Error updating Start at Login'`,
          ),
        { what: 'the login-item toast' },
      );
      assert.equal(await settings.evaluate(`document.getElementById('setting-autostart').checked`), false);
      assert.equal(await settings.evaluate(`window.__heard || 0`), heard.length, 'no settings-changed');
      assert.notEqual(JSON.parse(app.readFile('app-settings.json') ?? '{}').autostart, true);
      assert.equal((await app.invoke('main', 'get_app_settings')).value.autostart, false);
      const answer = await app.invoke('settings', 'save_app_settings', {
        settings: { ...DEFAULTS, autostart: true },
      });
      assert.equal(answer.ok, false);
      assert.match(answer.error, /^Could not change the login item: /);
    } finally {
      await app.stop();
      rmSync(configDir, { recursive: true, force: true });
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
