// Pages gone wrong, against the real program: a page that asks for its context
// menu or the save dialog in a loop, floods the host with writes, or sends its
// window to a page that does not exist. The person keeps the keyboard, the
// pointer and the other windows; the window comes back to its own page.
import assert from 'node:assert/strict';
import {
  chmodSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, DEFAULT_SETTINGS, sleep, startApp, waitFor, x } from './harness.mjs';

// Pop-up menus of the process on screen: mapped override-redirect windows
// of the program straight under the root.
async function openMenus(app) {
  const tree = await x('xwininfo', '-root', '-children');
  const menus = [];
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+) .*\("kelvora" "Kelvora"\)/gm)) {
    try {
      const info = await x('xwininfo', '-id', id);
      const pid = await x('xprop', '-id', id, '_NET_WM_PID');
      if (
        /Map State: IsViewable/.test(info) &&
        /Override Redirect State: yes/.test(info) &&
        pid.includes(`= ${app.pid}`)
      )
        menus.push(id);
    } catch {
      // closed meanwhile
    }
  }
  return menus;
}

// The save dialog's X window, if one is mapped.
// Keys typed into the save dialog in front, as a person types them. The
// dialog is looked up again for each try: Qt may give a dialog a new X window
// while it settles, and the one found a moment ago is then gone.
async function typeInDialog(app, ...steps) {
  for (let attempt = 1; ; attempt++) {
    const [dialog] = await saveDialogs(app);
    try {
      if (!dialog) throw new Error('no save dialog');
      await x('xdotool', 'windowactivate', '--sync', dialog);
      for (const step of steps) {
        if (step.type) await x('xdotool', 'type', '--delay', '20', step.type);
        else await x('xdotool', 'key', step);
      }
      return;
    } catch (error) {
      if (attempt === 5) throw error;
      await sleep(200);
    }
  }
}

async function saveDialogs(app) {
  try {
    const out = await x(
      'xdotool',
      'search',
      '--all',
      '--onlyvisible',
      '--pid',
      String(app.pid),
      '--name',
      '^Export holidays and festivals$',
    );
    return out.trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Calls a command `count` times from a page without waiting; resolves once all
// are answered, with how many were answered which way.
const callMany = (command, count) => `Promise.all(Array.from({ length: ${count} }, () =>
  kelvora.invoke(${JSON.stringify(command)}).then(() => 'ok', (e) => String(e))))
  .then((all) => all.reduce((n, r) => ((n[r] = (n[r] ?? 0) + 1), n), {}))`;

describe('a page that asks for its context menu in a loop', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  test('twenty calls open one menu; after Escape the loop opens none until the person right-clicks', async () => {
    const main = await app.page('main');
    assert.deepEqual(await main.evaluate(callMany('show_widget_context_menu', 20)), { ok: 20 });
    await waitFor(async () => (await openMenus(app)).length === 1, { what: 'one menu on screen' });
    await sleep(300);
    assert.equal((await openMenus(app)).length, 1);

    await x('xdotool', 'key', 'Escape');
    await waitFor(async () => (await openMenus(app)).length === 0, { what: 'the menu gone' });

    // A loop every 50 ms: the person keeps the keyboard and the pointer.
    await main.evaluate(`window.menuLoop = { answered: 0, timer: setInterval(() =>
      kelvora.invoke('show_widget_context_menu').then(() => window.menuLoop.answered++), 50) }; null`);
    await waitFor(() => main.evaluate('window.menuLoop.answered >= 20'), {
      what: 'twenty calls of the loop',
    });
    assert.deepEqual(await openMenus(app), []);
    await main.evaluate('clearInterval(window.menuLoop.timer)');

    // The person's own right-click still opens the menu.
    const widget = await x(
      'xdotool',
      'getwindowgeometry',
      '--shell',
      await app.windowId('main', { visibleOnly: true }),
    );
    const g = Object.fromEntries(
      widget
        .trim()
        .split('\n')
        .map((line) => line.split('=')),
    );
    await x('xdotool', 'mousemove', '--sync', String(Number(g.X) + 40), String(Number(g.Y) + 30));
    await x('xdotool', 'click', '3');
    await waitFor(async () => (await openMenus(app)).length === 1, { what: 'the menu of a right-click' });
    await x('xdotool', 'key', 'Escape');
    await waitFor(async () => (await openMenus(app)).length === 0, { what: 'the menu gone again' });
  });
});

describe('a page that asks for the save dialog again on every answer', () => {
  let app;
  let folder;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'kelvora-export-'));
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const ICS = 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n';
  const save = (name = 'kelvora-holidays-2083.ics') =>
    `kelvora.invoke('save_calendar_file', ${JSON.stringify({ name, text: ICS })})`;

  test('one dialog at a time, the other windows answered meanwhile, and none straight after Escape', async () => {
    assert.equal((await app.invoke('main', 'show_calendar_window')).ok, true);
    const calendar = await app.page('calendar');
    // On every answer, the page asks again at once, and records what it got.
    await calendar.evaluate(`window.exports = [];
      window.exportAgain = (rounds) => ${save()}.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }))
        .then((answer) => { window.exports.push(answer); if (rounds > 1) return window.exportAgain(rounds - 1); });
      window.exportAgain(3); null`);
    const [dialog] = await waitFor(
      async () => {
        const found = await saveDialogs(app);
        return found.length === 1 && found;
      },
      { what: 'the save dialog' },
    );

    // While it is open: a second request is refused, and the other windows are answered.
    // (A second dialog would leave the call waiting on it: the dialog is looked for too.)
    const second = await Promise.race([
      calendar.evaluate(`${save()}.then(() => 'opened', (e) => String(e))`),
      waitFor(async () => (await saveDialogs(app)).length > 1 && 'a second dialog opened', {
        what: 'the answer to the second request',
      }),
    ]);
    assert.equal(second, 'refused: a save dialog is already open');
    assert.deepEqual(await app.invoke('settings', 'get_app_settings'), { ok: true, value: DEFAULT_SETTINGS });
    assert.deepEqual(await app.invoke('main', 'get_app_settings'), { ok: true, value: DEFAULT_SETTINGS });

    // Escape: the page asks again twice at once, and gets no dialog.
    await typeInDialog(app, 'Escape');
    await waitFor(() => calendar.evaluate('window.exports.length === 3'), { what: 'three answers' });
    const answers = await calendar.evaluate('window.exports');
    assert.deepEqual(answers[0], { ok: true, v: false });
    for (const answer of answers.slice(1)) {
      assert.deepEqual(answer, {
        ok: false,
        e: 'refused: the save dialog was cancelled a moment ago; export again with a click or a key press',
      });
    }
    assert.deepEqual(await saveDialogs(app), []);
  });

  test('after a key press of the person, the dialog opens; the export clears what a killed export left', async () => {
    const calendar = await app.page('calendar');
    // What a write killed half-way left behind, by a process long gone.
    const leftover = join(folder, '.kelvora-export-4194399-0-123');
    writeFileSync(leftover, 'x'.repeat(1024 * 1024));

    // A press of the person's in the calendar window (a Shift alone does nothing there).
    const window = await app.windowId('calendar', { visibleOnly: true });
    await x('xdotool', 'windowactivate', '--sync', window);
    await x('xdotool', 'key', '--window', window, 'shift');
    await calendar.evaluate(
      `window.saved = ${save()}.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) })); null`,
    );
    const [dialog] = await waitFor(
      async () => {
        const found = await saveDialogs(app);
        return found.length === 1 && found;
      },
      { what: 'the save dialog after a key press' },
    );

    const target = join(folder, 'holidays.ics');
    // Keys as the person types them, to the dialog in front (the window
    // manager may hand the dialog a frame of its own, so no window is named).
    await typeInDialog(app, 'ctrl+a', { type: target }, 'Return');
    assert.deepEqual(await calendar.evaluate('window.saved'), { ok: true, v: true });
    assert.equal(readFileSync(target, 'utf8'), ICS);
    assert.equal(existsSync(leftover), false);
    assert.deepEqual(readdirSync(folder), ['holidays.ics']);
  });
});

describe('a page that floods the host with writes', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  test('another window is answered while the flood runs, the writes are coalesced and the last one wins', async () => {
    const settings = await app.page('settings');
    const main = await app.page('main');
    await main.evaluate(`window.changes = 0;
      kelvora.listen('settings-changed', () => window.changes++); null`);
    // Batches of saves, one batch per turn of the page's event loop, until the
    // main window's read has been answered; the last record is the one to keep.
    await settings.evaluate(`window.flood = { sent: 0, answers: {}, stop: false, last: null };
      (function batch() {
        for (let i = 0; i < 500; i++) {
          const record = { ...${JSON.stringify(DEFAULT_SETTINGS)}, widgetTheme: ['glass', 'dark', 'flat'][window.flood.sent % 3] };
          window.flood.last = record;
          window.flood.sent++;
          kelvora.invoke('save_app_settings', { settings: record }).then(() => 'ok', (e) => String(e))
            .then((r) => (window.flood.answers[r] = (window.flood.answers[r] ?? 0) + 1));
        }
        if (!window.flood.stop) setTimeout(batch, 0);
      })(); null`);
    await waitFor(() => settings.evaluate('window.flood.sent >= 5000'), { what: 'the flood under way' });

    const read = await app.invoke('main', 'get_app_settings');
    assert.equal(read.ok, true);
    await settings.evaluate('window.flood.stop = true');

    const sent = await settings.evaluate('window.flood.sent');
    await waitFor(() => settings.evaluate(`(window.flood.answers.ok ?? 0) === ${sent}`), {
      what: 'every save answered',
      timeout: 120000,
    });
    assert.deepEqual(await settings.evaluate('window.flood.answers'), { ok: sent });
    const last = await settings.evaluate('window.flood.last');
    assert.deepEqual(JSON.parse(app.readFile('app-settings.json')).widgetTheme, last.widgetTheme);
    assert.deepEqual((await app.invoke('calendar', 'get_app_settings')).value, last);
    // Far fewer writes than calls: each write is told to every page once.
    await sleep(500);
    const changes = await main.evaluate('window.changes');
    assert.ok(changes >= 1 && changes < sent / 2, `${changes} writes for ${sent} calls`);
  });
});

describe('a window sent to a page that does not exist', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  test('comes back to its own page, with its bridge', async () => {
    for (const [label, file] of [
      ['calendar', 'calendar.html'],
      ['settings', 'settings.html'],
    ]) {
      for (const address of [
        'kelvora://app/missing.html',
        'kelvora://app/fonts/none.ttf',
        'kelvora://app/engine/',
      ]) {
        const page = await app.page(label);
        await page.evaluate(`location.href = ${JSON.stringify(address)}`).catch(() => {});
        app.sessions.delete(label);
        await waitFor(
          async () => {
            const targets = (await app.targets()).filter((t) => t.type === 'page');
            return (
              targets.some((t) => t.url.startsWith(`kelvora://app/${file}`)) &&
              !targets.some((t) => t.url === address || /^chrome-error:/.test(t.url))
            );
          },
          { what: `${label} back from ${address}` },
        );
        const again = await app.page(label);
        await waitFor(() => again.evaluate('typeof kelvora === "object"'), { what: `${label}'s bridge` });
        assert.deepEqual(
          await app.invoke(label, 'get_app_settings'),
          { ok: true, value: DEFAULT_SETTINGS },
          address,
        );
      }
    }
  });
});

describe('the content security policy', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  test('the pages, the About redirect included, load without breaking it', async () => {
    // Every refusal from the first script of each document on, kept across
    // the About page's redirect in the window's session storage.
    const record = `document.addEventListener('securitypolicyviolation', (e) => {
      const seen = JSON.parse(sessionStorage.getItem('refused') ?? '[]');
      seen.push(location.pathname + ' ' + e.effectiveDirective + ' ' + e.blockedURI);
      sessionStorage.setItem('refused', JSON.stringify(seen));
    });`;
    // Shown, as a person sees them: a hidden page may put off loading its fonts.
    assert.equal((await app.invoke('main', 'show_calendar_window')).ok, true);
    assert.equal((await app.invoke('main', 'show_settings_window', { page: 'about' })).ok, true);
    for (const [label, file] of [
      ['main', 'index.html'],
      ['calendar', 'calendar.html'],
      ['settings', 'about.html'],
    ]) {
      const page = await app.page(label);
      await page.send('Page.addScriptToEvaluateOnNewDocument', { source: record });
      await page.evaluate(`location.href = ${JSON.stringify(file)}; null`).catch(() => {});
      app.sessions.delete(label);
      const again = await app.page(label);
      await waitFor(
        () => again.evaluate('typeof kelvora === "object" && document.fonts.status === "loaded"'),
        {
          what: `${label} loaded again`,
        },
      );
      await sleep(500);
      assert.deepEqual(
        await again.evaluate(`JSON.parse(sessionStorage.getItem('refused') ?? '[]')`),
        [],
        label,
      );
    }
    // The redirect ended on the About pane.
    const settings = await app.page('settings');
    assert.match(await settings.evaluate('location.href'), /settings\.html\?tab=about$/);
  });

  test('refuses inline styles, frames, plug-ins and a <base>', async () => {
    for (const label of ['main', 'calendar', 'settings']) {
      const page = await app.page(label);
      const refused = await page.evaluate(`new Promise((done) => {
        const seen = new Set();
        const note = (e) => seen.add(e.effectiveDirective);
        document.addEventListener('securitypolicyviolation', note);
        const holder = document.createElement('div');
        holder.innerHTML = '<p id="styled" style="width: 123px">x</p><style>#styled { height: 77px; }</style>' +
          '<iframe src="https://kelvora.github.io/"></iframe><object data="plugin.swf"></object>' +
          '<base href="https://example.org/">';
        document.body.append(holder);
        setTimeout(() => {
          const box = document.getElementById('styled').getBoundingClientRect();
          holder.remove();
          document.removeEventListener('securitypolicyviolation', note);
          done({ refused: [...seen].sort(), width: box.width === 123, height: box.height === 77 });
        }, 500);
      })`);
      assert.deepEqual(
        refused,
        {
          refused: ['base-uri', 'frame-src', 'object-src', 'style-src-attr', 'style-src-elem'],
          width: false,
          height: false,
        },
        label,
      );
    }
  });
});

describe('preferences kept in a dotfiles repository', () => {
  let app;
  let home;
  before(async () => {
    // app-settings.json is a link into the repository, where the file is private.
    home = mkdtempSync(join(tmpdir(), 'kelvora-dotfiles-'));
    mkdirSync(join(home, 'dotfiles'));
    mkdirSync(join(home, 'config', APP_ID), { recursive: true });
    writeFileSync(join(home, 'dotfiles', 'app-settings.json'), JSON.stringify(DEFAULT_SETTINGS, null, 2));
    chmodSync(join(home, 'dotfiles', 'app-settings.json'), 0o600);
    symlinkSync('../../dotfiles/app-settings.json', join(home, 'config', APP_ID, 'app-settings.json'));
    app = await startApp({ configDir: join(home, 'config') });
  });
  after(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('a save writes through the link and the file stays private', async () => {
    const link = join(home, 'config', APP_ID, 'app-settings.json');
    const real = join(home, 'dotfiles', 'app-settings.json');
    for (const theme of ['dark', 'flat']) {
      const record = { ...DEFAULT_SETTINGS, widgetTheme: theme };
      assert.deepEqual(await app.invoke('settings', 'save_app_settings', { settings: record }), {
        ok: true,
        value: null,
      });
      assert.equal(lstatSync(link).isSymbolicLink(), true, theme);
      assert.equal(JSON.parse(readFileSync(real, 'utf8')).widgetTheme, theme);
      assert.equal(statSync(real).mode & 0o777, 0o600, theme);
    }
    assert.deepEqual(readdirSync(join(home, 'dotfiles')), ['app-settings.json']);
  });
});
