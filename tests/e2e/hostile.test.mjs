// Broken and hostile input reaching the real program: damaged position and
// settings files, and pages or calls that try to get past the bridge.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEFAULT_SETTINGS as DEFAULTS, sleep, startApp, waitFor } from './harness.mjs';
import { fakeOpener } from './opener.mjs';
import { twoInstances } from '../../bench/reliability/two-instances.mjs';

const MB = 1024 * 1024;

const fileLayout = (record, theme = JSON.stringify(record.widgetTheme)) =>
  `{\n${Object.entries(record)
    .map(([k, v]) => `  "${k}": ${k === 'widgetTheme' ? theme : JSON.stringify(v)}`)
    .join(',\n')}\n}`;
const bytes = (...parts) =>
  Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : p)));

describe('damaged files', () => {
  let app;
  const path = (name) => join(app.appDir, name);
  const write = (name, content) => {
    mkdirSync(app.appDir, { recursive: true });
    writeFileSync(path(name), content);
  };
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  test('a broken position file sends the widget home and is mended', async () => {
    assert.equal((await app.invoke('main', 'reset_widget_position')).ok, true);
    const home = app.readFile('widget-position.txt');
    assert.match(home, /^\d+,\d+$/);
    const cases = {
      empty: '',
      '10 MB long': bytes('1'.repeat(10 * MB), ',5'),
      'not UTF-8': bytes('\xff\xfe100,100'),
      'NUL bytes': bytes('100\x00,100'),
      '+-5': '+-5,100',
      2147483648: '2147483648,100',
    };
    for (const [name, content] of Object.entries(cases)) {
      // Somewhere else first, so that going home is a move.
      write('widget-position.txt', '100,100');
      assert.equal((await app.invoke('main', 'restore_widget_position')).ok, true, name);
      await waitFor(async () => (await app.geometry('main')).x === 100, {
        what: `${name}: widget at 100,100`,
      });
      write('widget-position.txt', content);
      assert.deepEqual(await app.invoke('main', 'restore_widget_position'), { ok: true, value: null }, name);
      assert.equal(app.readFile('widget-position.txt'), home, `${name}: file mended`);
      const [x, y] = home.split(',').map(Number);
      await waitFor(
        async () => {
          const at = await app.geometry('main');
          return at.x === x && at.y === y;
        },
        { what: `${name}: widget at home ${home}` },
      );
    }
  });

  test('a broken settings file reads as the default record and is left untouched', async () => {
    const cases = {
      '10 000 levels of nesting': bytes(
        fileLayout(DEFAULTS)
          .replace(
            '"autostart": false',
            `"autostart": false,\n  "deep": ${'['.repeat(10000)}${']'.repeat(10000)}`,
          )
          .replace('"showHighlightsRibbon": true', '"showHighlightsRibbon": 7'),
      ),
      'nesting that never closes': bytes('{"autostart": ', '['.repeat(10000)),
      '10 MB string': bytes(fileLayout({ ...DEFAULTS, alwaysOnTop: false }, `"${'x'.repeat(10 * MB)}`)),
      'invalid UTF-8 in a string': bytes(fileLayout({ ...DEFAULTS, alwaysOnTop: false }, '"gl\xff\xfess"')),
      'a byte-order mark': bytes('\xef\xbb\xbf', fileLayout({ ...DEFAULTS, alwaysOnTop: false })),
    };
    for (const [name, content] of Object.entries(cases)) {
      write('app-settings.json', content);
      assert.deepEqual(await app.invoke('settings', 'get_app_settings'), { ok: true, value: DEFAULTS }, name);
      assert.ok(readFileSync(path('app-settings.json')).equals(content), `${name}: file untouched`);
    }
    // A whole 10 MB theme is a valid record: stored and answered unchanged.
    const long = { ...DEFAULTS, widgetTheme: 'y'.repeat(10 * MB) };
    write('app-settings.json', fileLayout(long));
    const answer = await app.invoke('settings', 'get_app_settings');
    assert.equal(answer.value.widgetTheme.length, 10 * MB);
  });
});

describe('pages and calls that try to get past the bridge', () => {
  let app;
  let opener;
  before(async () => {
    opener = fakeOpener();
    app = await startApp({ env: opener.env });
  });
  after(() => app?.stop());

  test('calls over the raw channel without the bridge token run nothing', async () => {
    const main = await app.page('main');
    const record = { ...DEFAULTS, widgetTheme: 'intruder' };
    // A second client on the page's transport, as a script that found it
    // would build one; the page's own client gets the transport back after.
    const replies = await main.evaluate(`new Promise((done) => {
      const transport = qt.webChannelTransport;
      const own = transport.onmessage;
      new QWebChannel(transport, (channel) => {
        const host = channel.objects.kelvora;
        const replies = [];
        host.reply.connect((id, ok, text) => { if (id >= 9000) replies.push([id, ok, text]); });
        const args = JSON.stringify({ settings: ${JSON.stringify(record)} });
        host.invoke('0123456789abcdef0123456789abcdef', 9001, 'save_app_settings', args);
        host.invoke('', 9002, 'exit_app', '{}');
        host.windowOp('x', 9003, 'hide');
        // No address opens over the channel at all: the object has no such call.
        replies.push([9004, typeof host.openUrl === 'undefined' ? false : 'openUrl offered', 'refused']);
        setTimeout(() => { transport.onmessage = own; done(replies.sort((a, b) => a[0] - b[0])); }, 1000);
      });
    })`);
    assert.deepEqual(
      replies.map(([id, ok]) => [id, ok]),
      [
        [9001, false],
        [9002, false],
        [9003, false],
        [9004, false],
      ],
    );
    for (const [, , text] of replies) assert.match(text, /refused/);
    await sleep(300);
    assert.equal(app.exited, false);
    assert.equal(app.readFile('app-settings.json'), null);
    assert.equal(await app.isViewable('main'), true);
    assert.deepEqual(opener.opened(), []);
    // The page's own bridge still works.
    assert.equal((await app.invoke('main', 'get_app_settings')).ok, true);
  });

  test('a window sent to about:blank, data: or another site comes back to its page with its bridge', async () => {
    const calendar = await app.page('calendar');
    for (const url of [
      'about:blank',
      'data:text/html,<p>x</p>',
      'https://example.org/navigated',
      'file:///etc/passwd',
    ]) {
      await calendar.evaluate(`location.href = ${JSON.stringify(url)}`).catch(() => {});
      await sleep(300);
      const page = await waitFor(
        async () => {
          const target = (await app.targets()).find(
            (t) => t.type === 'page' && !/^kelvora:\/\/app\/(index|settings)\.html/.test(t.url),
          );
          return target && /^kelvora:\/\/app\/calendar\.html/.test(target.url) ? target : null;
        },
        { what: `the calendar page back after ${url}` },
      );
      assert.ok(page, url);
    }
    app.sessions.delete('calendar');
    assert.deepEqual(await app.invoke('calendar', 'get_app_settings'), { ok: true, value: DEFAULTS });
  });

  test('window.open opens nothing', async () => {
    const main = await app.page('main');
    const before = (await app.targets()).filter((t) => t.type === 'page').length;
    await main.evaluate(
      `window.open('about:blank'); window.open('kelvora://app/settings.html'); window.open('https://example.org/opened'); null`,
    );
    await sleep(500);
    assert.equal((await app.targets()).filter((t) => t.type === 'page').length, before);
  });

  test('the URL opener refuses javascript: and file: URLs', async () => {
    const main = await app.page('main');
    for (const url of [
      'javascript:alert(1)',
      'JavaScript:alert(1)',
      'file:///etc/passwd',
      'FILE:///etc/passwd',
      ' file:///etc/passwd',
    ]) {
      const result = await main.evaluate(
        `kelvora.openUrl(${JSON.stringify(url)}).then(() => 'opened', (e) => String(e))`,
      );
      assert.notEqual(result, 'opened', url);
    }
    await sleep(300);
    assert.deepEqual(
      opener.opened().filter((url) => !/^https:/.test(url)),
      [],
    );
  });
});

test('two instances saving at once: every read of either file parses and the last writer wins', async () => {
  const result = await twoInstances({ seconds: 10, startApp });
  assert.deepEqual(result.bad, []);
  assert.ok(result.reads > 0 && result.saves[0] > 0 && result.saves[1] > 0);
  assert.equal(result.lastWriterWins, true, JSON.stringify(result.final));
});
