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
 * tools/engine/embed-data.mjs, which puts the per-day data set (the same content as
 * nepal-calendar-data.json) in place of the calendar-data marker below.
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

  function bsDaysInYear(bsYear) {
    const lengths = monthLengths(bsYear);
    let days = 0;
    for (let i = 0; i < 12; i++) days += lengths[i];
    return days;
  }

  function bsDayIndex(bs) {
    const lengths = monthLengths(bs.year);
    if (!isMonthNumber(bs.month)) {
      throw new RangeError(`BS month must be 1-12, got ${bs.month}.`);
    }
    let index = 0;
    for (let y = MIN_BS_YEAR; y < bs.year; y++) index += bsDaysInYear(y);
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
    for (let y = MIN_BS_YEAR; y <= MAX_BS_YEAR; y++) {
      const lengths = BS_MONTH_LENGTHS[y - MIN_BS_YEAR];
      for (let m = 1; m <= 12; m++) {
        if (remaining < lengths[m - 1]) return { year: y, month: m, day: remaining + 1 };
        remaining -= lengths[m - 1];
      }
    }
    throw new RangeError(`Date ${isoDay(target)} is after the supported range.`);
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

  // The per-day data set is held compactly: every distinct text once in a table,
  // and per day slot (year row, month 1-12, day 1-32) typed-array indexes into it.
  // The nested objects of the data set, some 7,300 records with their lists, would
  // take several times the memory in each page that loads the engine; a day's
  // record is built only when it is asked for.
  const DAYS_PER_ROW = 12 * 32;

  // A key that is the decimal text of a whole number from low to high, as
  // String() writes it ("7", not "07" or "7.0").
  function isDecimalKey(key, low, high) {
    const value = Number(key);
    return value >= low && value <= high && Number.isInteger(value) && String(value) === key;
  }

  // The values in the smallest unsigned typed array that holds them.
  function narrowed(values, max) {
    if (max <= 0xff) return new Uint8Array(values);
    if (max <= 0xffff) return new Uint16Array(values);
    return values;
  }

  function compactDays(data) {
    const values = [];
    const valueIds = new Map();
    // 0 stands for "none", so the table is counted from 1.
    function valueId(value) {
      let id = valueIds.get(value);
      if (id === undefined) {
        values.push(value);
        id = values.length;
        valueIds.set(value, id);
      }
      return id;
    }
    const isTable = (value) => value !== null && typeof value === 'object';

    const yearKeys = isTable(data) && !Array.isArray(data)
      ? Object.keys(data).filter((key) => isDecimalKey(key, 0, Number.MAX_SAFE_INTEGER)) : [];
    const slots = yearKeys.length * DAYS_PER_ROW;
    const tithis = new Uint32Array(slots);
    const holidayCounts = new Uint32Array(slots);
    // Per slot, where its names start in `items`: holidays first, then events.
    const listStarts = new Uint32Array(slots + 1);
    const records = [];
    const rows = new Map();

    for (let row = 0; row < yearKeys.length; row++) {
      rows.set(yearKeys[row], row);
      const months = data[yearKeys[row]];
      if (!isTable(months)) continue;
      for (const monthKey of Object.keys(months)) {
        const days = months[monthKey];
        if (!isDecimalKey(monthKey, 1, 12) || !isTable(days)) continue;
        for (const dayKey of Object.keys(days)) {
          const record = days[dayKey];
          if (!isDecimalKey(dayKey, 1, 32) || !isTable(record)) continue;
          const slot = row * DAYS_PER_ROW + (monthKey - 1) * 32 + (dayKey - 1);
          if (typeof record.t === 'string') tithis[slot] = valueId(record.t);
          records[slot] = record;
        }
      }
    }
    // Names in slot order, so each slot's lists sit between its start and the next.
    const items = [];
    for (let slot = 0; slot < slots; slot++) {
      listStarts[slot] = items.length;
      const record = records[slot];
      if (record === undefined) continue;
      if (Array.isArray(record.h)) {
        for (const name of record.h) items.push(valueId(name));
        holidayCounts[slot] = record.h.length;
      }
      if (Array.isArray(record.e)) {
        for (const name of record.e) items.push(valueId(name));
      }
    }
    listStarts[slots] = items.length;

    let mostHolidays = 0;
    for (let slot = 0; slot < slots; slot++) mostHolidays = Math.max(mostHolidays, holidayCounts[slot]);
    return {
      values: values,
      rows: rows,
      tithis: narrowed(tithis, values.length),
      holidayCounts: narrowed(holidayCounts, mostHolidays),
      listStarts: narrowed(listStarts, items.length),
      items: narrowed(Uint32Array.from(items), values.length),
    };
  }

  // The data set as the build wrote it in (year -> month (1-12) -> day -> { t: tithi,
  // h: public holidays, e: events, isH }). It lives only inside this function, so
  // the nested objects are garbage as soon as the compact tables are built. Run at
  // once in parentheses, so the engine compiles it as code that runs once and
  // builds the literal without keeping a template of it.
  const DAY_DATA = (function () {
    const CALENDAR_DATA = /* @calendar-data@ */ {};
    return compactDays(CALENDAR_DATA);
  })();

  // Fixed-date observances of every year, keyed "month-day" with a 1-based month.
  // The BS years whose days carry tithis and festivals (the almanac's range); the
  // fixed days of the table below are shown in every year.
  const ALMANAC_YEARS = (function () {
    const years = [...DAY_DATA.rows.keys()].map(Number).sort((a, b) => a - b);
    return { first: years.length ? years[0] : null, last: years.length ? years[years.length - 1] : null };
  })();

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

  // The day's record { t, h, e } built afresh, or undefined for a day the data set
  // does not hold. Keys are matched as the decimal text of the numbers, as in the
  // data set itself.
  function dayRecord(year, month, day) {
    const yearKey = String(year);
    const monthKey = String(month);
    const dayKey = String(day);
    if (!DAY_DATA.rows.has(yearKey) || !isDecimalKey(monthKey, 1, 12) || !isDecimalKey(dayKey, 1, 32)) {
      return undefined;
    }
    const slot = DAY_DATA.rows.get(yearKey) * DAYS_PER_ROW + (Number(monthKey) - 1) * 32 + (Number(dayKey) - 1);
    const start = DAY_DATA.listStarts[slot];
    const split = start + DAY_DATA.holidayCounts[slot];
    const end = DAY_DATA.listStarts[slot + 1];
    const names = (from, to) => {
      const list = [];
      for (let i = from; i < to; i++) list.push(DAY_DATA.values[DAY_DATA.items[i] - 1]);
      return list;
    };
    const tithi = DAY_DATA.tithis[slot];
    return {
      t: tithi === 0 ? undefined : DAY_DATA.values[tithi - 1],
      h: names(start, split),
      e: names(split, end),
    };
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

  function englishDate(date) {
    let time = NaN;
    try {
      time = timeValueOf(date);
    } catch (error) {
      // An unusable argument reads as the platform's "Invalid Date" text.
    }
    const local = new Date(time);
    if (Number.isNaN(local.getTime())) return String(local);
    // Years before 1 are written as years of the era before, without the era.
    const year = local.getFullYear();
    return `${ENGLISH_WEEKDAYS[local.getDay()]}, ${ENGLISH_MONTHS_SHORT[local.getMonth()]} ` +
      `${local.getDate()}, ${year > 0 ? year : 1 - year}`;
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
    nepaliDigits: nepaliDigits,
    englishDate: englishDate,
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
