// Strict readers of the program's two files, for the reliability scripts:
// a file passes only if it is exactly what the program writes, so an empty,
// cut-off or interleaved file is caught, not just an unparsable one.
import { execFileSync } from 'node:child_process';

export const SETTINGS_KEYS = [
  'autostart',
  'alwaysOnTop',
  'autoSnap',
  'closeToTray',
  'widgetSizePreset',
  'widgetWidth',
  'widgetHeight',
  'widgetTheme',
  'showResizeGrip',
  'showTithiPill',
  'showEnglishDate',
  'showWeekday',
  'highlightHolidays',
  'showGridTithi',
  'showHighlightsRibbon',
  'language',
  'colorScheme',
  'textScale',
  'trayShowsDate',
  'todayIn',
  'remindHolidayEve',
  'holidayEveTime',
];

// The file layout: "{" line, one two-space-indented "key": value line per
// field, "}" with no final line break.
export function serializeSettings(record) {
  const keys = 'version' in record ? ['version', ...SETTINGS_KEYS] : SETTINGS_KEYS;
  const lines = keys.map((key) => `  ${JSON.stringify(key)}: ${JSON.stringify(record[key])}`);
  return `{\n${lines.join(',\n')}\n}`;
}

// The record held by a settings file's text, or an Error saying what is wrong.
export function readSettingsText(text) {
  if (text.length === 0) return new Error('empty settings file');
  let record;
  try {
    record = JSON.parse(text);
  } catch (error) {
    return new Error(`settings file does not parse: ${error.message}`);
  }
  // The program writes its version first, then the record's fields.
  const keys = Object.keys(record ?? {});
  if (keys.join() !== ['version', ...SETTINGS_KEYS].join())
    return new Error(`settings keys are ${keys.join()}`);
  if (!Number.isInteger(record.version) || record.version < 1) return new Error(`version ${record.version}`);
  if (serializeSettings(record) !== text) return new Error('settings file is not in the written layout');
  return record;
}

export function readPositionText(text) {
  const match = /^(-?\d+),(-?\d+)$/.exec(text);
  if (!match) return new Error(`position file holds ${JSON.stringify(text.slice(0, 80))}`);
  return { x: Number(match[1]), y: Number(match[2]) };
}

// Every process below `pid` (the web engine's helpers), deepest last.
export function descendants(pid) {
  let children = [];
  try {
    children = execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' })
      .split('\n')
      .map((s) => Number(s.trim()))
      .filter(Boolean);
  } catch {
    // ps exits non-zero when there are none
  }
  return children.flatMap((child) => [child, ...descendants(child)]);
}

// SIGKILL to the program and every process it started, in one sweep.
export function killTree(pid) {
  const all = [pid, ...descendants(pid)];
  for (const p of all) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  return all.length;
}
