// Crash safety of the two files. Again and again: start the real program on
// one config folder, let the widget page fire a storm of set_widget_size and
// save_app_settings calls, and SIGKILL the program with all its processes at
// a random moment. After each kill both files must be absent, the previous
// content or content the storm wrote — never empty, cut off or mixed — and
// the next start must read them: get_app_settings answers the file's record.
//
//   node bench/crash-safety.mjs [rounds=200]
// Needs a desktop (see bench/README.md) and KELVORA_PROGRAM. Prints figures
// and a final line "N of N kills left readable files"; exits 1 otherwise.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { APP_ID, sleep, startApp, waitFor } from '../tests/e2e/harness.mjs';
import { killTree, readPositionText, readSettingsText } from './reliability/files.mjs';

const rounds = Number(process.argv[2] ?? 200);
// A DevTools socket cut by a kill may still report its end; that says
// nothing about the files.
process.on('uncaughtException', (error) => {
  if (error.code === 'EPIPE' || error.code === 'ECONNRESET') return;
  console.error(error);
  process.exit(2);
});
const configDir = mkdtempSync(join(tmpdir(), 'kelvora-crash-'));
const appDir = join(configDir, APP_ID);
const read = (name) => (existsSync(join(appDir, name)) ? readFileSync(join(appDir, name), 'utf8') : null);

// The storm: calls fired without waiting, up to eight at a time, themes long
// enough that a write takes more than one system call. Every record it can
// write carries a theme of the form "storm-<round>-<n>-...".
const storm = (round) => `(() => {
  window.__calls = 0;
  const record = {
    autostart: false, alwaysOnTop: true, autoSnap: true, closeToTray: true,
    widgetSizePreset: 'custom', widgetWidth: 254, widgetHeight: 70, widgetTheme: 'glass',
    showResizeGrip: true, showTithiPill: true, showEnglishDate: true, showWeekday: true,
    highlightHolidays: true, showGridTithi: true, showHighlightsRibbon: true,
  };
  let n = 0;
  const one = () => {
    n += 1;
    const call = n % 2
      ? kelvora.invoke('set_widget_size', { width: 200 + (n * 7) % 250, height: 54 + (n * 3) % 86 })
      : kelvora.invoke('save_app_settings', { settings: {
          ...record, widgetWidth: 200 + n % 250, showWeekday: n % 3 === 0,
          widgetTheme: 'storm-${round}-' + n + '-' + 'x'.repeat((n * 997) % 20000) } });
    return call.catch(() => {}).then(() => { window.__calls += 1; });
  };
  const lane = () => one().then(lane);
  for (let i = 0; i < 8; i += 1) lane();
})()`;

// A file after the kill: absent only if it was absent, else the content it
// had or a whole record the storm could have written: a saved one (theme of
// this round) or one written by set_widget_size, which keeps the theme the
// file had (or the default's, "glass").
function check(name, text, previous, round, reader) {
  if (text === null) return previous === null ? null : `${name} vanished`;
  if (text === previous) return null;
  const value = reader(text);
  if (value instanceof Error) return `${name}: ${value.message}`;
  if (name === 'app-settings.json') {
    const kept = previous === null ? 'glass' : JSON.parse(previous).widgetTheme;
    if (value.widgetTheme !== kept && !value.widgetTheme.startsWith(`storm-${round}-`))
      return `${name} holds a record nobody wrote (theme ${value.widgetTheme.slice(0, 40)})`;
  }
  return null;
}

let good = 0;
let calls = 0;
let leftovers = 0;
const failures = [];
const started = Date.now();
let previous = { settings: null, position: null };
for (let round = 1; round <= rounds; round += 1) {
  const app = await startApp({ configDir, waitForPages: false });
  let problem = null;
  try {
    const main = await app.page('main');
    await waitFor(() => main.evaluate('typeof kelvora === "object"'), { what: 'the bridge' });
    // The files as the killed run left them must read back as they are.
    if (previous.settings !== null) {
      const answer = await app.invoke('main', 'get_app_settings');
      if (JSON.stringify(answer.value) !== JSON.stringify(JSON.parse(previous.settings)))
        problem = `round ${round}: get_app_settings does not answer the file's record`;
    }
    // Start-up itself rewrites the position (restore); take the state now.
    await sleep(Math.random() * 200);
    const before = { settings: read('app-settings.json'), position: read('widget-position.txt') };
    await main.evaluate(storm(round));
    await sleep(50 + Math.random() * 1500);
    calls += await main.evaluate('window.__calls');
    // DevTools sockets closed first: a socket the kill cuts would only raise
    // errors here, not tell anything about the files.
    for (const session of app.sessions.values()) session.close();
    app.sessions.clear();
    killTree(app.pid);
    await app.exitCode;
    const after = { settings: read('app-settings.json'), position: read('widget-position.txt') };
    problem ??= check('app-settings.json', after.settings, before.settings, round, readSettingsText);
    problem ??= check('widget-position.txt', after.position, before.position, round, readPositionText);
    if (problem && !problem.startsWith('round')) problem = `round ${round}: ${problem}`;
    previous = after;
  } catch (error) {
    problem = `round ${round}: ${error.message}`;
  } finally {
    await app.stop();
  }
  const stray = readdirSync(appDir).filter((f) => f.includes('.tmp-'));
  leftovers = stray.length;
  if (problem) failures.push(problem);
  else good += 1;
  if (round % 20 === 0)
    console.log(`${round} rounds, ${good} readable, ${leftovers} temporary files left so far`);
}

const seconds = ((Date.now() - started) / 1000).toFixed(0);
console.log(`calls answered before the kills: ${calls}`);
console.log(`temporary files left behind by the kills: ${leftovers}`);
console.log(`time: ${seconds} s`);
for (const failure of failures.slice(0, 20)) console.log(`FAIL ${failure}`);
console.log(`${good} of ${rounds} kills left readable files`);
rmSync(configDir, { recursive: true, force: true });
process.exit(good === rounds ? 0 : 1);
