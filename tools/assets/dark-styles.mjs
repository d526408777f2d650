// Writes the dark look of the calendar and settings pages from their light
// style sheets, so the two never drift apart:
//   node dark-styles.mjs OUT.css IN.css...
// Every declaration that names a colour of the palette below is repeated, with
// the colour's dark counterpart, under html[data-scheme="dark"] (set by the
// pages' shared script); @media blocks keep their condition. A colour outside
// the palette fails the build, so a new colour gets its dark one when it is
// written. A rule written right after the comment KEPT_MARK below keeps its
// colours in the dark look: it pictures something that does not follow the
// page's look (the widget's own themes, say).
import { readFileSync, writeFileSync } from 'node:fs';

// The pages' slate, blue, red and orange, and what each becomes on dark
// surfaces: backgrounds darken, text lightens, accents keep their hue.
const DARK = {
  '#ffffff': '#1e293b',
  '#f8fafc': '#0f172a',
  '#f1f5f9': '#273449',
  '#e2e8f0': '#334155',
  '#cbd5e1': '#475569',
  '#94a3b8': '#8391a7',
  '#64748b': '#a3b1c4',
  '#5a6b80': '#a3b1c4',
  '#4f5d71': '#b4c0cf',
  '#475569': '#bac6d4',
  '#334155': '#cbd5e1',
  '#1e293b': '#e2e8f0',
  '#0f172a': '#f1f5f9',
  '#3b82f6': '#60a5fa',
  '#2563eb': '#7cb4fc',
  '#1d4ed8': '#93c5fd',
  '#1e40af': '#bfdbfe',
  '#93c5fd': '#1d4ed8',
  '#bfdbfe': '#2a4a7f',
  '#eff6ff': '#1c2f4f',
  '#dc2626': '#f87171',
  '#b91c1c': '#fca5a5',
  '#991b1b': '#fecaca',
  '#fca5a5': '#9b2c2c',
  '#fda4af': '#9f1239',
  '#fecdd3': '#6b2330',
  '#fee2e2': '#4a1f27',
  '#ffe4e6': '#3d1c24',
  '#fef2f2': '#35191f',
  '#fecaca': '#7f1d1d',
  '#9a3412': '#fed7aa',
  '#fed7aa': '#7c2d12',
  '#fff7ed': '#33210f',
  // The violet of the person's own days.
  '#7c3aed': '#a78bfa',
  '#6b21a8': '#d8b4fe',
  '#5b21b6': '#c4b5fd',
  '#3b0764': '#ede9fe',
  '#ddd6fe': '#4c1d95',
  '#f5f3ff': '#2e1065',
};

const HEX = /#[0-9a-fA-F]{3,8}\b/g;
const KEPT_MARK = '/* the same in the dark look */';
// What the mark becomes when the comments are taken out: a word no selector has.
const KEPT = '\u0000kept\u0000';

function fail(message) {
  console.error(`dark-styles: ${message}`);
  process.exit(1);
}

function expand(hex) {
  const h = hex.toLowerCase();
  return h.length === 4 ? `#${h[1]}${h[1]}${h[2]}${h[2]}${h[3]}${h[3]}` : h;
}

// The text of the block that opens at `open` (a "{"), and where it ends.
function block(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return { body: text.slice(open + 1, i), end: i + 1 };
  }
  fail('a block is not closed');
}

function darkDeclarations(body, where) {
  const out = [];
  for (const declaration of body.split(';')) {
    const colon = declaration.indexOf(':');
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim();
    const value = declaration.slice(colon + 1).trim();
    if (!HEX.test(value)) continue;
    HEX.lastIndex = 0;
    const dark = value.replace(HEX, (hex) => {
      const mapped = DARK[expand(hex)];
      if (!mapped) fail(`${where}: ${hex} has no dark colour`);
      return mapped;
    });
    out.push(`  ${property}: ${dark};`);
  }
  return out;
}

// The dark rules of a list of rules (the top level or one @media block).
function darkRules(text, file) {
  const out = [];
  let at = 0;
  while (at < text.length) {
    const open = text.indexOf('{', at);
    if (open < 0) break;
    const prelude = text.slice(at, open).trim();
    const { body, end } = block(text, open);
    at = end;
    if (prelude.startsWith('@media') || prelude.startsWith('@supports')) {
      const inner = darkRules(body, file);
      if (inner.length > 0) out.push(`${prelude} {`, ...inner.map((line) => `  ${line}`), '}');
    } else if (prelude.includes(KEPT)) {
      continue;
    } else if (!prelude.startsWith('@')) {
      const declarations = darkDeclarations(body, `${file}: ${prelude}`);
      if (declarations.length === 0) continue;
      const selectors = prelude
        .split(',')
        .map((selector) => `html[data-scheme="dark"] ${selector.trim()}`)
        .join(',\n');
      out.push(`${selectors} {`, ...declarations, '}');
    }
  }
  return out;
}

const [outFile, ...inputs] = process.argv.slice(2);
if (!outFile || inputs.length === 0) fail('usage: dark-styles.mjs OUT.css IN.css...');
const lines = ['/* The dark look, written by tools/assets/dark-styles.mjs from the light style sheets. */'];
for (const input of inputs) {
  const text = readFileSync(input, 'utf8')
    .replaceAll(KEPT_MARK, KEPT)
    .replace(/\/\*[\s\S]*?\*\//g, '');
  lines.push(...darkRules(text, input));
}
writeFileSync(outFile, `${lines.join('\n')}\n`);
