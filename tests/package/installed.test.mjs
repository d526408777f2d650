// Start-up check of the installed program: started the way the menu entry
// starts it, from the installed files only, with its three pages, the window
// class the entry names and a login item that names the installed path.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { startApp, waitFor, x } from '../e2e/harness.mjs';

const APP_ID = process.env.KELVORA_APP_ID ?? 'io.github.kelvora.Kelvora';
const INSTALLED = '/usr/bin/kelvora';

function desktopEntry(path) {
  const entry = {};
  let inEntry = false;
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    if (line.startsWith('[')) inEntry = line === '[Desktop Entry]';
    else if (inEntry && line.includes('='))
      entry[line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
  }
  return entry;
}

const entry = desktopEntry(`/usr/share/applications/${APP_ID}.desktop`);
let app;

before(async () => {
  // The menu runs Exec through the search path.
  const program = execFileSync('sh', ['-c', `command -v ${entry.Exec}`], { encoding: 'utf8' }).trim();
  assert.equal(program, INSTALLED, `Exec=${entry.Exec}`);
  app = await startApp({ program });
});
after(() => app?.stop());

test('the widget shows today in the served Devanagari face, the other pages are built', async () => {
  assert.equal(await app.isViewable('main'), true);
  const main = await app.page('main');
  const date = await waitFor(
    async () => {
      const text = await main.evaluate(`document.getElementById('nepali-date').textContent`);
      return /[०-९]{4}$/.test(text) && text;
    },
    { what: 'the BS date' },
  );
  await main.evaluate('document.fonts.ready');
  await main.send('DOM.enable');
  await main.send('CSS.enable');
  const { root } = await main.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await main.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#nepali-date' });
  const { fonts } = await main.send('CSS.getPlatformFontsForNode', { nodeId });
  const used = fonts.filter((font) => font.glyphCount > 0);
  assert.ok(used.length > 0, date);
  for (const font of used) {
    assert.match(font.familyName, /^Noto Sans Devanagari UI/, `${date} drawn with ${font.familyName}`);
    assert.equal(font.isCustomFont, true, 'the face served by the program');
  }

  const calendar = await app.page('calendar');
  await waitFor(
    () => calendar.evaluate(`document.querySelectorAll('#calendar-grid .calendar-day.today').length === 1`),
    { what: 'today in the month grid' },
  );
  const settings = await app.page('settings');
  assert.equal(
    await settings.evaluate(`document.querySelector('.pane-title').textContent`),
    'System & Startup',
  );
});

test('the widget window has the class the desktop entry names', async () => {
  const props = await x('xprop', '-id', await app.windowId('main'), 'WM_CLASS');
  const [, classes] = /WM_CLASS\(STRING\) = (.*)/.exec(props);
  const [, windowClass] = JSON.parse(`[${classes}]`);
  assert.equal(windowClass, entry.StartupWMClass, props);
});

test('the login item starts the installed program', async () => {
  const settings = (await app.invoke('settings', 'get_app_settings')).value;
  assert.deepEqual(
    await app.invoke('settings', 'save_app_settings', { settings: { ...settings, autostart: true } }),
    { ok: true, value: null },
  );
  const item = desktopEntry(`${app.configDir}/autostart/Kelvora.desktop`);
  assert.equal(item.Exec, `"${INSTALLED}"`);
  assert.equal(item.TryExec, INSTALLED);
  assert.deepEqual(
    await app.invoke('settings', 'save_app_settings', { settings: { ...settings, autostart: false } }),
    { ok: true, value: null },
  );
});
