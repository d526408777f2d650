/*
 * Kelvora calendar engine: Bikram Sambat (BS) <-> Gregorian (AD) conversion for
 * BS 2000-2090, per-day tithi/holiday/festival information and the Nepali
 * vocabulary shown on screen.
 *
 * A classic page script (no modules): the widget and calendar pages load it before
 * their own script and find one frozen object, globalThis.TovrinDate.
 *
 * Every date converts by the calendar date the computer's clock and time zone show.
 * No Nepal-time offset is applied anywhere: a user abroad sees the BS date of the day
 * on their own wall calendar.
 *
 * The served tovrin-date.js is produced from this source at build time by
 * tools/engine/embed-data.mjs, which puts the per-day data set (the almanac generator's
 * nepal-calendar-data.json, in a compact form) in place of the calendar-data marker below.
 */
(function (global) {
  'use strict';

  const MIN_BS_YEAR = 2000;
  const MAX_BS_YEAR = 2090;
  const MS_PER_DAY = 86400000;

  // The one fixed BS/AD correspondence; everything else is counted from it.
  const ANCHOR = Object.freeze({
    bsYear: 2083, bsMonth: 1, bsDay: 1,
    adYear: 2026, adMonth: 4, adDay: 14,
  });

  // Month lengths in days, one row per BS year from MIN_BS_YEAR, months 1-12, written
  // in by the build from web/engine/bs-month-lengths.tsv. It never leaves this closure,
  // so it is not frozen: every conversion walks up to 1092 of its entries, and V8 reads
  // frozen arrays about half as fast.
  const BS_MONTH_LENGTHS = /* @month-lengths@ */ [];

  // ---------------------------------------------------------------------------
  // Conversion core. Months are 1-based here and in every error message.

  function yearError(bsYear) {
    return new RangeError(
      `BS year ${bsYear} is outside the supported range ${MIN_BS_YEAR}-${MAX_BS_YEAR}.`);
  }

  function isMonthNumber(month) {
    return Number.isInteger(month) && month >= 1 && month <= 12;
  }

  function monthLengths(bsYear) {
    // Number.isInteger also turns away fractional years and text such as "2083",
    // which would otherwise index a row by accident.
    if (!Number.isInteger(bsYear) || bsYear < MIN_BS_YEAR || bsYear > MAX_BS_YEAR) {
      throw yearError(bsYear);
    }
    return BS_MONTH_LENGTHS[bsYear - MIN_BS_YEAR];
  }

  function bsDaysInMonth(bsYear, month) {
    if (!isMonthNumber(month)) {
      throw new RangeError(`BS month must be 1-12, got ${month}.`);
    }
    return monthLengths(bsYear)[month - 1];
  }

  // The day index (from MIN_BS_YEAR's first day) on which each year begins, with
  // one more entry for the day after the last year: a conversion looks its year up
  // here instead of adding up the months of every year before it (a month of the
  // calendar converts each of its days, some of them several times).
  const YEAR_STARTS = (function () {
    const starts = new Float64Array(BS_MONTH_LENGTHS.length + 1);
    for (let i = 0; i < BS_MONTH_LENGTHS.length; i++) {
      let days = 0;
      for (let m = 0; m < 12; m++) days += BS_MONTH_LENGTHS[i][m];
      starts[i + 1] = starts[i] + days;
    }
    return starts;
  })();

  function bsDaysInYear(bsYear) {
    monthLengths(bsYear); // turns away a year outside the table
    const i = bsYear - MIN_BS_YEAR;
    return YEAR_STARTS[i + 1] - YEAR_STARTS[i];
  }

  function bsDayIndex(bs) {
    const lengths = monthLengths(bs.year);
    if (!isMonthNumber(bs.month)) {
      throw new RangeError(`BS month must be 1-12, got ${bs.month}.`);
    }
    let index = YEAR_STARTS[bs.year - MIN_BS_YEAR];
    for (let m = 1; m < bs.month; m++) index += lengths[m - 1];
    if (!Number.isInteger(bs.day) || bs.day < 1 || bs.day > lengths[bs.month - 1]) {
      throw new RangeError(
        `BS day ${bs.day} out of range for ${bs.year}-${bs.month} (1-${lengths[bs.month - 1]}).`);
    }
    return index + bs.day - 1;
  }

  function utc(y, m, d) {
    return new Date(Date.UTC(y, m - 1, d));
  }

  function dayDiff(a, b) {
    return Math.round((a - b) / MS_PER_DAY);
  }

  // Computed rather than written down, so that the anchor is also proven to lie inside
  // the table: a bad anchor fails here, when the script loads.
  const AD_OF_MIN_EPOCH = new Date(
    utc(ANCHOR.adYear, ANCHOR.adMonth, ANCHOR.adDay).getTime() -
    bsDayIndex({ year: ANCHOR.bsYear, month: ANCHOR.bsMonth, day: ANCHOR.bsDay }) * MS_PER_DAY);

  function bsToAd(bs) {
    return new Date(AD_OF_MIN_EPOCH.getTime() + bsDayIndex(bs) * MS_PER_DAY);
  }

  function pad(value, width) {
    const text = String(Math.abs(value)).padStart(width, '0');
    return value < 0 ? '-' + text : text;
  }

  function isoDay(date) {
    return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
  }

  function adToBs(date) {
    const target = utc(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate());
    let remaining = dayDiff(target, AD_OF_MIN_EPOCH);
    if (remaining < 0) {
      throw new RangeError(`Date ${isoDay(target)} is before the supported range.`);
    }
    if (remaining >= YEAR_STARTS[BS_MONTH_LENGTHS.length]) {
      throw new RangeError(`Date ${isoDay(target)} is after the supported range.`);
    }
    // The last year that begins on or before the day.
    let low = 0;
    let high = BS_MONTH_LENGTHS.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (YEAR_STARTS[middle] <= remaining) low = middle;
      else high = middle - 1;
    }
    remaining -= YEAR_STARTS[low];
    const lengths = BS_MONTH_LENGTHS[low];
    let m = 0;
    while (remaining >= lengths[m]) remaining -= lengths[m++];
    return { year: MIN_BS_YEAR + low, month: m + 1, day: remaining + 1 };
  }

  // Reads the argument through its own methods rather than `instanceof Date`, so a
  // date value made in another frame of the page converts too.
  function timeValueOf(date) {
    const time = date !== null && typeof date === 'object' && typeof date.getTime === 'function'
      ? date.getTime() : NaN;
    if (typeof time !== 'number' || Number.isNaN(time)) {
      throw new TypeError('Not a valid date value.');
    }
    return time;
  }

  // The engine's only time-zone rule: the local wall-calendar date decides.
  function normalizeLocalDate(date) {
    return utc(date.getFullYear(), date.getMonth() + 1, date.getDate());
  }

  // Local midnight of a calendar date (month 0-based). Where the clocks jumped over
  // midnight the result is the day's first moment instead (Nepal's 1986-01-01 began at
  // 00:15). Where the time zone skipped the whole date (Pacific/Kiritimati left out
  // 1994-12-31) no date value can show it, and the result is the moment the next local
  // day begins: the platform's own answer for a local time that never happened.
  function localMidnight(year, monthIndex, day) {
    const date = new Date(year, monthIndex, day);
    // The two-digit-year rule of the Date constructor must not map 50 to 1950.
    if (year >= 0 && year < 100) date.setFullYear(year, monthIndex, day);
    return date;
  }

  function toBS(date) {
    try {
      // A copy, so that only the argument's time value is trusted.
      const local = new Date(timeValueOf(date));
      const core = adToBs(normalizeLocalDate(local));
      return {
        year: core.year,
        month: core.month - 1,
        day: core.day,
        weekday: local.getDay(),
      };
    } catch (error) {
      if (typeof console !== 'undefined' && console && typeof console.error === 'function') {
        console.error('BS conversion error:', error);
      }
      return null;
    }
  }

  function toGregorian(year, monthIndex, day) {
    const instant = bsToAd({ year: year, month: monthIndex + 1, day: day });
    return localMidnight(instant.getUTCFullYear(), instant.getUTCMonth(), instant.getUTCDate());
  }

  function monthLength(year, monthIndex) {
    return bsDaysInMonth(year, monthIndex + 1);
  }

  // Taken straight from the UTC instant of the BS day: it is the serial of the local
  // calendar date of toGregorian's result wherever that date exists, and it stays
  // right in a time zone that skipped the date.
  function monthStart(year, monthIndex) {
    return bsToAd({ year: year, month: monthIndex + 1, day: 1 }).getTime();
  }

  function localDate(serial) {
    const instant = new Date(typeof serial === 'number' ? serial : NaN);
    if (Number.isNaN(instant.getTime())) return new Date(NaN);
    return localMidnight(instant.getUTCFullYear(), instant.getUTCMonth(), instant.getUTCDate());
  }

  // ---------------------------------------------------------------------------
  // Day information.

  // The almanac (per-day tithis, holidays and festivals) as the build wrote it in from
  // the data set (tools/engine/embed-data.mjs): every name once in `names`, and per BS
  // year one block of three strings, decoded the first time a day of that year is asked
  // for and kept. So a page pays for the years it shows: the widget for today's, the
  // calendar for the years it pages through.
  //
  // Both strings are written in a 64-letter alphabet, one value (0-63) a letter:
  // - tithis, day by day through the year: 0-30 is the day's tithi (1-30; 0 = no record
  //   for the day), 32-63 is a run of 1-32 days, each with the tithi after the day before's.
  // - names, in day order: a gap (days since the previous name's day, counted from day 0
  //   of the year; a 63 adds 63 and another gap letter follows), then two letters of
  //   (index in `names`) * 2 + (1 for a public holiday, 0 for an event).
  // - aparahnas (the fourth fifth of each day's daytime), day by day: the part of it the
  //   sunrise tithi holds, in 2048ths, the next tithi holding the rest. 0-15 is a run of 1-16
  //   days the sunrise tithi holds whole (2048), 16-31 a run of 1-16 the next tithi holds
  //   whole (0), 32-63 with the letter after it the part (value - 32) * 64 + letter, 1-2047.
  //   Empty when the data set gives no aparahnas.
  // - lunar months (amanta, as the almanac names them by the sankrantis), two letters for
  //   each day one begins on, the first day of the year first: a gap (days since the
  //   previous one, 0 for the first), then the name 1-12 (Baisakh-Chaitra) less one, plus
  //   16 for an added month (adhik), plus 32 for a lost month (kshaya), which also carries
  //   the name after its own. Absent when the data set gives no lunar months.
  const ALMANAC = (function () {
    const data = /* @calendar-data@ */ {};
    const names = data !== null && typeof data === 'object' && Array.isArray(data.names) ? data.names : [];
    const years = data !== null && typeof data === 'object' && data.years !== null && typeof data.years === 'object'
      ? data.years : {};
    return { names: names, years: years };
  })();

  const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_';
  const LETTER_VALUES = (function () {
    const values = new Int8Array(128).fill(-1);
    for (let i = 0; i < ALPHABET.length; i++) values[ALPHABET.charCodeAt(i)] = i;
    return values;
  })();
  const TITHI_NAMES = Object.freeze([
    'प्रतिपदा', 'द्वितीया', 'तृतीया', 'चतुर्थी', 'पञ्चमी', 'षष्ठी', 'सप्तमी', 'अष्टमी',
    'नवमी', 'दशमी', 'एकादशी', 'द्वादशी', 'त्रयोदशी', 'चतुर्दशी', 'पूर्णिमा', 'औंसी',
  ]);

  function tithiName(tithi) {
    if (tithi === 15) return TITHI_NAMES[14];
    if (tithi === 30) return TITHI_NAMES[15];
    return TITHI_NAMES[(tithi - 1) % 15];
  }

  const APARAHNA_PARTS = 2048;
  const APARAHNA_RUN = 16;
  const APARAHNA_PART = 32;
  const LUNAR_ADHIK = 16;
  const LUNAR_LOST = 32;

  // Decoded years by their key; null for a block that would not decode.
  const decodedYears = new Map();

  function letterValue(text, at) {
    const code = text.charCodeAt(at);
    const value = code < 128 ? LETTER_VALUES[code] : -1;
    if (value < 0) throw new Error(`bad letter at ${at}`);
    return value;
  }

  function decodeYear(year, block) {
    if (!Array.isArray(block) || typeof block[0] !== 'string' || typeof block[1] !== 'string' ||
        (block[2] !== undefined && typeof block[2] !== 'string') ||
        (block[3] !== undefined && typeof block[3] !== 'string')) {
      throw new Error('a year is two to four strings');
    }
    const dayCount = bsDaysInYear(year);
    const tithis = new Uint8Array(dayCount);
    let day = 0;
    let previous = 0;
    const tithiText = block[0];
    for (let at = 0; at < tithiText.length; at++) {
      const value = letterValue(tithiText, at);
      if (value <= 30) {
        if (day >= dayCount) throw new Error('more tithis than days');
        tithis[day++] = previous = value;
      } else if (value >= 32) {
        if (previous === 0 || day + value - 31 > dayCount) throw new Error(`bad run at ${at}`);
        for (let n = value - 31; n > 0; n--) tithis[day++] = previous = previous % 30 + 1;
      } else {
        throw new Error(`bad letter at ${at}`);
      }
    }
    if (day !== dayCount) throw new Error(`${day} tithis for ${dayCount} days`);

    // Per day, where its names start in `refs`: the names of day d are refs[starts[d]]
    // up to refs[starts[d + 1]].
    const starts = new Uint16Array(dayCount + 1);
    const refs = [];
    const nameText = block[1];
    day = 0;
    for (let at = 0; at < nameText.length;) {
      let gap = letterValue(nameText, at++);
      let value = gap;
      while (value === 63) {
        if (at >= nameText.length) throw new Error('gap without a name');
        value = letterValue(nameText, at++);
        gap += value;
      }
      if (at + 2 > nameText.length) throw new Error('gap without a name');
      const ref = letterValue(nameText, at) * 64 + letterValue(nameText, at + 1);
      at += 2;
      day += gap;
      if (day >= dayCount || tithis[day] === 0 || ref >> 1 >= ALMANAC.names.length) {
        throw new Error(`bad name at ${at - 2}`);
      }
      starts[day + 1]++;
      refs.push(ref);
    }
    for (let d = 0; d < dayCount; d++) starts[d + 1] += starts[d];

    let aparahnas = null;
    const aparahnaText = block[2] || '';
    if (aparahnaText !== '') {
      aparahnas = new Uint16Array(dayCount);
      day = 0;
      for (let at = 0; at < aparahnaText.length;) {
        const value = letterValue(aparahnaText, at++);
        if (value < APARAHNA_PART) {
          const count = (value % APARAHNA_RUN) + 1;
          if (day + count > dayCount) throw new Error(`bad aparahna run at ${at - 1}`);
          aparahnas.fill(value < APARAHNA_RUN ? APARAHNA_PARTS : 0, day, day + count);
          day += count;
        } else {
          if (at >= aparahnaText.length || day >= dayCount) throw new Error(`bad aparahna at ${at - 1}`);
          const part = (value - APARAHNA_PART) * 64 + letterValue(aparahnaText, at++);
          if (part === 0) throw new Error(`bad aparahna at ${at - 2}`);
          aparahnas[day++] = part;
        }
      }
      if (day !== dayCount) throw new Error(`${day} aparahnas for ${dayCount} days`);
    }

    // Per day, its lunar month's letter plus one (0: not known).
    let lunarMonths = null;
    const lunarText = block[3] || '';
    if (lunarText !== '') {
      lunarMonths = new Uint8Array(dayCount);
      if (lunarText.length % 2 !== 0 || letterValue(lunarText, 0) !== 0) throw new Error('bad lunar months');
      day = 0;
      for (let at = 0; at < lunarText.length; at += 2) {
        const gap = letterValue(lunarText, at);
        const code = letterValue(lunarText, at + 1);
        if ((at > 0 && gap === 0) || day + gap >= dayCount || (code & 15) > 11 ||
            (code & (LUNAR_ADHIK | LUNAR_LOST)) === (LUNAR_ADHIK | LUNAR_LOST)) {
          throw new Error(`bad lunar month at ${at}`);
        }
        day += gap;
        lunarMonths.fill(code + 1, day);
      }
    }
    return {
      tithis: tithis, starts: starts, refs: Uint16Array.from(refs), aparahnas: aparahnas, lunarMonths: lunarMonths,
    };
  }

  // The year's decoded block, or null when the almanac has no such year (or the block
  // is broken, which the build refuses, so only a damaged program meets it).
  function almanacYear(yearKey) {
    if (!decodedYears.has(yearKey)) {
      let decoded = null;
      if (hasOwn.call(ALMANAC.years, yearKey)) {
        try {
          decoded = decodeYear(Number(yearKey), ALMANAC.years[yearKey]);
        } catch (error) {
          if (typeof console !== 'undefined' && console && typeof console.error === 'function') {
            console.error(`Almanac data of BS ${yearKey} is damaged:`, error);
          }
        }
      }
      decodedYears.set(yearKey, decoded);
    }
    return decodedYears.get(yearKey);
  }

  // A key that is the decimal text of a whole number from low to high, as
  // String() writes it ("7", not "07" or "7.0").
  function isDecimalKey(key, low, high) {
    const value = Number(key);
    return value >= low && value <= high && Number.isInteger(value) && String(value) === key;
  }

  // The BS years whose days carry tithis and festivals (the almanac's range), known
  // without decoding any; the fixed days of the table below are shown in every year.
  const ALMANAC_YEARS = (function () {
    const years = Object.keys(ALMANAC.years).map(Number).sort((a, b) => a - b);
    return { first: years.length ? years[0] : null, last: years.length ? years[years.length - 1] : null };
  })();

  // Fixed-date observances of every year, keyed "month-day" with a 1-based month.
  // `from`: the first BS year the day was kept. A day of state is shown only from the
  // first anniversary of what it marks: democracy (Falgun 7, 2007), the restored House
  // (Baishakh 11, 2063), the republic (Jestha 15, 2065), the constitution (Asoj 3, 2072);
  // national unity day as the public holiday it became again in 2078. The almanac's rows
  // of class "engine" (tools/almanac/observances.tsv) carry the same first years.
  const FIXED_ANNUAL_EVENTS = Object.freeze({
    '1-1': Object.freeze({ name: 'नयाँ वर्ष (नववर्षारम्भ)', isHoliday: true }),
    '1-11': Object.freeze({ name: 'लोकतन्त्र दिवस', isHoliday: false, from: 2064 }),
    '2-15': Object.freeze({ name: 'गणतन्त्र दिवस', isHoliday: true, from: 2066 }),
    '6-3': Object.freeze({ name: 'संविधान दिवस (राष्ट्रिय दिवस)', isHoliday: true, from: 2073 }),
    '9-27': Object.freeze({ name: 'राष्ट्रिय एकता दिवस (पृथ्वी जयन्ती)', isHoliday: true, from: 2078 }),
    '10-1': Object.freeze({ name: 'माघे संक्रान्ति (माघी पर्व)', isHoliday: true }),
    '10-16': Object.freeze({ name: 'शहीद दिवस', isHoliday: false }),
    '11-7': Object.freeze({ name: 'राष्ट्रिय प्रजातन्त्र दिवस', isHoliday: true, from: 2008 }),
  });

  // The entry when its observance was kept in `year`.
  function keptIn(entry, year) {
    if (!entry) return undefined;
    if (entry.from !== undefined && year < entry.from) return undefined;
    if (entry.until !== undefined && year > entry.until) return undefined;
    return entry;
  }

  // Observances kept on an AD date, keyed "month-day" of that date: they fall on one BS
  // day or the next from year to year, so a BS key would give a second, wrong day.
  const GREGORIAN_ANNUAL_EVENTS = Object.freeze({
    '5-1': Object.freeze({ name: 'अन्तर्राष्ट्रिय श्रमिक दिवस', isHoliday: true }),
    '3-8': Object.freeze({ name: 'अन्तर्राष्ट्रिय महिला दिवस', isHoliday: true }),
  });

  const SATURDAY_LABEL = 'शनिबार (साप्ताहिक बिदा)';

  const MONTHS = Object.freeze([
    'बैशाख', 'जेठ', 'असार', 'श्रावण', 'भाद्र', 'आश्विन',
    'कार्तिक', 'मंसिर', 'पुष', 'माघ', 'फाल्गुन', 'चैत्र',
  ]);
  const WEEKDAYS = Object.freeze([
    'आइतबार', 'सोमबार', 'मंगलबार', 'बुधबार', 'बिहीबार', 'शुक्रबार', 'शनिबार',
  ]);
  // Tuesday is spelled with the anusvara, long and short alike (the pages show
  // every name in that one spelling).
  const WEEKDAYS_SHORT = Object.freeze([
    'आइत', 'सोम', 'मंगल', 'बुध', 'बिही', 'शुक्र', 'शनि',
  ]);
  const DEVANAGARI_DIGITS = Object.freeze(['०', '१', '२', '३', '४', '५', '६', '७', '८', '९']);

  const hasOwn = Object.prototype.hasOwnProperty;

  // Own properties only, so that keys such as "constructor" never find anything.
  function member(table, key) {
    return table !== null && typeof table === 'object' && hasOwn.call(table, key)
      ? table[key] : undefined;
  }

  // The day's record { t, h, e } built afresh, or undefined for a day the almanac does
  // not hold. Keys are matched as the decimal text of the numbers, as the data set
  // writes them.
  // The day's decoded year and its index in it, { decoded, index }, or undefined for a day
  // the almanac does not hold.
  function dayPlace(year, month, day) {
    const yearKey = String(year);
    const monthKey = String(month);
    const dayKey = String(day);
    if (!hasOwn.call(ALMANAC.years, yearKey) || !isDecimalKey(monthKey, 1, 12) || !isDecimalKey(dayKey, 1, 32)) {
      return undefined;
    }
    const lengths = BS_MONTH_LENGTHS[Number(yearKey) - MIN_BS_YEAR];
    if (lengths === undefined || Number(dayKey) > lengths[Number(monthKey) - 1]) return undefined;
    const decoded = almanacYear(yearKey);
    if (decoded === null) return undefined;
    let index = Number(dayKey) - 1;
    for (let m = 1; m < Number(monthKey); m++) index += lengths[m - 1];
    if (decoded.tithis[index] === 0) return undefined;
    return { decoded: decoded, index: index };
  }

  function dayRecord(year, month, day) {
    const place = dayPlace(year, month, day);
    if (place === undefined) return undefined;
    const decoded = place.decoded;
    const index = place.index;
    const tithi = decoded.tithis[index];
    if (tithi === 0) return undefined;
    const holidays = [];
    const events = [];
    for (let i = decoded.starts[index]; i < decoded.starts[index + 1]; i++) {
      const ref = decoded.refs[i];
      (ref & 1 ? holidays : events).push(ALMANAC.names[ref >> 1]);
    }
    return { t: tithiName(tithi), h: holidays, e: events };
  }

  // What the almanac itself holds for a day, before the engine's fixed days and the
  // Saturday rule: { tithi, holidays, events }, or null for a day it has no record of.
  function almanacDay(year, monthIndex, day) {
    const record = dayRecord(year, monthIndex + 1, day);
    if (record === undefined) return null;
    return { tithi: record.t, holidays: record.h, events: record.e };
  }

  // The part (0-1) of the day's aparahna, the fourth fifth of its daytime, that the tithi
  // current at its sunrise holds; the next tithi holds the rest (1: the sunrise tithi lasts
  // through it, 0: the next one began before it). null for a day the almanac gives none for.
  function almanacAparahna(year, monthIndex, day) {
    const place = dayPlace(year, monthIndex + 1, day);
    if (place === undefined || place.decoded.aparahnas === null) return null;
    return place.decoded.aparahnas[place.index] / APARAHNA_PARTS;
  }

  // The lunar month the day's sunrise lies in, as the almanac names it: { month: 1-12
  // (Baisakh-Chaitra), adhik: an added month (no sankranti; its festivals are kept in the
  // regular month of the name after it), alsoNamed: for a lost month (two sankrantis) the
  // second name it carries, else null }; null for a day the almanac gives none for.
  function almanacLunarMonth(year, monthIndex, day) {
    const place = dayPlace(year, monthIndex + 1, day);
    if (place === undefined || place.decoded.lunarMonths === null) return null;
    const value = place.decoded.lunarMonths[place.index];
    if (value === 0) return null;
    const code = value - 1;
    const month = (code & 15) + 1;
    return {
      month: month,
      adhik: (code & LUNAR_ADHIK) !== 0,
      alsoNamed: (code & LUNAR_LOST) !== 0 ? (month % 12) + 1 : null,
    };
  }

  // What one line says about a day, from getDayInfo's record: its public holidays,
  // else its festivals and observances, else its tithi. `names` lists them (the tithi
  // alone for "tithi"), `name` is the first; kind "none" when the day has nothing.
  function headlineOf(info) {
    const record = info !== null && typeof info === 'object' ? info : {};
    const holidays = Array.isArray(record.holidays) ? record.holidays : [];
    const events = Array.isArray(record.events) ? record.events : [];
    let kind = 'none';
    let names = [];
    if (record.isGovernmentHoliday === true && holidays.length > 0) {
      kind = 'holiday';
      names = holidays.map(String);
    } else if (events.length > 0) {
      kind = 'festival';
      names = events.map(String);
    } else if (typeof record.tithi === 'string' && record.tithi !== '') {
      kind = 'tithi';
      names = [record.tithi];
    }
    return { kind: kind, name: names.length > 0 ? names[0] : '', names: names };
  }

  function textList(value) {
    return Array.isArray(value) ? value.slice() : [];
  }

  function getDayInfo(year, monthIndex, day, weekday = null) {
    const month = monthIndex + 1;
    const record = dayRecord(year, month, day);
    let adDate = null;
    if (weekday === null) {
      adDate = toGregorian(year, monthIndex, day);
    } else {
      // The weekday was given: a date outside the table still answers, without AD events.
      try { adDate = toGregorian(year, monthIndex, day); } catch (error) { adDate = null; }
    }
    const isSaturday = weekday === null ? adDate.getDay() === 6 : weekday === 6;

    let tithi = '';
    // Fresh lists every call: a page that edits its result must not edit the data set.
    let holidays = [];
    let events = [];
    let publicHoliday = false;

    if (record !== null && typeof record === 'object') {
      tithi = typeof record.t === 'string' ? record.t : '';
      holidays = textList(record.h);
      events = textList(record.e);
      if (holidays.length > 0) publicHoliday = true;
    }

    const fixedEntries = [
      adDate && member(GREGORIAN_ANNUAL_EVENTS, `${adDate.getMonth() + 1}-${adDate.getDate()}`),
      keptIn(member(FIXED_ANNUAL_EVENTS, `${month}-${day}`), year),
    ];
    for (const fixed of fixedEntries) {
      if (!fixed) continue;
      if (fixed.isHoliday) {
        publicHoliday = true;
        if (!holidays.includes(fixed.name)) holidays.unshift(fixed.name);
      } else if (!events.includes(fixed.name) && !holidays.includes(fixed.name)) {
        events.push(fixed.name);
      }
    }

    let holidayName = '';
    if (holidays.length > 0) holidayName = holidays[0];
    else if (events.length > 0) holidayName = events[0];
    else if (isSaturday) holidayName = SATURDAY_LABEL;

    return {
      tithi: tithi,
      holidays: holidays,
      events: events,
      isHoliday: isSaturday || publicHoliday,
      isGovernmentHoliday: publicHoliday,
      holidayName: holidayName,
      isSaturday: isSaturday,
    };
  }

  function getMonthHolidays(year, monthIndex) {
    const count = monthLength(year, monthIndex);
    const entries = [];
    for (let day = 1; day <= count; day++) {
      const info = getDayInfo(year, monthIndex, day);
      // A plain Saturday is a day off but has nothing to list.
      if (!info.isGovernmentHoliday && info.events.length === 0) continue;
      entries.push({
        day: day,
        tithi: info.tithi,
        name: info.holidayName,
        isGovernmentHoliday: info.isGovernmentHoliday,
      });
    }
    return entries;
  }

  function nepaliDigits(value) {
    return String(value).replace(/[0-9]/g, function (digit) {
      return DEVANAGARI_DIGITS[digit.charCodeAt(0) - 48];
    });
  }

  // The local date as "en-US" writes it with weekday "long", month "short", day
  // and year "numeric" ("Tuesday, Apr 14, 2026"). Written out here rather than
  // through Intl: a date format pulls some 5 MB of ICU locale data into the
  // page's process, for twelve month and seven day names.
  const ENGLISH_WEEKDAYS = Object.freeze([
    'Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday',
  ]);
  const ENGLISH_MONTHS_SHORT = Object.freeze([
    'Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec',
  ]);

  // The local date as "Apr 14, 2026" (shortDate) or "Tuesday, Apr 14, 2026";
  // an unusable argument reads as the platform's "Invalid Date" text.
  function englishParts(date) {
    let time = NaN;
    try {
      time = timeValueOf(date);
    } catch (error) {
      // Left as NaN.
    }
    const local = new Date(time);
    if (Number.isNaN(local.getTime())) return null;
    // Years before 1 are written as years of the era before, without the era.
    const year = local.getFullYear();
    return {
      weekday: ENGLISH_WEEKDAYS[local.getDay()],
      date: `${ENGLISH_MONTHS_SHORT[local.getMonth()]} ${local.getDate()}, ${year > 0 ? year : 1 - year}`,
    };
  }

  function englishDate(date) {
    const parts = englishParts(date);
    return parts ? `${parts.weekday}, ${parts.date}` : String(new Date(NaN));
  }

  function englishShortDate(date) {
    const parts = englishParts(date);
    return parts ? parts.date : String(new Date(NaN));
  }

  // ---------------------------------------------------------------------------
  // The published interface. The name lists are handed out as copies, so a page that
  // sorts or edits its list changes nothing for the engine or for other callers.

  const TovrinDate = Object.freeze({
    toBS: toBS,
    toGregorian: toGregorian,
    monthLength: monthLength,
    monthStart: monthStart,
    localDate: localDate,
    DAY: MS_PER_DAY,
    MIN_YEAR: MIN_BS_YEAR,
    MAX_YEAR: MAX_BS_YEAR,
    getDayInfo: getDayInfo,
    getMonthHolidays: getMonthHolidays,
    ALMANAC_FIRST_YEAR: ALMANAC_YEARS.first,
    ALMANAC_LAST_YEAR: ALMANAC_YEARS.last,
    headlineOf: headlineOf,
    almanacDay: almanacDay,
    almanacAparahna: almanacAparahna,
    almanacLunarMonth: almanacLunarMonth,
    // The almanac years this page has decoded so far, in order: what a page costs.
    get almanacYearsDecoded() {
      return [...decodedYears.keys()].map(Number).sort((a, b) => a - b);
    },
    nepaliDigits: nepaliDigits,
    englishDate: englishDate,
    englishShortDate: englishShortDate,
    get MONTHS() { return MONTHS.slice(); },
    get WEEKDAYS() { return WEEKDAYS.slice(); },
    get WEEKDAYS_SHORT() { return WEEKDAYS_SHORT.slice(); },
  });

  // Non-writable and non-configurable, so no later script can swap the engine. A page
  // that loads this script twice keeps the first copy, which is the same.
  if (Object.prototype.hasOwnProperty.call(global, 'TovrinDate')) return;
  Object.defineProperty(global, 'TovrinDate', {
    value: TovrinDate,
    writable: false,
    enumerable: true,
    configurable: false,
  });
})(typeof globalThis !== 'undefined' ? globalThis : this);
