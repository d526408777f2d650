// Runs sni_host.py, the test desktop's notification area, and talks to it:
// one JSON request per line in, one JSON answer per line out.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// Debian's interpreter carries python3-dbus and python3-gi; a python3 found
// first on PATH (a virtualenv, pyenv) usually does not.
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

export async function startTrayHost() {
  const child = spawn(PYTHON, [join(here, 'sni_host.py')], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on('exit', (code) => done(code)));
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const next = () =>
    new Promise((done, fail) => {
      waiting.push(done);
      exited.then((code) => fail(new Error(`sni_host.py exited (${code}): ${stderr}`)));
    });

  const ready = await next();
  if (!ready.ready) throw new Error(`the notification area did not start: ${ready.error ?? stderr}`);

  // Requests are answered in order, so one queue of resolvers is enough.
  const request = async (op, args = {}) => {
    const answer = next();
    child.stdin.write(`${JSON.stringify({ op, ...args })}\n`);
    const { ok, value, error } = await answer;
    if (!ok) throw new Error(`${op}: ${error}`);
    return value;
  };

  return {
    request,
    // The D-Bus service of the tray icon that the process `pid` registered.
    async itemOf(pid, { timeout = 15000 } = {}) {
      const item = await waitFor(async () => (await request('items')).find((i) => i.pid === pid), {
        what: `the tray icon of process ${pid}`,
        timeout,
      });
      return item.service;
    },
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}
