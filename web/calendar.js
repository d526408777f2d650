// Kelvora calendar page: the month grid, the selected day's details, the
// month's holidays and festivals, and today's line. All calendar arithmetic
// comes from the engine (TovrinDate); the host is only asked for the display
// switches, the settings window and hiding this window. Without the host
// bridge (page opened on its own) everything except those three keeps working.
// Served after calendar-tools.js in one "calendar.js".
'use strict';

(() => {
  // How often the page looks whether the local date has changed: midnight, a
  // clock set forward or back, a resume from sleep. Forming a date key is all
  // the work a tick does while the date stays the same.
  const TODAY_CHECK_MS = 15000;
  const DAYS_IN_WEEK = 7;
  const COLLECT_AFTER_MS = 1000;
  const GRID_CELLS = 42;
  const NEPAL_SAMBAT_OFFSET = 937;
  const NAME_JOINER = ' • ';
  const page = window.KelvoraPage;
  const text = page.textsOf({
    saturday: { ne: '🌴 शनिबार (साप्ताहिक बिदा)', en: '🌴 Saturday (weekly holiday)' },
    normalDay: { ne: 'साधारण दिन (कुनै सार्वजनिक बिदा छैन)', en: 'Ordinary day (no public holiday)' },
    holidayPrefix: { ne: '🏛️ सार्वजनिक बिदा: ', en: '🏛️ Public holiday: ' },
    festivalPrefix: { ne: '✨ पर्व / दिवस: ', en: '✨ Festival / day: ' },
    holiday: { ne: 'सार्वजनिक बिदा: ', en: 'Public holiday: ' },
    festival: { ne: 'पर्व / दिवस: ', en: 'Festival / day: ' },
    tithi: { ne: 'तिथि: ', en: 'Tithi: ' },
    personal: { ne: 'आफ्नो दिन: ', en: 'Your day: ' },
    chipTooltip: { ne: 'क्लिक गरी यो दिन हेर्नुहोस्', en: 'Click to see this day' },
    emptyRibbon: {
      ne: 'यस महिनामा कुनै विशेष बिदा वा पर्व सूचीकृत छैन।',
      en: 'No holidays or festivals are listed this month.',
    },
    outOfRange: {
      ne: 'आजको मिति पात्रो दायराभन्दा बाहिर छ।',
      en: "Today's date is outside the calendar's range.",
    },
    today: { ne: 'आज: ', en: 'Today: ' },
    todayInNepal: { ne: 'आज (नेपालमा): ', en: 'Today in Nepal: ' },
    nepalSambat: { ne: 'ने.सं. ', en: 'NS ' },
    yearOption: { ne: (year) => `${year} वि.सं.`, en: (year) => `BS ${year}` },
    chipDay: { ne: (day) => `${day} गते`, en: (day) => `Day ${day}` },
    coverage: {
      ne: (first, last) =>
        `यस वर्षका तिथि र पर्वहरू उपलब्ध छैनन्; तिथि र पर्वहरू वि.सं. ${first}–${last} का लागि मात्र छन्।`,
      en: (first, last) =>
        `No tithis or festivals for this year; they are given for BS ${first}–${last} only.`,
    },
    goToday: { ne: 'आज', en: 'Today' },
    highlightsTitle: { ne: 'यस महिनाका पर्व तथा बिदाहरू', en: 'Holidays and festivals this month' },
    upcomingTitle: { ne: 'आउँदा दिनहरू', en: 'What is coming' },
    goToDateLabel: { ne: 'मिति', en: 'Date' },
    goToDateSubmit: { ne: 'जानुहोस्', en: 'Go' },
  });

  let currentYear = 2083;
  let currentMonth = 6;
  let selectedDay = 1;
  // The host's defaults until its record arrives.
  const DEFAULTS = page.defaultSettings();
  let calendarSettings = {
    highlightHolidays: DEFAULTS.highlightHolidays !== false,
    showGridTithi: DEFAULTS.showGridTithi !== false,
    showHighlightsRibbon: DEFAULTS.showHighlightsRibbon !== false,
  };
  // Year and month the grid was last built for.
  let renderedMonth = null;
  // Today as the last render saw it (BS date, or null outside the range) and
  // its local date key; a different key now means the date has moved on.
  let renderedToday = null;
  let renderedTodayKey = '';
  // Whether the last render showed today's month: such a view follows today
  // when the date changes, while one browsing another month stays there.
  let showingTodaysMonth = false;

  // The engine hands out fresh copies of its name lists on every read, so the page
  // keeps one copy of each instead of copying per cell.
  let engine = null;
  let months = [];
  let weekdays = [];
  let weekdaysShort = [];
  // The engine's BS years, read with the lists.
  let minYear = 0;
  let maxYear = 0;

  const bridge = page.host;

  function digits(value) {
    return page.number(value);
  }

  // Today in the zone the person chose (the computer's or Nepal's).
  function todayBS() {
    const today = engine.toBS(page.todayDate());
    return today && typeof today === 'object' ? today : null;
  }

  function localDateKey() {
    return page.todayKey();
  }

  function switchesFrom(record) {
    const source = record !== null && typeof record === 'object' ? record : {};
    return {
      highlightHolidays: source.highlightHolidays !== false,
      showGridTithi: source.showGridTithi !== false,
      showHighlightsRibbon: source.showHighlightsRibbon !== false,
    };
  }

  function isTodayShown(today) {
    return today !== null && today.year === currentYear && today.month === currentMonth;
  }

  // Nepal Sambat turns its year on Kartik shukla pratipada, the day the almanac marks
  // "नेपाल सम्वत् … शुरु" (in Kartik after its first day); years without almanac data
  // take it as turned by Mangsir 1. The pill shows the year in force on the month's
  // first day, so the month in which the year turns keeps the old one.
  const NS_NEW_YEAR = /^नेपाल सम्वत् \S+ शुरु$/;
  const nsNewYearDays = new Map();

  function nepalSambatNewYear(year) {
    if (!nsNewYearDays.has(year)) {
      let found = [7, 1];
      search: for (const m of [6, 7]) {
        for (let d = 1; d <= engine.monthLength(year, m); d++) {
          if (engine.getDayInfo(year, m, d, 0).events.some((name) => NS_NEW_YEAR.test(name))) {
            found = [m, d];
            break search;
          }
        }
      }
      nsNewYearDays.set(year, found);
    }
    return nsNewYearDays.get(year);
  }

  function nepalSambatYear(year, monthIndex) {
    const [month, day] = nepalSambatNewYear(year);
    const turned = monthIndex > month || (monthIndex === month && day === 1);
    return year - NEPAL_SAMBAT_OFFSET + (turned ? 1 : 0);
  }

  function renderCalendar() {
    const today = todayBS();
    renderedToday = today;
    renderedTodayKey = localDateKey();
    showingTodaysMonth = isTodayShown(today);
    // The holiday crimson of the numbers, dots, chips and details is the
    // style sheet's, and it holds back all of it for this switch.
    document.body.classList.toggle('holidays-plain', !calendarSettings.highlightHolidays);
    const month = shownMonthDates();
    if (month === null) return;
    // The cells and chips are rewritten in place and take their new look at
    // once: their colour transitions are for the pointer, not for paging.
    const refilled = [
      document.getElementById('calendar-grid'),
      document.getElementById('monthly-holiday-chips'),
    ];
    for (const element of refilled) element.classList.add('refilling');
    renderMonthHeader(month, today);
    renderGrid(month, today);
    renderInspector(selectedDay);
    renderHighlights();
    KelvoraPersonalEditor.renderUpcoming(today);
    renderFooter(today);
    void refilled[0].offsetHeight;
    for (const element of refilled) element.classList.remove('refilling');
    keepView();
    collectWhenPagingStops();
  }

  // The host releases this page while its window is hidden for long and loads
  // it again when the window is next shown; the month and day looked at are
  // kept for that in the session's storage, which lives in memory until the
  // program ends.
  const VIEW_KEY = 'kelvora.calendar.view';

  function keepView() {
    try {
      localStorage.setItem(
        VIEW_KEY,
        JSON.stringify({
          year: currentYear,
          month: currentMonth,
          day: selectedDay,
          showingTodaysMonth,
          renderedTodayKey,
        }),
      );
    } catch {
      // Without storage the page opens on today, as on a first start.
    }
  }

  // Before the first render: the kept view, or, when that view was today's
  // month and the date has moved on since, the first render follows today.
  function restoreView() {
    let kept = null;
    try {
      kept = JSON.parse(localStorage.getItem(VIEW_KEY) ?? 'null');
    } catch {
      return;
    }
    if (kept === null || typeof kept !== 'object') return;
    const { year, month, day } = kept;
    if (![year, month, day].every(Number.isInteger) || year < minYear || year > maxYear) return;
    if (month < 0 || month > 11 || day < 1 || day > engine.monthLength(year, month)) return;
    if (kept.showingTodaysMonth === true && kept.renderedTodayKey !== localDateKey(new Date())) return;
    currentYear = year;
    currentMonth = month;
    selectedDay = day;
  }

  // Every month shown leaves its old grid and layout behind, and the engine
  // collects it only when its heap has grown a good deal, which paging alone
  // seldom reaches: megabytes stay taken for as long as the window lives. The
  // host exposes the collector, so a second after the last month change the
  // page asks for one collection.
  let collection = null;
  function collectWhenPagingStops() {
    if (typeof globalThis.gc !== 'function') return;
    clearTimeout(collection);
    collection = setTimeout(() => {
      collection = null;
      globalThis.gc();
    }, COLLECT_AFTER_MS);
  }

  // The shown month's length and the AD dates of its first and last day, or
  // null when the engine cannot place the month.
  function shownMonthDates() {
    let firstDate;
    let length;
    try {
      firstDate = engine.toGregorian(currentYear, currentMonth, 1);
      length = engine.monthLength(currentYear, currentMonth);
    } catch (error) {
      console.error('Could not compute the displayed month:', error);
      return null;
    }
    let lastDate;
    try {
      lastDate = engine.toGregorian(currentYear, currentMonth, length);
    } catch (error) {
      lastDate = firstDate;
    }
    return { firstDate, lastDate, length };
  }

  // Title, AD range, Nepal Sambat pill, the quick-jump selectors and the
  // buttons that cannot go past the engine's range.
  function renderMonthHeader({ firstDate, lastDate }, today) {
    const monthName = months[currentMonth];
    document.getElementById('month-title').textContent = `${monthName} ${digits(currentYear)}`;
    document.getElementById('month-range').textContent =
      `${CalendarTools.shortEnglishDate(engine, firstDate)} \u2013 ${CalendarTools.shortEnglishDate(engine, lastDate)}`;
    document.getElementById('calendar-ns-pill').textContent =
      `${text('nepalSambat')}${digits(nepalSambatYear(currentYear, currentMonth))}`;

    document.getElementById('select-year').value = String(currentYear);
    document.getElementById('select-month').value = String(currentMonth);

    document.getElementById('prev-month').disabled = currentYear === minYear && currentMonth === 0;
    document.getElementById('next-month').disabled = currentYear === maxYear && currentMonth === 11;
    document.getElementById('go-today').disabled = today === null;
  }

  // The grid's elements are made once and changed in place: paging rewrites
  // only what differs from the month before (a day's number, marks, texts), so
  // a month costs its changed text rather than a new grid's style and layout.
  // Each slot remembers what it shows, so an unchanged value is not written.
  let gridHeader = null;
  let gridHeaderNames = '';
  let gridRows = [];
  let gridSlots = [];

  function buildGrid(grid) {
    gridHeader = gridRow('weekday-row');
    gridHeaderNames = '';
    gridRows = [];
    gridSlots = [];
    for (let week = 0; week < GRID_CELLS / DAYS_IN_WEEK; week++) {
      const row = gridRow('week-row');
      for (let column = 0; column < DAYS_IN_WEEK; column++) {
        const cell = document.createElement('div');
        const top = document.createElement('div');
        top.className = 'cell-top-row';
        const bs = document.createElement('span');
        bs.className = 'bs-number';
        bs.lang = 'ne';
        const ad = document.createElement('span');
        ad.className = 'ad-number';
        top.append(bs, ad);
        const bottom = document.createElement('div');
        bottom.className = 'cell-bottom-row';
        const tithi = document.createElement('span');
        tithi.className = 'tithi-text';
        tithi.lang = 'ne';
        bottom.appendChild(tithi);
        const dot = document.createElement('span');
        row.appendChild(cell);
        gridSlots.push({ cell, top, bs, ad, bottom, tithi, dot, kind: null, shown: {} });
      }
      gridRows.push(row);
    }
    grid.replaceChildren(gridHeader, ...gridRows);
  }

  // A cell changed outside fillDay is written whole by the next render.
  function forgetShown(cell) {
    const slot = gridSlots.find((candidate) => candidate.cell === cell);
    if (slot) slot.shown = {};
  }

  // Writes `value` through `apply` unless the slot already shows it.
  function put(slot, key, value, apply) {
    if (slot.shown[key] === value) return;
    slot.shown[key] = value;
    apply(value);
  }

  // Keyboard focus stays on the same day, or, after a move to another month,
  // goes to that month's selected day.
  function renderGrid(month, today) {
    const grid = document.getElementById('calendar-grid');
    const focused = document.activeElement;
    const dayHadFocus = Boolean(
      focused && focused.classList && focused.classList.contains('calendar-day') && grid.contains(focused),
    );
    const focusedDay = dayHadFocus ? focused.dataset.day : null;
    const monthKey = `${currentYear}-${currentMonth}`;
    const sameMonth = renderedMonth === monthKey;
    renderedMonth = monthKey;

    if (gridHeader === null || gridHeader.parentNode !== grid) buildGrid(grid);
    fillGrid(month, today);
    if (dayHadFocus) {
      const again = dayCellOf(sameMonth ? focusedDay : String(selectedDay));
      if (again && again !== document.activeElement) again.focus({ preventScroll: true });
    }
  }

  // The weekday headers, then the month's days under their weekdays, with
  // empty cells before and after to fill the six weeks; each week is one row
  // of the grid, so that a screen reader can tell rows and columns.
  function fillGrid({ firstDate, length }, today) {
    const names = `${weekdaysShort.join('|')}/${weekdays.join('|')}`;
    if (names !== gridHeaderNames) {
      gridHeaderNames = names;
      gridHeader.replaceChildren(...weekdaysShort.map((name, index) => weekdayHeader(name, index)));
    }

    const todayShown = isTodayShown(today);
    keepSelectionInMonth(todayShown ? today : null, length);

    const leading = firstDate.getDay();
    for (let index = 0; index < GRID_CELLS; index++) {
      const day = index - leading + 1;
      const slot = gridSlots[index];
      if (day >= 1 && day <= length) fillDay(slot, day, todayShown && today.day === day);
      else fillEmpty(slot);
      // The sixth week of a short month is only there to keep the grid's
      // height: no row for a screen reader.
      if (index % DAYS_IN_WEEK === 0) {
        const row = gridRows[index / DAYS_IN_WEEK];
        if (day > length) row.setAttribute('aria-hidden', 'true');
        else row.removeAttribute('aria-hidden');
      }
    }
  }

  function gridRow(className) {
    const row = document.createElement('div');
    row.className = className;
    row.setAttribute('role', 'row');
    return row;
  }

  // A month entered afresh (day 1 selected) opens on today when today is in
  // it; a day past the month's end falls back to today, or else to the 1st.
  function keepSelectionInMonth(todayInMonth, length) {
    if (todayInMonth !== null && (selectedDay === 1 || selectedDay > length)) {
      selectedDay = todayInMonth.day;
    } else if (selectedDay > length) {
      selectedDay = 1;
    }
  }

  function weekdayHeader(name, index) {
    const header = document.createElement('div');
    header.className = index === 6 ? 'weekday saturday' : 'weekday';
    header.setAttribute('role', 'columnheader');
    header.setAttribute('aria-colindex', String(index + 1));
    header.lang = page.language();
    header.title = weekdays[index];
    header.textContent = name;
    return header;
  }

  // Nothing to read; the days carry their column numbers instead.
  function fillEmpty(slot) {
    if (slot.kind === 'empty') return;
    slot.kind = 'empty';
    slot.shown = {};
    const { cell } = slot;
    cell.className = 'calendar-empty';
    for (const name of [
      'role',
      'aria-selected',
      'data-day',
      'aria-colindex',
      'tabindex',
      'aria-current',
      'aria-label',
    ]) {
      cell.removeAttribute(name);
    }
    cell.setAttribute('aria-hidden', 'true');
    cell.replaceChildren();
  }

  function fillDay(slot, day, isToday) {
    const adDate = engine.toGregorian(currentYear, currentMonth, day);
    const weekday = adDate.getDay();
    const info = engine.getDayInfo(currentYear, currentMonth, day, weekday);

    const { cell } = slot;
    if (slot.kind !== 'day') {
      slot.kind = 'day';
      slot.shown = {};
      cell.removeAttribute('aria-hidden');
      cell.setAttribute('role', 'gridcell');
      cell.replaceChildren(slot.top, slot.bottom);
    }
    const own = KelvoraPersonalEditor.dayEvents(currentYear, currentMonth, day);
    const classes = ['calendar-day'];
    if (info.isHoliday) classes.push('holiday');
    if (own.some((event) => event.dayOff)) classes.push('personal-day-off');
    if (info.isSaturday) classes.push('saturday');
    if (info.isGovernmentHoliday && calendarSettings.highlightHolidays) classes.push('gov-holiday');
    if (isToday) classes.push('today');
    if (day === selectedDay) classes.push('selected');
    put(slot, 'class', classes.join(' '), (value) => (cell.className = value));
    put(slot, 'selected', String(day === selectedDay), (value) => cell.setAttribute('aria-selected', value));
    put(slot, 'day', String(day), (value) => (cell.dataset.day = value));
    // The empty cells before day 1 are hidden from screen readers, so each day
    // says which weekday column it stands in.
    put(slot, 'column', String(weekday + 1), (value) => cell.setAttribute('aria-colindex', value));
    // One tab stop for the whole grid, the selected day; the arrows move it.
    put(slot, 'tab', day === selectedDay ? 0 : -1, (value) => (cell.tabIndex = value));
    put(slot, 'today', isToday, (value) => {
      if (value) cell.setAttribute('aria-current', 'date');
      else cell.removeAttribute('aria-current');
    });
    put(slot, 'label', dayLabel(day, adDate, weekday, info), (value) =>
      cell.setAttribute('aria-label', value),
    );
    put(slot, 'lang', page.language(), (value) => {
      slot.bs.lang = value;
      slot.tithi.lang = value;
    });
    put(slot, 'bs', digits(day), (value) => (slot.bs.textContent = value));
    put(slot, 'ad', String(adDate.getDate()), (value) => (slot.ad.textContent = value));
    put(
      slot,
      'tithi',
      calendarSettings.showGridTithi ? page.calendarName(info.tithi) : '',
      (value) => (slot.tithi.textContent = value),
    );

    const headline = engine.headlineOf(info);
    let dotClass = null;
    let dotTitle = '';
    if (headline.kind === 'holiday' || headline.kind === 'festival') {
      dotClass = headline.kind === 'holiday' ? 'event-dot holiday-dot' : 'event-dot festival-dot';
      dotTitle = page.calendarName(headline.name);
    }
    put(slot, 'dot', dotClass, (value) => {
      if (value === null) {
        slot.dot.remove();
        return;
      }
      slot.dot.className = value;
      slot.bottom.appendChild(slot.dot);
    });
    put(slot, 'dotTitle', dotTitle, (value) => (slot.dot.title = value));
    // The person's own days: a star of their own (a day off is also shown like a
    // holiday, by the cell's class above).
    put(slot, 'mark', own.length > 0 ? own.map((event) => event.title).join(NAME_JOINER) : null, (value) => {
      if (value === null) {
        if (slot.mark) slot.mark.remove();
        return;
      }
      if (!slot.mark) {
        slot.mark = document.createElement('span');
        slot.mark.className = 'personal-dot';
        slot.mark.textContent = '★';
      }
      slot.mark.title = value;
      slot.bottom.appendChild(slot.mark);
    });
  }

  // What a screen reader says for a day: both dates, then what kind of day it is
  // with every name (the cell itself shows only a dot), then the tithi.
  function dayLabel(day, adDate, weekday, info) {
    const name = page.calendarName;
    let label = `${day} ${months[currentMonth]} ${currentYear}, ${weekdays[weekday]}, ${engine.englishDate(adDate)}`;
    const headline = engine.headlineOf(info);
    if (headline.kind === 'holiday') {
      label += ` - ${text('holiday')}${headline.names.map(name).join(NAME_JOINER)}`;
    } else if (headline.kind === 'festival') {
      label += ` - ${text('festival')}${headline.names.map(name).join(NAME_JOINER)}`;
    } else if (info.holidayName) {
      label += ` - ${name(info.holidayName)}`;
    }
    const own = KelvoraPersonalEditor.dayEvents(currentYear, currentMonth, day);
    if (own.length > 0) label += ` - ${text('personal')}${own.map((event) => event.title).join(NAME_JOINER)}`;
    if (info.tithi) label += ` - ${text('tithi')}${name(info.tithi)}`;
    return label;
  }

  // Moves the selection without rebuilding the grid: a click only changes which day
  // the inspector details.
  function selectDay(day) {
    selectedDay = day;
    const grid = document.getElementById('calendar-grid');
    for (const cell of grid.querySelectorAll('.calendar-day.selected, .calendar-day[tabindex="0"]')) {
      cell.classList.remove('selected');
      cell.setAttribute('aria-selected', 'false');
      cell.tabIndex = -1;
      forgetShown(cell);
    }
    const cell = dayCellOf(day);
    if (cell) {
      cell.classList.add('selected');
      cell.setAttribute('aria-selected', 'true');
      cell.tabIndex = 0;
      forgetShown(cell);
    }
    renderInspector(day);
    keepView();
  }

  function dayCellOf(day) {
    return document.querySelector(`#calendar-grid .calendar-day[data-day="${day}"]`);
  }

  // Keyboard moves within the grid select the day they reach (the selection
  // follows the focus, so the details below always belong to the focused day)
  // and cross into the month before or after; outside BS 2000–2090 they stop.
  function moveToDay(year, month, day) {
    if (year < minYear || year > maxYear) return;
    if (year === currentYear && month === currentMonth) {
      selectDay(day);
    } else {
      showDay(year, month, day);
    }
    const cell = dayCellOf(selectedDay);
    if (cell) cell.focus({ preventScroll: true });
  }

  function moveByDays(from, count) {
    let target;
    try {
      const start = engine.toGregorian(currentYear, currentMonth, from);
      target = engine.toBS(new Date(start.getFullYear(), start.getMonth(), start.getDate() + count));
    } catch (error) {
      target = null;
    }
    if (target) moveToDay(target.year, target.month, target.day);
  }

  // The same day of another month, or its last day when it is shorter.
  function moveByMonths(from, count) {
    const n = currentYear * 12 + currentMonth + count;
    const year = Math.floor(n / 12);
    const month = n - 12 * year;
    if (year < minYear || year > maxYear) return;
    moveToDay(year, month, Math.min(from, engine.monthLength(year, month)));
  }

  // The ARIA grid's keys on a focused day: arrows by day and week, Home and End
  // to the ends of the week row (with Ctrl, of the month), Page Up and Page
  // Down by month (with Shift, by year), Enter and Space to select. Answers
  // whether the key was one of them.
  function handleGridKey(event) {
    const cell = event.target instanceof Element ? event.target.closest('.calendar-day') : null;
    if (!cell || !document.getElementById('calendar-grid').contains(cell)) return false;
    const day = Number(cell.dataset.day);
    const length = () => engine.monthLength(currentYear, currentMonth);
    const weekday = () => engine.toGregorian(currentYear, currentMonth, day).getDay();
    switch (event.key) {
      case 'ArrowLeft':
        moveByDays(day, -1);
        break;
      case 'ArrowRight':
        moveByDays(day, 1);
        break;
      case 'ArrowUp':
        moveByDays(day, -DAYS_IN_WEEK);
        break;
      case 'ArrowDown':
        moveByDays(day, DAYS_IN_WEEK);
        break;
      case 'Home':
        moveToDay(currentYear, currentMonth, event.ctrlKey ? 1 : Math.max(1, day - weekday()));
        break;
      case 'End':
        moveToDay(
          currentYear,
          currentMonth,
          event.ctrlKey ? length() : Math.min(length(), day + DAYS_IN_WEEK - 1 - weekday()),
        );
        break;
      case 'PageUp':
        moveByMonths(day, event.shiftKey ? -12 : -1);
        break;
      case 'PageDown':
        moveByMonths(day, event.shiftKey ? 12 : 1);
        break;
      case 'Enter':
      case ' ':
      case 'Spacebar':
        selectDay(day);
        break;
      default:
        return false;
    }
    event.preventDefault();
    return true;
  }

  function renderInspector(day) {
    try {
      const adDate = engine.toGregorian(currentYear, currentMonth, day);
      const weekday = adDate.getDay();
      const info = engine.getDayInfo(currentYear, currentMonth, day, weekday);

      const bsLine = `${weekdays[weekday]}, ${digits(day)} ${months[currentMonth]} ${digits(currentYear)}`;
      const adLine = engine.englishDate(adDate);

      let state;
      let line;
      const headline = engine.headlineOf(info);
      if (headline.kind === 'holiday') {
        state = 'is-holiday';
        line = text('holidayPrefix') + headline.names.map(page.calendarName).join(NAME_JOINER);
      } else if (headline.kind === 'festival') {
        state = 'is-festival';
        line = text('festivalPrefix') + headline.names.map(page.calendarName).join(NAME_JOINER);
      } else if (info.isSaturday) {
        state = 'is-saturday';
        line = text('saturday');
      } else {
        state = 'is-normal';
        line = text('normalDay');
      }

      document.getElementById('inspector-bs-date').textContent = bsLine;
      document.getElementById('inspector-ad-date').textContent = adLine;
      const pill = document.getElementById('inspector-tithi');
      pill.textContent = info.tithi ? `${text('tithi')}${page.calendarName(info.tithi)}` : '';
      pill.hidden = !info.tithi;
      document.getElementById('inspector-event-card').className = `inspector-event-card ${state}`;
      document.getElementById('inspector-event-text').textContent = line;
      const coverage = document.getElementById('inspector-coverage');
      const first = engine.ALMANAC_FIRST_YEAR;
      const last = engine.ALMANAC_LAST_YEAR;
      const covered = first === null || (currentYear >= first && currentYear <= last);
      coverage.hidden = covered;
      coverage.textContent = covered ? '' : text('coverage', digits(first), digits(last));
      KelvoraPersonalEditor.render();
    } catch (error) {
      console.error('Could not render the day details:', error);
    }
  }

  // The chips are kept and reused from month to month, as the grid's cells are.
  const chipPool = [];
  let emptyRibbon = null;

  function chipAt(index) {
    if (!chipPool[index]) {
      const chip = document.createElement('button');
      chip.type = 'button';
      const date = document.createElement('strong');
      date.className = 'chip-date';
      const name = document.createElement('span');
      name.className = 'chip-name';
      chip.append(date, name);
      chipPool[index] = { chip, date, name, shown: {} };
    }
    return chipPool[index];
  }

  function renderHighlights() {
    const section = document.getElementById('monthly-highlights-section');
    const list = document.getElementById('monthly-holiday-chips');
    const count = document.getElementById('highlights-count');
    section.hidden = !calendarSettings.showHighlightsRibbon;

    let entries = [];
    try {
      entries = engine.getMonthHolidays(currentYear, currentMonth);
      for (let day = 1, length = engine.monthLength(currentYear, currentMonth); day <= length; day++) {
        for (const event of KelvoraPersonalEditor.dayEvents(currentYear, currentMonth, day)) {
          entries.push({ day, name: event.title, isPersonal: true });
        }
      }
      entries.sort((a, b) => a.day - b.day);
    } catch (error) {
      console.error("Could not list the month's holidays:", error);
      entries = [];
    }

    try {
      count.textContent = digits(entries.length);
      if (entries.length === 0) {
        const empty = emptyRibbonText();
        if (list.childElementCount !== 1 || list.firstElementChild !== empty) list.replaceChildren(empty);
        return;
      }
      if (emptyRibbon !== null && emptyRibbon.parentNode === list) emptyRibbon.remove();
      entries.forEach((entry, index) => {
        const slot = chipAt(index);
        put(
          slot,
          'class',
          `holiday-chip ${entry.isPersonal ? 'is-personal' : entry.isGovernmentHoliday ? 'is-gov' : 'is-event'}`,
          (value) => {
            slot.chip.className = value;
          },
        );
        put(slot, 'day', String(entry.day), (value) => (slot.chip.dataset.day = value));
        put(slot, 'title', text('chipTooltip'), (value) => (slot.chip.title = value));
        put(slot, 'date', text('chipDay', digits(entry.day)), (value) => (slot.date.textContent = value));
        put(
          slot,
          'name',
          entry.isPersonal ? entry.name : page.calendarName(entry.name),
          (value) => (slot.name.textContent = value),
        );
        const there = list.children[index];
        if (there !== slot.chip) list.insertBefore(slot.chip, there ?? null);
      });
      while (list.childElementCount > entries.length) list.lastElementChild.remove();
    } catch (error) {
      console.error('Could not render the monthly highlights:', error);
      list.replaceChildren(emptyRibbonText());
    }
  }

  function emptyRibbonText() {
    if (emptyRibbon === null) {
      emptyRibbon = document.createElement('p');
      emptyRibbon.className = 'highlights-empty';
    }
    emptyRibbon.textContent = text('emptyRibbon');
    return emptyRibbon;
  }

  function renderFooter(today) {
    const line = document.getElementById('today-text');
    if (today === null) {
      line.textContent = text('outOfRange');
      return;
    }
    try {
      const info = engine.getDayInfo(today.year, today.month, today.day);
      const label = page.todayDiffersFromLocal() ? text('todayInNepal') : text('today');
      let footer = `${label}${digits(today.day)} ${months[today.month]} ${digits(today.year)} (${page.calendarName(info.tithi)})`;
      if (info.holidayName) footer += ` • ${page.calendarName(info.holidayName)}`;
      line.textContent = footer;
    } catch (error) {
      console.error('Could not describe today:', error);
    }
  }

  // Brings the page up to today's date once the local date differs from the one
  // of the last render. A view of today's month follows today, into the next
  // (or, after the clock was set back, the previous) month as well, with the
  // new day selected when the old one was; a view of another month keeps its
  // month and selection, and only its marks and footer change. Answers whether
  // it rendered.
  function followToday() {
    if (engine === null || localDateKey() === renderedTodayKey) return false;
    const before = renderedToday;
    const today = todayBS();
    if (today !== null && showingTodaysMonth) {
      if (today.year !== currentYear || today.month !== currentMonth) {
        currentYear = today.year;
        currentMonth = today.month;
        selectedDay = today.day;
      } else if (before !== null && selectedDay === before.day) {
        selectedDay = today.day;
      }
    }
    renderCalendar();
    return true;
  }

  function changeMonth(step) {
    const n = currentYear * 12 + currentMonth + step;
    const year = Math.floor(n / 12);
    const month = n - 12 * year;
    if (year < minYear || year > maxYear) return;
    currentYear = year;
    currentMonth = month;
    selectedDay = 1;
    renderCalendar();
  }

  function showDay(year, month, day) {
    currentYear = year;
    currentMonth = month;
    selectedDay = day;
    renderCalendar();
  }

  function goToToday() {
    const today = todayBS();
    if (today === null) return;
    showDay(today.year, today.month, today.day);
  }

  // The selectors' options, in the page's language.
  function fillQuickJump() {
    const yearSelect = document.getElementById('select-year');
    const monthSelect = document.getElementById('select-month');
    const years = document.createDocumentFragment();
    for (let year = minYear; year <= maxYear; year++) {
      years.appendChild(new Option(text('yearOption', digits(year)), String(year)));
    }
    yearSelect.replaceChildren(years);

    const names = document.createDocumentFragment();
    months.forEach((name, index) => names.appendChild(new Option(name, String(index))));
    monthSelect.replaceChildren(names);
    yearSelect.lang = page.language();
    monthSelect.lang = page.language();
  }

  function initQuickJump() {
    const yearSelect = document.getElementById('select-year');
    const monthSelect = document.getElementById('select-month');
    fillQuickJump();

    yearSelect.addEventListener('change', () => {
      const year = Number(yearSelect.value);
      if (!Number.isInteger(year) || year < minYear || year > maxYear) return;
      currentYear = year;
      selectedDay = 1;
      renderCalendar();
    });
    monthSelect.addEventListener('change', () => {
      const month = Number(monthSelect.value);
      if (!Number.isInteger(month) || month < 0 || month > 11) return;
      currentMonth = month;
      selectedDay = 1;
      renderCalendar();
    });
  }

  function openSettings(page) {
    const host = bridge();
    if (!host || typeof host.invoke !== 'function') return;
    Promise.resolve()
      .then(() => host.invoke('show_settings_window', { page }))
      .catch((error) => console.error('Could not open the settings window:', error));
  }

  function hideWindow() {
    const host = bridge();
    if (!host || !host.window || typeof host.window.hide !== 'function') return;
    Promise.resolve()
      .then(() => host.window.hide())
      .catch((error) => console.error('Could not hide the calendar window:', error));
  }

  // The names and fixed texts of the page in its language.
  function applyLanguage() {
    months = Array.from({ length: 12 }, (_, index) => page.monthName(index));
    weekdays = Array.from({ length: DAYS_IN_WEEK }, (_, index) => page.weekdayName(index));
    weekdaysShort = Array.from({ length: DAYS_IN_WEEK }, (_, index) => page.weekdayShort(index));
    const language = page.language();
    for (const id of [
      'calendar-ns-pill',
      'month-title',
      'go-today',
      'inspector-bs-date',
      'inspector-tithi',
      'inspector-event-text',
      'inspector-coverage',
      'highlights-count',
      'monthly-holiday-chips',
      'today-text',
    ]) {
      const element = document.getElementById(id);
      if (element) element.lang = language;
    }
    const highlights = document.querySelector('#highlights-tab-month .highlights-title');
    highlights.textContent = text('highlightsTitle');
    highlights.lang = language;
    const upcoming = document.getElementById('upcoming-title');
    upcoming.textContent = text('upcomingTitle');
    upcoming.lang = language;
    document.getElementById('upcoming-list').lang = language;
    document.getElementById('go-today').textContent = text('goToday');
    const submit = document.getElementById('go-to-date-submit');
    submit.textContent = text('goToDateSubmit');
    submit.lang = language;
    const goTo = document.querySelector('#go-to-date-btn span');
    goTo.textContent = text('goToDateLabel');
    goTo.lang = language;
    fillQuickJump();
  }

  // Every save anywhere is broadcast, a resize of the widget many times a
  // second; a record that leaves the calendar's switches and look as they
  // are changes nothing on this page, so the month is not rebuilt for it
  // (unless `always`: the first record, or one handed over from DevTools).
  function applySettings(record, always = true) {
    const switches = switchesFrom(record);
    const unchanged = Object.keys(switches).every((key) => switches[key] === calendarSettings[key]);
    const lookChanged = page.applyLook(record);
    if (lookChanged) applyLanguage();
    if (!always && unchanged && !lookChanged) return;
    calendarSettings = switches;
    // Today may be another day in the other zone; following it renders.
    if (lookChanged && followToday()) return;
    renderCalendar();
  }

  function applyChangedSettings(record) {
    applySettings(record, false);
  }

  // Heard in the capture phase on the window so that a focused selector cannot use
  // the arrows to change its own value instead of the month.
  function handleKey(event) {
    if (KelvoraPersonalEditor.handleKey(event)) return;
    if (handleRibbonTabKey(event)) return;
    if (CalendarTools.handleKey(event)) return;
    if (handleGridKey(event)) return;
    switch (event.key) {
      case 'ArrowLeft':
        event.preventDefault();
        changeMonth(-1);
        break;
      case 'ArrowRight':
        event.preventDefault();
        changeMonth(1);
        break;
      case 't':
      case 'T':
        event.preventDefault();
        goToToday();
        break;
      case 'Escape':
        event.preventDefault();
        hideWindow();
        break;
      case 'PageUp':
      case 'PageDown':
        if (event.target instanceof Element && event.target.closest('input, select, textarea')) break;
        event.preventDefault();
        changeMonth(event.key === 'PageUp' ? -1 : 1);
        break;
      default:
        break;
    }
  }

  // The ribbon shows either this month's days or what is coming, in the same
  // room, so the window keeps its height. The choice lasts while the page does.
  function showRibbonTab(which, focus = false) {
    for (const [tab, panel] of [
      ['highlights-tab-month', 'monthly-holiday-chips'],
      ['highlights-tab-upcoming', 'upcoming-list'],
    ]) {
      const button = document.getElementById(tab);
      const chosen = tab === which;
      button.setAttribute('aria-selected', String(chosen));
      button.tabIndex = chosen ? 0 : -1;
      document.getElementById(panel).hidden = !chosen;
      if (chosen && focus) button.focus();
    }
  }

  // Left and right on a ribbon tab move between the two tabs, not the months.
  function handleRibbonTabKey(event) {
    const tab = event.target instanceof Element ? event.target.closest('.highlights-tab') : null;
    if (!tab || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return false;
    event.preventDefault();
    showRibbonTab(
      tab.id === 'highlights-tab-month' ? 'highlights-tab-upcoming' : 'highlights-tab-month',
      true,
    );
    return true;
  }

  // The grid and the chip list are rebuilt when the window regains focus, which can
  // happen between the press and the release of the click that focused it; the
  // press's element is then gone, so the day is looked up under the pointer.
  function dayFromClick(event, selector) {
    let element = event.target instanceof Element ? event.target.closest(selector) : null;
    if (!element && event.detail > 0) {
      const under = document.elementFromPoint(event.clientX, event.clientY);
      element = under ? under.closest(selector) : null;
    }
    if (!element || !event.currentTarget.contains(element)) return null;
    const day = Number(element.dataset.day);
    return Number.isInteger(day) && day >= 1 ? day : null;
  }

  function attachHandlers() {
    document.getElementById('prev-month').addEventListener('click', () => changeMonth(-1));
    document.getElementById('next-month').addEventListener('click', () => changeMonth(1));
    document.getElementById('go-today').addEventListener('click', goToToday);
    document.getElementById('open-settings-btn').addEventListener('click', () => openSettings('system'));
    document.getElementById('open-settings-footer').addEventListener('click', (event) => {
      event.preventDefault();
      openSettings('system');
    });
    document.getElementById('open-about').addEventListener('click', (event) => {
      event.preventDefault();
      openSettings('about');
    });

    document.getElementById('calendar-grid').addEventListener('click', (event) => {
      const day = dayFromClick(event, '.calendar-day');
      if (day !== null) selectDay(day);
    });
    for (const id of ['highlights-tab-month', 'highlights-tab-upcoming']) {
      document.getElementById(id).addEventListener('click', () => showRibbonTab(id));
    }
    document.getElementById('monthly-holiday-chips').addEventListener('click', (event) => {
      const day = dayFromClick(event, '.holiday-chip');
      if (day !== null) selectDay(day);
    });

    const host = bridge();
    if (host && typeof host.listen === 'function') {
      Promise.resolve()
        .then(() =>
          host.listen(page.SETTINGS_CHANGED, (event) => applyChangedSettings(event ? event.payload : null)),
        )
        .catch((error) => console.error('Could not listen for settings changes:', error));
    }

    window.addEventListener('keydown', handleKey, true);
    window.addEventListener('focus', () => {
      if (!followToday()) renderCalendar();
    });
    // The window is hidden far more often than shown; coming into view, it
    // shows today's date even before it gains the focus.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') followToday();
    });
    setInterval(followToday, TODAY_CHECK_MS);
  }

  function requestSettings() {
    const host = bridge();
    if (!host || typeof host.invoke !== 'function') return Promise.resolve();
    return Promise.resolve()
      .then(() => host.invoke('get_app_settings'))
      .then((record) => {
        if (record !== null && typeof record === 'object') applySettings(record);
      })
      .catch((error) => console.error('Failed to load settings:', error));
  }

  // The engine's script and the shared one come before this one (all are
  // deferred), so both are there.
  function initCalendar() {
    engine = window.TovrinDate;
    applyLanguage();
    const years = CalendarTools.yearRange(engine);
    minYear = years.min;
    maxYear = years.max;

    const today = todayBS();
    if (today !== null) {
      currentYear = today.year;
      currentMonth = today.month;
      selectedDay = today.day;
    }
    restoreView();

    initQuickJump();
    const settingsApplied = requestSettings();
    renderCalendar();
    attachHandlers();
    page.settleAfter(settingsApplied, page.followDesktopScheme());
    CalendarTools.setUp({
      engine,
      bridge,
      shownDay: () => ({ year: currentYear, month: currentMonth, day: selectedDay }),
      showDay,
      personalDays: () => KelvoraPersonalEditor.events(),
    });
    KelvoraPersonalEditor.setUp({
      engine,
      bridge,
      shownDay: () => ({ year: currentYear, month: currentMonth, day: selectedDay }),
      showDay,
      changed: renderCalendar,
      toast: CalendarTools.showToast,
    });
    console.log('Kelvora calendar initialized successfully.');
  }

  // The settings handler stays reachable by name from DevTools: the end-to-end
  // tests hand it a record the host never sends.
  window.applySettings = applySettings;

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', initCalendar, { once: true });
  } else {
    initCalendar();
  }
})();
