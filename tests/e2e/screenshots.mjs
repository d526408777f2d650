// Starts the program on the current (virtual) display, brings its three
// windows up and saves a picture of each page:
//   node tests/e2e/screenshots.mjs PROGRAM OUTPUT_FOLDER
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { sleep, startApp, waitFor } from './harness.mjs';

const [program, outDir] = process.argv.slice(2);
if (!program || !outDir) {
  console.error('usage: node screenshots.mjs PROGRAM OUTPUT_FOLDER');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });

const app = await startApp({ program });
try {
  await app.invoke('main', 'show_calendar_window');
  await app.invoke('main', 'show_settings_window', { page: 'about' });
  for (const label of ['main', 'calendar', 'settings']) {
    const page = await app.page(label);
    await waitFor(() => page.evaluate('document.fonts.status === "loaded"'), { what: `${label} fonts` });
    await sleep(300);
    const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
    const file = join(outDir, `${label}.png`);
    writeFileSync(file, Buffer.from(data, 'base64'));
    console.log(`saved ${file}`);
  }
  console.log(`Kelvora started and showed its three windows; screenshots are in ${outDir}.`);
} finally {
  await app.stop();
}
