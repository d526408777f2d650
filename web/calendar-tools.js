// Kelvora calendar page, its tools beyond browsing: go to a typed BS or AD date, copy
// the selected day as text, and export the shown year's holidays and festivals
// as an iCalendar file. Served as the head of "calendar.js"; the view reaches
// the tools through one frozen object, globalThis.CalendarTools. The parsing
// and the iCalendar text take the engine as an argument and touch no page, so
// the engine tests run them on their own.
'use strict';

(() => {
  const GO_TO_KEY = 'g';
  const TOAST_MS = 2600;
  const ICAL_LINE_OCTETS = 75;
  const ICAL_PRODUCT = '-//Kelvora//Kelvora Nepali Calendar @KELVORA_VERSION@//EN';
  const ICAL_UID_DOMAIN = 'kelvora.github.io';
  const CATEGORY_HOLIDAY = 'Public holiday';
  const CATEGORY_FESTIVAL = 'Festival';
  const CATEGORY_PERSONAL = 'Personal';
  const FALLBACK_MIN_YEAR = 2000;
  const FALLBACK_MAX_YEAR = 2090;

  const ENTRY_MESSAGES = Object.freeze({
    empty: 'मिति लेख्नुहोस्। Enter a date.',
    formatBS: 'मिति बुझिएन। Not a date: write it as 2083-08-29.',
    formatAD: 'मिति बुझिएन। Not a date: write it as 2026-12-15, Dec 15, 2026 or 15 Dec 2026.',
    range: 'वि.सं. २०००–२०९० भित्रको मिति मात्र। Only dates within BS 2000–2090.',
  });

  const TOOL_TEXTS = Object.freeze({
    copied: 'प्रतिलिपि भयो। Copied',
    copyFailed: 'प्रतिलिपि गर्न सकिएन। Could not copy the date',
    saved: 'फाइल सुरक्षित भयो। Saved',
    saveFailed: 'फाइल सुरक्षित गर्न सकिएन। Could not save the file',
  });

  const ENGLISH_MONTHS = Object.freeze([
    'jan',
    'feb',
    'mar',
    'apr',
    'may',
    'jun',
    'jul',
    'aug',
    'sep',
    'oct',
    'nov',
    'dec',
  ]);

  // The full names, to tell "Sept" and "December" from "Decimal".
  const ENGLISH_MONTH_NAMES = Object.freeze([
    'january',
    'february',
    'march',
    'april',
    'may',
    'june',
    'july',
    'august',
    'september',
    'october',
    'november',
    'december',
  ]);

  // ---------------------------------------------------------------------------
  // Reading a typed date.

  // The engine's BS years; an engine that does not say covers 2000–2090.
  function yearRange(engine) {
    return {
      min: Number.isInteger(engine.MIN_YEAR) ? engine.MIN_YEAR : FALLBACK_MIN_YEAR,
      max: Number.isInteger(engine.MAX_YEAR) ? engine.MAX_YEAR : FALLBACK_MAX_YEAR,
    };
  }

  function asciiDigits(text) {
    return text.replace(/[०-९]/g, (digit) => String(digit.charCodeAt(0) - 0x0966));
  }

  function englishMonthIndex(word) {
    const key = word.toLowerCase().replace(/\.$/, '');
    if (key.length < 3) return -1;
    const index = ENGLISH_MONTHS.indexOf(key.slice(0, 3));
    if (index < 0) return -1;
    // "Sept" and the full names are fine; "Decimal" is not a month.
    return ENGLISH_MONTH_NAMES[index].startsWith(key) || (index === 8 && key === 'sept') ? index : -1;
  }

  // An AD date written with its month's name, month first as in the US
  // ("Dec 15, 2026") or day first as in Britain and Nepal ("15 Dec 2026",
  // "15th December, 2026", "15-Dec-2026"), after an optional weekday. Answers
  // its day, month word and year as typed, or null.
  const MONTH_FIRST = /^(?:[A-Za-z]+,? )?([A-Za-z]+\.?) (\d{1,2})(?:st|nd|rd|th)?,? (\d{4})$/i;
  const DAY_FIRST = /^(?:[A-Za-z]+,? )?(\d{1,2})(?:st|nd|rd|th)?\.?(?: |-)([A-Za-z]+\.?),?(?: |-)(\d{4})$/i;

  function namedEnglishDate(text) {
    const monthFirst = MONTH_FIRST.exec(text);
    if (monthFirst) return { month: monthFirst[1], day: monthFirst[2], year: monthFirst[3] };
    const dayFirst = DAY_FIRST.exec(text);
    if (dayFirst) return { day: dayFirst[1], month: dayFirst[2], year: dayFirst[3] };
    return null;
  }

  // Reads what the user typed as a date of `system` ('bs' or 'ad'). A date with
  // an English month name is always AD. Answers the BS date to show, 0-based
  // month, or the reason it cannot.
  function parseDateEntry(engine, typed, system) {
    const text = asciiDigits(String(typed)).trim().replace(/\s+/g, ' ');
    if (text === '') return { ok: false, message: ENTRY_MESSAGES.empty };

    let ad = null;
    const named = namedEnglishDate(text);
    if (named) {
      const month = englishMonthIndex(named.month);
      if (month < 0) return { ok: false, message: ENTRY_MESSAGES.formatAD };
      ad = { year: Number(named.year), month: month + 1, day: Number(named.day) };
      system = 'ad';
    } else {
      const numeric = /^(\d{4}) ?[-/.] ?(\d{1,2}) ?[-/.] ?(\d{1,2})$/.exec(text);
      const formatMessage = system === 'ad' ? ENTRY_MESSAGES.formatAD : ENTRY_MESSAGES.formatBS;
      if (!numeric) return { ok: false, message: formatMessage };
      const parts = { year: Number(numeric[1]), month: Number(numeric[2]), day: Number(numeric[3]) };
      if (parts.month < 1 || parts.month > 12 || parts.day < 1) return { ok: false, message: formatMessage };
      if (system === 'ad') ad = parts;
      else return bsEntry(engine, parts);
    }

    const local = new Date(ad.year, ad.month - 1, ad.day);
    if (local.getFullYear() !== ad.year || local.getMonth() !== ad.month - 1 || local.getDate() !== ad.day) {
      return { ok: false, message: ENTRY_MESSAGES.formatAD, system };
    }
    // Checked here, so that a date outside the range is the user's slip and not
    // a conversion error in the console.
    const { min, max } = yearRange(engine);
    const first = engine.toGregorian(min, 0, 1);
    const last = engine.toGregorian(max, 11, engine.monthLength(max, 11));
    if (local < first || local > last) return { ok: false, message: ENTRY_MESSAGES.range, system };
    const bs = engine.toBS(local);
    if (!bs) return { ok: false, message: ENTRY_MESSAGES.range, system };
    return { ok: true, year: bs.year, month: bs.month, day: bs.day, system };
  }

  function bsEntry(engine, parts) {
    const { min, max } = yearRange(engine);
    if (parts.year < min || parts.year > max)
      return { ok: false, message: ENTRY_MESSAGES.range, system: 'bs' };
    const length = engine.monthLength(parts.year, parts.month - 1);
    if (parts.day > length) {
      return {
        ok: false,
        system: 'bs',
        message: `यो महिनामा ${engine.nepaliDigits(length)} दिन मात्र छन्। That month has only ${length} days.`,
      };
    }
    return { ok: true, year: parts.year, month: parts.month - 1, day: parts.day, system: 'bs' };
  }

  // The day as the widget writes it, then its AD date in the page's short form:
  // "मंगलबार, २९ मंसिर २०८३ (Dec 15, 2026)".
  // `english`: the BS date in English names and Latin digits.
  function dateAsText(engine, year, monthIndex, day, english = null) {
    const ad = engine.toGregorian(year, monthIndex, day);
    const weekday = (english || engine).WEEKDAYS[ad.getDay()];
    const month = (english || engine).MONTHS[monthIndex];
    const digits = english ? String : engine.nepaliDigits;
    const bs = `${weekday}, ${digits(day)} ${month} ${digits(year)}`;
    return `${bs} (${shortEnglishDate(engine, ad)})`;
  }

  // The AD date in the page's short US English form, "Dec 15, 2026": the
  // engine's long form without its weekday. (Intl's date formats would pull
  // some 5 MB of ICU locale data into the page's process.)
  function shortEnglishDate(engine, date) {
    return engine.englishShortDate(date);
  }

  // ---------------------------------------------------------------------------
  // iCalendar export.

  function icalText(value) {
    return String(value)
      .replace(/\\/g, '\\\\')
      .replace(/;/g, '\\;')
      .replace(/,/g, '\\,')
      .replace(/\r\n|\r|\n/g, '\\n');
  }

  // Content lines are cut after 75 octets, never inside a character; each
  // continuation starts with one space, which counts towards its 75.
  function foldLine(line) {
    const encoder = new TextEncoder();
    const pieces = [];
    let current = '';
    let octets = 0;
    for (const character of line) {
      const size = encoder.encode(character).length;
      if (octets + size > ICAL_LINE_OCTETS) {
        pieces.push(current);
        current = ' ';
        octets = 1;
      }
      current += character;
      octets += size;
    }
    pieces.push(current);
    return pieces.join('\r\n');
  }

  function icalDate(date) {
    const pad = (value, width) => String(value).padStart(width, '0');
    return `${pad(date.getFullYear(), 4)}${pad(date.getMonth() + 1, 2)}${pad(date.getDate(), 2)}`;
  }

  function icalStamp(moment) {
    return moment
      .toISOString()
      .replace(/[-:]/g, '')
      .replace(/\.\d{3}Z$/, 'Z');
  }

  // FNV-1a over the name's UTF-8 octets, 64 bits: the same day and name always
  // give the same UID, so a second import updates instead of doubling.
  function nameHash(name) {
    let hash = 0xcbf29ce484222325n;
    for (const octet of new TextEncoder().encode(name)) {
      hash ^= BigInt(octet);
      hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
    }
    return hash.toString(16).padStart(16, '0');
  }

  // A name on this many days or more, each a week after the one before, is a weekly
  // rule (a weekday off): it goes out as one repeating event, not one event a week.
  const WEEKLY_SERIES_MIN = 4;
  const DAY_MS = 86400000;

  // Names of the days listed that fall every seven days, with their first day and count.
  function weeklySeries(days) {
    const byName = new Map();
    for (const entry of days) {
      if (!byName.has(entry.name)) byName.set(entry.name, []);
      byName.get(entry.name).push(entry);
    }
    const series = new Map();
    for (const [name, list] of byName) {
      if (list.length < WEEKLY_SERIES_MIN) continue;
      const weekly = list.every(
        (entry, i) =>
          i === 0 ||
          (Date.UTC(entry.start.getFullYear(), entry.start.getMonth(), entry.start.getDate()) -
            Date.UTC(
              list[i - 1].start.getFullYear(),
              list[i - 1].start.getMonth(),
              list[i - 1].start.getDate(),
            )) /
            DAY_MS ===
            7,
      );
      if (weekly) series.set(name, { first: list[0], last: list[list.length - 1], count: list.length });
    }
    return series;
  }

  // One all-day event per day and name of BS `year`: public holidays, then
  // festivals, each under the name the calendar shows (a name kept on the same
  // weekday all through a period is one weekly event), then the person's own
  // days (`personal`, placed by KelvoraPersonal), whose UIDs name the day's id.
  function buildHolidayCalendar(engine, year, now = new Date(), personal = []) {
    const stamp = icalStamp(now);
    const lines = [
      'BEGIN:VCALENDAR',
      'VERSION:2.0',
      `PRODID:${ICAL_PRODUCT}`,
      'CALSCALE:GREGORIAN',
      'METHOD:PUBLISH',
      `X-WR-CALNAME:${icalText(`नेपाली बिदा तथा पर्व वि.सं. ${engine.nepaliDigits(year)}`)}`,
    ];
    const entries = [];
    for (let month = 0; month < 12; month++) {
      const length = engine.monthLength(year, month);
      const own =
        personal.length > 0 ? globalThis.KelvoraPersonal.monthDays(engine, personal, year, month) : new Map();
      for (let day = 1; day <= length; day++) {
        const start = engine.toGregorian(year, month, day);
        const info = engine.getDayInfo(year, month, day, start.getDay());
        const seen = new Set();
        for (const [names, category] of [
          [info.holidays, CATEGORY_HOLIDAY],
          [info.events, CATEGORY_FESTIVAL],
        ]) {
          for (const name of names) {
            if (seen.has(name)) continue;
            seen.add(name);
            entries.push({ name, category, start, year, month, day, tithi: info.tithi });
          }
        }
        for (const event of own.get(day) || []) {
          entries.push({
            name: event.title,
            category: CATEGORY_PERSONAL,
            start,
            year,
            month,
            day,
            tithi: info.tithi,
            event,
          });
        }
      }
    }
    const series = weeklySeries(entries.filter((entry) => !entry.event));
    let count = 0;
    for (const entry of entries) {
      const weekly = entry.event ? undefined : series.get(entry.name);
      if (weekly && weekly.first !== entry) continue;
      const { start } = entry;
      const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1);
      const described = dateAsText(engine, entry.year, entry.month, entry.day);
      const about = entry.event && entry.event.note ? `${entry.event.note}\n` : '';
      const description = weekly
        ? `${described} – ${dateAsText(engine, weekly.last.year, weekly.last.month, weekly.last.day)}`
        : about + (entry.tithi ? `${described}\nतिथि: ${entry.tithi}` : described);
      lines.push(
        'BEGIN:VEVENT',
        `UID:${icalDate(start)}-${entry.event ? `personal-${entry.event.id}` : nameHash(entry.name)}@${ICAL_UID_DOMAIN}`,
        `DTSTAMP:${stamp}`,
        `DTSTART;VALUE=DATE:${icalDate(start)}`,
        `DTEND;VALUE=DATE:${icalDate(end)}`,
        ...(weekly ? [`RRULE:FREQ=WEEKLY;COUNT=${weekly.count}`] : []),
        `SUMMARY:${icalText(entry.name)}`,
        `DESCRIPTION:${icalText(description)}`,
        `CATEGORIES:${icalText(entry.category)}`,
        'TRANSP:TRANSPARENT',
        'END:VEVENT',
      );
      count += 1;
    }
    lines.push('END:VCALENDAR');
    return { text: lines.map(foldLine).join('\r\n') + '\r\n', count };
  }

  // ---------------------------------------------------------------------------
  // The page's controls.

  // The calendar view, as handed to setUp: its engine, the host bridge, the
  // shown day and the way to show another.
  let view = null;

  // The messages say it in Nepali, then in English ("…। …"); in English
  // only the English half is shown.
  function inLanguage(text) {
    const page = globalThis.KelvoraPage;
    if (!page || !page.isEnglish()) return text;
    const split = text.indexOf('। ');
    return split < 0 ? text : text.slice(split + 2);
  }

  function showToast(text, isError) {
    globalThis.KelvoraPage.toast(document.getElementById('calendar-toast'), inLanguage(text), {
      error: isError,
      duration: TOAST_MS,
    });
  }

  function goToPanel() {
    return document.getElementById('go-to-date-panel');
  }

  function setGoToPanelOpen(open) {
    const panel = goToPanel();
    const button = document.getElementById('go-to-date-btn');
    if (!panel || !button) return;
    panel.hidden = !open;
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (open) {
      const input = document.getElementById('go-to-date-input');
      input.focus();
      input.select();
    } else if (panel.contains(document.activeElement)) {
      button.focus({ preventScroll: true });
    }
  }

  function chosenSystem() {
    const checked = document.querySelector('input[name="go-to-system"]:checked');
    return checked && checked.value === 'ad' ? 'ad' : 'bs';
  }

  function updateGoToPlaceholder() {
    const input = document.getElementById('go-to-date-input');
    const english = globalThis.KelvoraPage && globalThis.KelvoraPage.isEnglish();
    if (input)
      input.placeholder = chosenSystem() === 'ad' ? '2026-12-15' : english ? '2083-08-29' : '२०८३-०८-२९';
  }

  function submitGoTo(event) {
    event.preventDefault();
    const input = document.getElementById('go-to-date-input');
    const message = document.getElementById('go-to-date-message');
    const result = parseDateEntry(view.engine, input.value, chosenSystem());
    if (result.system === 'ad' && chosenSystem() !== 'ad') {
      document.getElementById('go-to-system-ad').checked = true;
      updateGoToPlaceholder();
    }
    if (!result.ok) {
      message.textContent = inLanguage(result.message);
      input.setAttribute('aria-invalid', 'true');
      return;
    }
    message.textContent = '';
    input.removeAttribute('aria-invalid');
    setGoToPanelOpen(false);
    view.showDay(result.year, result.month, result.day);
    const cell = document.querySelector(`#calendar-grid .calendar-day[data-day="${result.day}"]`);
    if (cell) cell.focus({ preventScroll: true });
  }

  // Keys for the tools, looked at before the page's own keys: G opens the
  // go-to panel; while the panel has focus its field keeps the arrows and
  // letters, and Escape closes the panel instead of the window.
  function handleToolKey(event) {
    const panel = goToPanel();
    if (panel && !panel.hidden && panel.contains(event.target)) {
      if (event.key === 'Escape') {
        event.preventDefault();
        setGoToPanelOpen(false);
      }
      return true;
    }
    if (event.key === GO_TO_KEY || event.key === GO_TO_KEY.toUpperCase()) {
      if (event.ctrlKey || event.altKey || event.metaKey) return false;
      event.preventDefault();
      setGoToPanelOpen(true);
      return true;
    }
    return false;
  }

  async function writeClipboard(text) {
    try {
      if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
        await navigator.clipboard.writeText(text);
        return true;
      }
    } catch (error) {
      console.error('Clipboard write was refused, trying the copy command:', error);
    }
    const scratch = document.createElement('textarea');
    scratch.value = text;
    scratch.setAttribute('readonly', '');
    scratch.style.position = 'fixed';
    scratch.style.opacity = '0';
    document.body.appendChild(scratch);
    scratch.select();
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } finally {
      scratch.remove();
    }
    return copied;
  }

  function copySelectedDay() {
    let text;
    try {
      const { year, month, day } = view.shownDay();
      const page = globalThis.KelvoraPage;
      const english = page && page.isEnglish() ? globalThis.KelvoraEnglishNames : null;
      text = dateAsText(view.engine, year, month, day, english);
    } catch (error) {
      console.error('Could not describe the selected day:', error);
      return;
    }
    writeClipboard(text)
      .then((copied) => showToast(copied ? `${TOOL_TEXTS.copied}: ${text}` : TOOL_TEXTS.copyFailed, !copied))
      .catch((error) => {
        console.error('Could not copy the date:', error);
        showToast(TOOL_TEXTS.copyFailed, true);
      });
  }

  function exportHolidays() {
    const host = view.bridge();
    if (!host || typeof host.invoke !== 'function') return;
    const { year } = view.shownDay();
    let calendar;
    try {
      calendar = buildHolidayCalendar(view.engine, year);
    } catch (error) {
      console.error('Could not build the holiday calendar:', error);
      showToast(TOOL_TEXTS.saveFailed, true);
      return;
    }
    const button = document.getElementById('export-holidays-btn');
    button.disabled = true;
    Promise.resolve()
      .then(() =>
        host.invoke('save_calendar_file', { name: `kelvora-holidays-${year}.ics`, text: calendar.text }),
      )
      .then((saved) => {
        if (saved === true) showToast(`${TOOL_TEXTS.saved}: ${calendar.count} events`, false);
      })
      .catch((error) => {
        console.error('Failed to export holidays:', error);
        showToast(TOOL_TEXTS.saveFailed, true);
      })
      .finally(() => {
        button.disabled = false;
      });
  }

  function setUp(calendarView) {
    view = calendarView;
    document.getElementById('go-to-date-btn').addEventListener('click', () => {
      setGoToPanelOpen(goToPanel().hidden);
    });
    document.getElementById('go-to-date-panel').addEventListener('submit', submitGoTo);
    for (const radio of document.querySelectorAll('input[name="go-to-system"]')) {
      radio.addEventListener('change', updateGoToPlaceholder);
    }
    updateGoToPlaceholder();
    document.getElementById('copy-day-btn').addEventListener('click', copySelectedDay);
    const exportButton = document.getElementById('export-holidays-btn');
    const host = view.bridge();
    // Saving needs the host's save dialog; a page opened on its own cannot.
    exportButton.disabled = !host || typeof host.invoke !== 'function';
    exportButton.addEventListener('click', exportHolidays);
    // A press anywhere outside the open panel closes it, as a pop-up does.
    document.addEventListener('pointerdown', (event) => {
      const panel = goToPanel();
      if (panel.hidden || !(event.target instanceof Node)) return;
      if (panel.contains(event.target) || document.getElementById('go-to-date-btn').contains(event.target))
        return;
      setGoToPanelOpen(false);
    });
  }

  globalThis.CalendarTools = Object.freeze({
    yearRange,
    parseDateEntry,
    dateAsText,
    shortEnglishDate,
    buildHolidayCalendar,
    foldLine,
    handleKey: handleToolKey,
    showToast,
    setUp,
  });
})();
