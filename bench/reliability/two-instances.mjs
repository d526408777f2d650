// Two programs at once on one config folder (two sessions of one person
// sharing a home folder: each has its own runtime folder, so neither hands
// over to the other), both saving in a loop. Meanwhile
// both files are read as fast as possible: every read must find a whole file
// in the written form. At the end each program saves once more, one after the
// other: the file holds the later record, and both programs answer it (the
// host keeps no copy in memory).
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { APP_ID, sleep } from '../../tests/e2e/harness.mjs';
import { readPositionText, readSettingsText } from './files.mjs';

const loop = (tag) => `(() => {
  window.__saves = 0;
  window.__stop = false;
  window.__storm = (async () => {
    const base = await kelvora.invoke('get_app_settings');
    for (let n = 1; !window.__stop; n += 1) {
      await kelvora.invoke('save_app_settings', { settings: { ...base,
        widgetTheme: ['glass', 'dark', 'flat'][n % 3], showWeekday: n % 2 === 0,
        showEnglishDate: n % 5 === 0, showGridTithi: '${tag}' === 'a' } })
        .then(() => { window.__saves += 1; }, () => {});
      await kelvora.invoke('set_widget_size', { width: 200 + n % 250, height: 54 + n % 86 }).catch(() => {});
    }
    return window.__saves;
  })();
})()`;

export async function twoInstances({ seconds, startApp }) {
  const configDir = mkdtempSync(join(tmpdir(), 'kelvora-two-'));
  const appDir = join(configDir, APP_ID);
  const runtimeDirs = [0, 1].map(() => mkdtempSync(join(tmpdir(), 'kelvora-run-')));
  const apps = await Promise.all(
    runtimeDirs.map((dir) => startApp({ configDir, env: { XDG_RUNTIME_DIR: dir } })),
  );
  const result = { reads: 0, bad: [], saves: [0, 0], lastWriterWins: false };
  try {
    const [a, b] = await Promise.all(apps.map((app) => app.page('main')));
    await a.evaluate(loop('a'));
    await b.evaluate(loop('b'));
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end) {
      for (const [name, reader] of [
        ['app-settings.json', readSettingsText],
        ['widget-position.txt', readPositionText],
      ]) {
        const path = join(appDir, name);
        if (!existsSync(path)) continue;
        const value = reader(readFileSync(path, 'utf8'));
        result.reads += 1;
        if (value instanceof Error && result.bad.length < 10) result.bad.push(`${name}: ${value.message}`);
        else if (value instanceof Error) result.bad.push('…');
      }
      await sleep(1);
    }
    await Promise.all([a, b].map((page) => page.evaluate('window.__stop = true')));
    result.saves = await Promise.all([a, b].map((page) => page.evaluate('window.__storm')));

    const record = (await apps[0].invoke('main', 'get_app_settings')).value;
    await apps[0].invoke('main', 'save_app_settings', { settings: { ...record, widgetTheme: 'dark' } });
    await apps[1].invoke('main', 'save_app_settings', { settings: { ...record, widgetTheme: 'flat' } });
    const file = readSettingsText(readFileSync(join(appDir, 'app-settings.json'), 'utf8'));
    const answers = await Promise.all(
      apps.map(async (app) => (await app.invoke('main', 'get_app_settings')).value),
    );
    result.lastWriterWins = file.widgetTheme === 'flat' && answers.every((r) => r.widgetTheme === 'flat');
    result.final = { file: file.widgetTheme, answers: answers.map((r) => r.widgetTheme) };
  } finally {
    await Promise.all(apps.map((app) => app.stop()));
    rmSync(configDir, { recursive: true, force: true });
    for (const dir of runtimeDirs) rmSync(dir, { recursive: true, force: true });
  }
  return result;
}
