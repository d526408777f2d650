// Stages the served page set into one folder before it is packed:
//   node stage-web.mjs --out DIR --portfolio URL --version X.Y.Z
//        [--file SERVED=SOURCE]... [--concat SERVED=SRC1,SRC2,...]... [--ofl SERVED=DEBIAN_COPYRIGHT]
// Pages and scripts get @KELVORA_VERSION@ (the project's version) substituted,
// HTML pages @KELVORA_PORTFOLIO_URL@ as well, and the content security
// policy inserted as the first element of <head>; the policy carries the
// SHA-256 hash of every inline script of every page (one policy for all).
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

function fail(message) {
  console.error(`stage-web: ${message}`);
  process.exit(1);
}

const args = process.argv.slice(2);
let outDir = null;
let portfolio = null;
let version = null;
const entries = [];
for (let i = 0; i < args.length; i += 2) {
  const flag = args[i];
  const value = args[i + 1];
  if (value === undefined) fail(`missing value after ${flag}`);
  if (flag === '--out') outDir = value;
  else if (flag === '--portfolio') portfolio = value;
  else if (flag === '--version') version = value;
  else if (flag === '--file' || flag === '--concat' || flag === '--ofl') {
    const eq = value.indexOf('=');
    if (eq <= 0) fail(`expected SERVED=SOURCE, got ${value}`);
    entries.push({ kind: flag.slice(2), served: value.slice(0, eq), source: value.slice(eq + 1) });
  } else fail(`unknown option ${flag}`);
}
if (!outDir || !portfolio || !version) fail('--out, --portfolio and --version are required');
if (!/^\d+\.\d+\.\d+$/.test(version)) fail(`the version must be MAJOR.MINOR.PATCH: ${version}`);

try {
  const url = new URL(portfolio);
  if (url.protocol !== 'https:') fail(`the portfolio URL must be https: ${portfolio}`);
} catch {
  fail(`not a URL: ${portfolio}`);
}

// The OFL paragraph of a Debian copyright file, as plain licence text.
function oflText(copyrightFile) {
  const lines = readFileSync(copyrightFile, 'utf8').split('\n');
  const begin = lines.findIndex(
    (line, index) => line === 'License: OFL-1.1' && (lines[index + 1] ?? '').startsWith(' '),
  );
  if (begin < 0) fail(`no OFL-1.1 licence text in ${copyrightFile}`);
  const body = [];
  for (let i = begin + 1; i < lines.length && lines[i].startsWith(' '); i++) {
    body.push(lines[i] === ' .' ? '' : lines[i].slice(1));
  }
  return [
    'Copyright 2010-2020 Google Inc. and Google LLC, with Reserved Font Name "Noto".',
    'This Font Software (Noto Sans Devanagari UI) is licensed under the SIL Open Font License, Version 1.1.',
    'This license is copied below.',
    '',
    'SIL OPEN FONT LICENSE Version 1.1',
    '',
    ...body,
    '',
  ].join('\n');
}

const files = new Map();
for (const entry of entries) {
  let content;
  try {
    if (entry.kind === 'file') content = readFileSync(entry.source);
    else if (entry.kind === 'concat') {
      content = Buffer.concat(entry.source.split(',').map((source) => readFileSync(source)));
    } else content = Buffer.from(oflText(entry.source), 'utf8');
  } catch (error) {
    fail(`cannot read ${entry.source}: ${error.message}`);
  }
  if (/\.(html|js)$/.test(entry.served)) {
    content = Buffer.from(content.toString('utf8').replaceAll('@KELVORA_VERSION@', version), 'utf8');
  }
  files.set(entry.served, content);
}

const inlineScript = /<script>([\s\S]*?)<\/script>/g;
const hashes = new Set();
for (const [served, content] of files) {
  if (!served.endsWith('.html')) continue;
  let html = content.toString('utf8').replaceAll('@KELVORA_PORTFOLIO_URL@', portfolio);
  if (/<script\s[^>]*>[^<]+<\/script>/.test(html.replace(/<script\s[^>]*src=[^>]*>\s*<\/script>/g, ''))) {
    fail(`${served}: inline scripts must be plain <script> elements without attributes`);
  }
  for (const match of html.matchAll(inlineScript)) {
    hashes.add(`'sha256-${createHash('sha256').update(match[1], 'utf8').digest('base64')}'`);
  }
  files.set(served, html);
}

// Only what the pages use: their own files, the hashed inline scripts, style
// set from script (which a policy does not govern), no frames, plug-ins,
// forms or <base>. A style attribute or <style> element in a page is refused.
if (
  /<style[\s>]|\sstyle\s*=/i.test(
    [...files]
      .filter(([p]) => p.endsWith('.html'))
      .map(([, c]) => c)
      .join('\n'),
  )
) {
  fail('pages must keep their styles in the style sheets (no style attributes or <style> elements)');
}
const policy = [
  "default-src 'self'",
  ['script-src', "'self'", ...[...hashes].sort()].join(' '),
  "style-src 'self'",
  "font-src 'self'",
  "img-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

for (const [served, content] of files) {
  let out = content;
  if (served.endsWith('.html')) {
    const head = content.match(/<head(\s[^>]*)?>/i);
    if (!head) fail(`${served}: no <head> element`);
    const meta = `<meta http-equiv="Content-Security-Policy" content="${policy}">`;
    const at = head.index + head[0].length;
    out = Buffer.from(content.slice(0, at) + meta + content.slice(at), 'utf8');
  }
  const target = join(outDir, served);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(`${target}.tmp`, out);
  renameSync(`${target}.tmp`, target);
}
writeFileSync(join(outDir, 'content-security-policy.txt'), policy);
