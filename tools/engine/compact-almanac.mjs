// Writes the almanac generator's per-day data set (year -> month 1-12 -> day ->
// { t: tithi, a: aparahna, h: public holidays, e: events, l: lunar month }) in the compact
// form the calendar engine decodes one year at a time: every name once in a table, and per
// year a block of four strings, the tithis as runs, the names as references, the aparahnas
// (the part of the day's afternoon the sunrise tithi holds, in 2048ths) as runs of whole
// afternoons and a two-letter part where the tithi changes inside one, and the lunar months
// as two letters for each day one begins on. The engine's template
// (web/engine/tovrin-date.template.js, near ALMANAC) describes the letters; the build
// decodes every day again through the built engine before it keeps the output.

export const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_';

// The sixteen names a tithi is published under: 1-14 of either fortnight, the full
// moon (15) and the new moon (30).
export const TITHI_NAMES = Object.freeze([
  'प्रतिपदा',
  'द्वितीया',
  'तृतीया',
  'चतुर्थी',
  'पञ्चमी',
  'षष्ठी',
  'सप्तमी',
  'अष्टमी',
  'नवमी',
  'दशमी',
  'एकादशी',
  'द्वादशी',
  'त्रयोदशी',
  'चतुर्दशी',
  'पूर्णिमा',
  'औंसी',
]);

// A name reference is two letters: index * 2 + holiday flag below 64 * 64.
const MAX_NAMES = 2048;
const RUN_BASE = 31; // letter 32 is a run of one day
const MAX_RUN = 32;
const GAP_MORE = 63;
// Aparahna letters: 0-15 a run of 1-16 days whose sunrise tithi holds the whole afternoon,
// 16-31 a run of 1-16 whose next tithi does, 32-63 and one more letter a share of 1-2047 in 2048.
export const APARAHNA_PARTS = 2048;
const APARAHNA_RUN = 16;
const APARAHNA_PART = 32;
// Lunar month letters: a gap (days since the previous month's first day, or since day 0 of
// the year for the first), then the name 1-12 less one, plus 16 for an added month, plus 32
// for a lost month, which also carries the next name.
const LUNAR_ADHIK = 16;
const LUNAR_LOST = 32;

export class CompactError extends Error {}

// The tithi numbers (1-30) a name stands for.
function tithiNumbers(name) {
  const index = TITHI_NAMES.indexOf(name);
  if (index < 0) return null;
  if (index === 14) return [15];
  if (index === 15) return [30];
  return [index + 1, index + 16];
}

// The aparahna letters of a year, from each day's part (null for a day without a record).
function aparahnaLetters(parts) {
  let text = '';
  let runKind = null;
  let run = 0;
  const flush = () => {
    if (run > 0) text += ALPHABET[(runKind === 'next' ? APARAHNA_RUN : 0) + run - 1];
    run = 0;
  };
  for (const part of parts) {
    // A day without a record takes a whole afternoon; the engine never reads it.
    const value = part ?? APARAHNA_PARTS;
    if (value === APARAHNA_PARTS || value === 0) {
      const kind = value === 0 ? 'next' : 'sunrise';
      if (kind !== runKind || run === APARAHNA_RUN) flush();
      runKind = kind;
      run++;
    } else {
      flush();
      text += ALPHABET[APARAHNA_PART + (value >> 6)] + ALPHABET[value & 63];
    }
  }
  flush();
  return text;
}

const isTable = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function isDecimal(key, low, high) {
  const value = Number(key);
  return Number.isInteger(value) && value >= low && value <= high && String(value) === key;
}

function nameList(value, where) {
  if (!Array.isArray(value) || !value.every((name) => typeof name === 'string' && name !== '')) {
    throw new CompactError(`${where} must be a list of names (non-empty texts)`);
  }
  return value;
}

// The lunar month letter of a day's `l` record { m: 1-12, adhik?: true, also?: the next name }.
function lunarMonthLetter(record, where) {
  if (!isTable(record)) throw new CompactError(`${where}: the lunar month (l) must be { m, adhik, also }`);
  const extra = Object.keys(record).filter((key) => !['m', 'adhik', 'also'].includes(key));
  if (extra.length > 0)
    throw new CompactError(`${where}: the lunar month has unknown fields: ${extra.join(', ')}`);
  const { m, adhik = false, also = null } = record;
  if (!Number.isInteger(m) || m < 1 || m > 12)
    throw new CompactError(`${where}: lunar month ${JSON.stringify(m)} is not 1-12`);
  if (typeof adhik !== 'boolean') throw new CompactError(`${where}: adhik must be true or false`);
  // A lost month holds two sankrantis, so its second name is always the one after its first.
  if (also !== null && also !== (m % 12) + 1) {
    throw new CompactError(
      `${where}: a lost month ${m} can only also be named ${(m % 12) + 1}, not ${JSON.stringify(also)}`,
    );
  }
  if (adhik && also !== null) throw new CompactError(`${where}: a month cannot be both added and lost`);
  return ALPHABET[m - 1 + (adhik ? LUNAR_ADHIK : 0) + (also !== null ? LUNAR_LOST : 0)];
}

// data: the parsed data set; monthTable: { firstYear, rows } of the month-length table.
// Returns { names, years } ready to be written as JSON.
export function compactAlmanac(data, monthTable) {
  if (!isTable(data)) throw new CompactError('the data set must be an object of BS years');
  const lastYear = monthTable.firstYear + monthTable.rows.length - 1;
  const names = [];
  const nameIds = new Map();
  const nameId = (name) => {
    if (!nameIds.has(name)) {
      if (names.length >= MAX_NAMES) throw new CompactError(`more than ${MAX_NAMES} distinct names`);
      nameIds.set(name, names.length);
      names.push(name);
    }
    return nameIds.get(name);
  };
  const letter = (value) => ALPHABET[value];
  const years = {};
  const yearKeys = Object.keys(data).sort((a, b) => Number(a) - Number(b));
  for (const yearKey of yearKeys) {
    if (!isDecimal(yearKey, monthTable.firstYear, lastYear)) {
      throw new CompactError(
        `"${yearKey}" is not a BS year of the month-length table (${monthTable.firstYear}-${lastYear})`,
      );
    }
    const months = data[yearKey];
    if (!isTable(months)) throw new CompactError(`${yearKey} must be an object of months`);
    for (const monthKey of Object.keys(months)) {
      if (!isDecimal(monthKey, 1, 12))
        throw new CompactError(`${yearKey}: "${monthKey}" is not a month 1-12`);
    }
    const lengths = monthTable.rows[Number(yearKey) - monthTable.firstYear];
    let tithiText = '';
    let nameText = '';
    let previous = 0;
    let run = 0;
    let lastNamedDay = 0;
    let dayOfYear = 0;
    const aparahnas = [];
    let lunarText = '';
    let lastLunarStart = 0;
    let aparahnaDays = 0;
    let recordDays = 0;
    const flushRun = () => {
      if (run > 0) tithiText += letter(RUN_BASE + run);
      run = 0;
    };
    for (let month = 1; month <= 12; month++) {
      const days = months[month] ?? {};
      if (!isTable(days)) throw new CompactError(`${yearKey}-${month} must be an object of days`);
      for (const dayKey of Object.keys(days)) {
        if (!isDecimal(dayKey, 1, lengths[month - 1])) {
          throw new CompactError(
            `${yearKey}-${month}: "${dayKey}" is not a day of the month (1-${lengths[month - 1]})`,
          );
        }
      }
      for (let day = 1; day <= lengths[month - 1]; day++, dayOfYear++) {
        const where = `${yearKey}-${month}-${day}`;
        const record = days[day];
        if (record === undefined) {
          flushRun();
          tithiText += letter(0);
          previous = 0;
          aparahnas.push(null);
          continue;
        }
        if (!isTable(record)) throw new CompactError(`${where} must be a record { t, h, e }`);
        const extra = Object.keys(record).filter((key) => !['t', 'a', 'h', 'e', 'l'].includes(key));
        if (extra.length > 0)
          throw new CompactError(`${where} has fields the engine does not read: ${extra.join(', ')}`);
        const candidates = tithiNumbers(record.t);
        if (candidates === null) {
          throw new CompactError(
            `${where}: tithi ${JSON.stringify(record.t)} is not one of the sixteen names`,
          );
        }
        // Either fortnight's number shows the same name; the one after the day before's
        // keeps the run going.
        const expected = previous === 0 ? 0 : (previous % 30) + 1;
        let tithi = candidates[0];
        if (previous !== 0) {
          const ahead = (number) => (number - expected + 30) % 30;
          tithi = candidates.reduce((best, number) => (ahead(number) < ahead(best) ? number : best));
        }
        if (previous !== 0 && tithi === expected) {
          run++;
          if (run === MAX_RUN) flushRun();
        } else {
          flushRun();
          tithiText += letter(tithi);
        }
        previous = tithi;

        recordDays++;
        if (record.a === undefined) {
          aparahnas.push(null);
        } else {
          if (!Number.isInteger(record.a) || record.a < 0 || record.a > APARAHNA_PARTS) {
            throw new CompactError(
              `${where}: aparahna ${JSON.stringify(record.a)} is not a whole number 0-${APARAHNA_PARTS}`,
            );
          }
          aparahnas.push(record.a);
          aparahnaDays++;
        }

        if (record.l !== undefined) {
          const gap = dayOfYear - lastLunarStart;
          // Lunar months last 29 or 30 days; a longer gap means a month start is missing.
          if (gap >= 64) throw new CompactError(`${where}: ${gap} days since the last lunar month began`);
          lunarText += letter(gap) + lunarMonthLetter(record.l, where);
          lastLunarStart = dayOfYear;
        }

        const entries = [
          ...nameList(record.h ?? [], `${where} h`).map((name) => [name, 1]),
          ...nameList(record.e ?? [], `${where} e`).map((name) => [name, 0]),
        ];
        for (const [name, holiday] of entries) {
          let gap = dayOfYear - lastNamedDay;
          while (gap >= GAP_MORE) {
            nameText += letter(GAP_MORE);
            gap -= GAP_MORE;
          }
          const ref = nameId(name) * 2 + holiday;
          nameText += letter(gap) + letter(ref >> 6) + letter(ref & 63);
          lastNamedDay = dayOfYear;
        }
      }
    }
    flushRun();
    // The afternoon rule needs every day of a year, so a year gives all or none.
    if (aparahnaDays > 0 && aparahnaDays !== recordDays) {
      throw new CompactError(
        `${yearKey}: ${aparahnaDays} of ${recordDays} days give the aparahna (a); give it for every day or none`,
      );
    }
    // A year is decoded on its own, so its first day says which lunar month it is in.
    if (lunarText !== '' && !lunarText.startsWith(letter(0))) {
      throw new CompactError(`${yearKey}: the first day of a year giving lunar months must say its own (l)`);
    }
    const block = [tithiText, nameText, aparahnaDays > 0 ? aparahnaLetters(aparahnas) : ''];
    if (lunarText !== '') block.push(lunarText);
    years[yearKey] = block;
  }
  return { names, years };
}
