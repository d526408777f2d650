// A stand-in for the desktop's URL opener: a folder holding an `xdg-open`
// that records its arguments, to be put first on PATH.
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function fakeOpener() {
  const dir = mkdtempSync(join(tmpdir(), 'kelvora-opener-'));
  const log = join(dir, 'opened.log');
  const script = join(dir, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
  chmodSync(script, 0o755);
  return {
    env: { PATH: `${dir}:${process.env.PATH}` },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}
