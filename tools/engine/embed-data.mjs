#!/usr/bin/env node
// Builds the served calendar engine "tovrin-date.js": the engine source with the
// per-day data set written into it, so that pages never fetch the data.
//
//   node tools/engine/embed-data.mjs <template.js> <data.json> <out.js>
//
// The data set is the almanac generator's JSON (year -> month -> day -> { t, a, h, e, l });
// it goes in compactly (tools/engine/compact-almanac.mjs), and the engine decodes a
// year when a page first asks for one of its days. Before the output is kept, the
// built engine is loaded and every day of the data set is read back through it: a
// day that would not come out as the data set has it fails the build.
//
// The BS month-length table is written in too, from web/engine/bs-month-lengths.tsv
// beside this program's source tree: it is the one table the almanac generator reads as
// well, so the engine and the data set count days alike.
//
// The output is written to a temporary file beside it and renamed into place, so an
// interrupted build never leaves a torn engine behind.

import { readFileSync, writeFileSync, renameSync, unlinkSync, mkdirSync, realpathSync } from 'node:fs';
import { dirname, basename, join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { APARAHNA_PARTS, CompactError, compactAlmanac } from './compact-almanac.mjs';

// The marker in the template, with the empty data set that keeps the template itself
// a working script.
export const DATA_MARKER = '/* @calendar-data@ */ {}';
export const MONTH_LENGTHS_MARKER = '/* @month-lengths@ */ []';
export const MONTH_LENGTHS = fileURLToPath(new URL('../../web/engine/bs-month-lengths.tsv', import.meta.url));

// ignoreBOM keeps a byte-order mark in the text, so that it can be reported.
const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

class EmbedError extends Error {}

function readUtf8(path, what) {
  let bytes;
  try {
    bytes = readFileSync(path);
  } catch (error) {
    throw new EmbedError(`cannot read ${what} ${path}: ${error.message}`);
  }
  try {
    return decoder.decode(bytes);
  } catch {
    throw new EmbedError(`${what} ${path} is not valid UTF-8`);
  }
}

// In a script object literal a "__proto__" key sets the prototype instead of making a
// property, so such a data set would not survive the trip into the engine intact.
function findProtoKey(value, path) {
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const found = findProtoKey(value[i], `${path}[${i}]`);
      if (found) return found;
    }
  } else if (value !== null && typeof value === 'object') {
    for (const key of Object.keys(value)) {
      if (key === '__proto__') return `${path}.__proto__`;
      const found = findProtoKey(value[key], `${path}.${key}`);
      if (found) return found;
    }
  }
  return null;
}

export function embedData(templateText, jsonText, jsonName = 'data', monthTable = null) {
  const parts = templateText.split(DATA_MARKER);
  if (parts.length !== 2) {
    throw new EmbedError(
      `the template must hold the marker ${DATA_MARKER} exactly once (found ${parts.length - 1})`,
    );
  }
  if (jsonText.charCodeAt(0) === 0xfeff) {
    throw new EmbedError(`${jsonName} starts with a byte-order mark; write it as plain UTF-8`);
  }
  let data;
  try {
    data = JSON.parse(jsonText);
  } catch (error) {
    throw new EmbedError(`${jsonName} is not valid JSON: ${error.message}`);
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) {
    const kind = data === null ? 'null' : Array.isArray(data) ? 'an array' : typeof data;
    throw new EmbedError(`${jsonName} must hold a JSON object, but holds ${kind}`);
  }
  const protoKey = findProtoKey(data, '$');
  if (protoKey) {
    throw new EmbedError(
      `${jsonName} has a "__proto__" key at ${protoKey}, which a script cannot hold as data`,
    );
  }
  let compact;
  try {
    compact = compactAlmanac(data, monthTable ?? parseMonthLengths(readUtf8(MONTH_LENGTHS, 'month lengths')));
  } catch (error) {
    if (error instanceof CompactError) throw new EmbedError(`${jsonName}: ${error.message}`);
    throw error;
  }
  // Joined, not String.replace: "$&" and the like in the names must stay literal.
  const engine = parts[0] + JSON.stringify(compact) + parts[1];
  // A template with the month table still to come cannot run; the caller checks later.
  if (!engine.includes(MONTH_LENGTHS_MARKER)) checkDecoding(engine, data, jsonName);
  return engine;
}

// Loads the engine in a realm of its own and reads every day of the data set back
// through it; refuses an engine that shows any day otherwise.
export function checkDecoding(engineText, data, jsonName = 'data') {
  const logged = [];
  const context = vm.createContext({
    console: { error: (...args) => logged.push(args.map(String).join(' ')) },
  });
  vm.runInContext(engineText, context, { filename: 'tovrin-date.js' });
  const engine = context.TovrinDate;
  for (const yearKey of Object.keys(data)) {
    const year = Number(yearKey);
    // The lunar month a day is in: the last one begun on or before it in its year.
    let lunarMonth = null;
    for (let month = 1; month <= 12; month++) {
      const days = data[yearKey][month] ?? {};
      for (let day = 1; day <= engine.monthLength(year, month - 1); day++) {
        const record = days[day];
        const want =
          record === undefined ? null : { tithi: record.t, holidays: record.h ?? [], events: record.e ?? [] };
        const got = JSON.parse(JSON.stringify(engine.almanacDay(year, month - 1, day)));
        if (JSON.stringify(got) !== JSON.stringify(want)) {
          throw new EmbedError(
            `${jsonName}: BS ${yearKey}-${month}-${day} reads back from the engine as ` +
              `${JSON.stringify(got)}, not ${JSON.stringify(want)}${logged.length ? ` (${logged.join('; ')})` : ''}`,
          );
        }
        const lunar = record?.l;
        if (lunar !== undefined)
          lunarMonth = { month: lunar.m, adhik: lunar.adhik === true, alsoNamed: lunar.also ?? null };
        const wantLunar = record === undefined ? null : lunarMonth;
        const gotLunar = JSON.parse(JSON.stringify(engine.almanacLunarMonth(year, month - 1, day)));
        if (JSON.stringify(gotLunar) !== JSON.stringify(wantLunar)) {
          throw new EmbedError(
            `${jsonName}: the lunar month of BS ${yearKey}-${month}-${day} reads back from the engine as ` +
              `${JSON.stringify(gotLunar)}, not ${JSON.stringify(wantLunar)}${logged.length ? ` (${logged.join('; ')})` : ''}`,
          );
        }
        const wantAparahna = record?.a === undefined ? null : record.a / APARAHNA_PARTS;
        const gotAparahna = engine.almanacAparahna(year, month - 1, day);
        if (gotAparahna !== wantAparahna) {
          throw new EmbedError(
            `${jsonName}: the aparahna of BS ${yearKey}-${month}-${day} reads back from the engine as ` +
              `${gotAparahna}, not ${wantAparahna}${logged.length ? ` (${logged.join('; ')})` : ''}`,
          );
        }
      }
    }
  }
}

// Rows of "year<TAB>12 month lengths"; lines starting with # are comments. Returns
// { firstYear, rows } and refuses gaps, short rows and lengths no BS month has.
export function parseMonthLengths(text, name = 'month lengths') {
  const rows = [];
  let firstYear = null;
  text.split('\n').forEach((line, index) => {
    if (line.trim() === '' || line.startsWith('#')) return;
    const fields = line.trim().split('\t');
    const where = `${name} line ${index + 1}`;
    if (fields.length !== 13 || !fields.every((f) => /^[0-9]+$/.test(f))) {
      throw new EmbedError(`${where}: expected a year and 12 month lengths separated by tabs`);
    }
    const [year, ...lengths] = fields.map(Number);
    if (firstYear === null) firstYear = year;
    if (year !== firstYear + rows.length) {
      throw new EmbedError(`${where}: expected BS ${firstYear + rows.length}, found ${year}`);
    }
    if (!lengths.every((days) => days >= 29 && days <= 32)) {
      throw new EmbedError(`${where}: a BS month has 29 to 32 days`);
    }
    rows.push(lengths);
  });
  if (rows.length === 0) throw new EmbedError(`${name} holds no rows`);
  return { firstYear, rows };
}

// Writes the table in place of its marker, after checking it spans exactly the years
// the template's MIN_BS_YEAR and MAX_BS_YEAR name.
export function embedMonthLengths(templateText, tableText, tableName = 'month lengths') {
  const parts = templateText.split(MONTH_LENGTHS_MARKER);
  if (parts.length !== 2) {
    throw new EmbedError(
      `the template must hold the marker ${MONTH_LENGTHS_MARKER} exactly once (found ${parts.length - 1})`,
    );
  }
  const { firstYear, rows } = parseMonthLengths(tableText, tableName);
  const lastYear = firstYear + rows.length - 1;
  const min = /const MIN_BS_YEAR = (\d+);/.exec(templateText);
  const max = /const MAX_BS_YEAR = (\d+);/.exec(templateText);
  if (!min || !max || Number(min[1]) !== firstYear || Number(max[1]) !== lastYear) {
    throw new EmbedError(
      `${tableName} spans BS ${firstYear}-${lastYear}, the template's MIN_BS_YEAR/MAX_BS_YEAR do not`,
    );
  }
  const literal =
    '[\n' + rows.map((lengths, i) => `    [${lengths.join(', ')}], // ${firstYear + i}`).join('\n') + '\n  ]';
  return parts[0] + literal + parts[1];
}

function writeAtomically(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  const temp = join(dirname(path), `.${basename(path)}.${process.pid}.${randomBytes(4).toString('hex')}.tmp`);
  try {
    writeFileSync(temp, text, { encoding: 'utf8', flag: 'wx' });
    renameSync(temp, path);
  } catch (error) {
    try {
      unlinkSync(temp);
    } catch {
      /* never created or already renamed */
    }
    throw new EmbedError(`cannot write ${path}: ${error.message}`);
  }
}

export function main(argv) {
  if (argv.length !== 3) {
    process.stderr.write('usage: embed-data.mjs <template.js> <data.json> <out.js>\n');
    return 2;
  }
  const [templatePath, dataPath, outPath] = argv;
  try {
    const template = readUtf8(templatePath, 'template');
    const json = readUtf8(dataPath, 'data set');
    const monthLengths = readUtf8(MONTH_LENGTHS, 'month lengths');
    // The table first: the data set's text must never be searched for a marker.
    const withTable = embedMonthLengths(template, monthLengths, MONTH_LENGTHS);
    const monthTable = parseMonthLengths(monthLengths, MONTH_LENGTHS);
    writeAtomically(outPath, embedData(withTable, json, dataPath, monthTable));
    return 0;
  } catch (error) {
    if (!(error instanceof EmbedError)) throw error;
    process.stderr.write(`embed-data: ${error.message}\n`);
    return 1;
  }
}

// Run as a program (not imported): compare real paths, since the build may reach this
// file through a symbolic link.
function isMainModule() {
  try {
    return (
      Boolean(process.argv[1]) &&
      realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url))
    );
  } catch {
    return false;
  }
}

if (isMainModule()) {
  process.exitCode = main(process.argv.slice(2));
}
