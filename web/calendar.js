// Kelvora calendar page: the month grid, the selected day's details, the
// month's holidays and festivals, and today's line. All calendar arithmetic
// comes from the engine (TovrinDate); the host is only asked for the display
// switches, the settings window and hiding this window. Without the host
// bridge (page opened on its own) everything except those three keeps working.
// Served after calendar-tools.js in one "calendar.js".
'use strict';

(() => {
  const RETRY_DELAY_MS = 40;
  // How often the page looks whether the local date has changed: midnight, a
  // clock set forward or back, a resume from sleep. Forming a date key is all
  // the work a tick does while the date stays the same.
  const TODAY_CHECK_MS = 15000;
  const DAYS_IN_WEEK = 7;
  const COLLECT_AFTER_MS = 1000;
  const GRID_CELLS = 42;
  const NEPAL_SAMBAT_OFFSET = 937;
  const SATURDAY_LABEL = '🌴 शनिबार (साप्ताहिक बिदा)';
  const NORMAL_DAY_LABEL = 'साधारण दिन (कुनै सार्वजनिक बिदा छैन)';
  const HOLIDAY_PREFIX = '🏛️ सार्वजनिक बिदा: ';
  const FESTIVAL_PREFIX = '✨ पर्व / दिवस: ';
  const NAME_JOINER = ' • ';
  const LABEL_HOLIDAY = 'सार्वजनिक बिदा: ';
  const LABEL_FESTIVAL = 'पर्व / दिवस: ';
  const LABEL_TITHI = 'तिथि: ';
  const LABEL_PERSONAL = 'आफ्नो दिन: ';
  const CHIP_TOOLTIP = 'क्लिक गरी यो दिन हेर्नुहोस्';
  const EMPTY_RIBBON_TEXT = 'यस महिनामा कुनै विशेष बिदा वा पर्व सूचीकृत छैन।';
  const OUT_OF_RANGE_TEXT = 'आजको मिति पात्रो दायराभन्दा बाहिर छ।';

  let currentYear = 2083;
  let currentMonth = 6;
  let selectedDay = 1;
  let calendarSettings = { highlightHolidays: true, showGridTithi: true, showHighlightsRibbon: true };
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

  function bridge() {
    return typeof window.kelvora === 'object' && window.kelvora !== null ? window.kelvora : null;
  }

  function digits(value) {
    return engine.nepaliDigits(value);
  }

  function todayBS() {
    const today = engine.toBS(new Date());
    return today && typeof today === 'object' ? today : null;
  }

  function localDateKey(moment) {
    return `${moment.getFullYear()}-${moment.getMonth()}-${moment.getDate()}`;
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
    renderedTodayKey = localDateKey(new Date());
    showingTodaysMonth = isTodayShown(today);
    // The holiday crimson of the numbers, dots, chips and details is the
    // style sheet's, and it holds back all of it for this switch.
    document.body.classList.toggle('holidays-plain', !calendarSettings.highlightHolidays);
    const month = shownMonthDates();
    if (month === null) return;
    renderMonthHeader(month, today);
    renderGrid(month, today);
    renderInspector(selectedDay);
    renderHighlights();
    KelvoraPersonalEditor.renderUpcoming(today);
    renderFooter(today);
    collectWhenPagingStops();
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
      `ने.सं. ${digits(nepalSambatYear(currentYear, currentMonth))}`;

    document.getElementById('select-year').value = String(currentYear);
    document.getElementById('select-month').value = String(currentMonth);

    document.getElementById('prev-month').disabled = currentYear === minYear && currentMonth === 0;
    document.getElementById('next-month').disabled = currentYear === maxYear && currentMonth === 11;
    document.getElementById('go-today').disabled = today === null;
  }

  // Rebuilding the grid drops keyboard focus; hand it back to the same day, or,
  // after a move to another month, to that month's selected day.
  function renderGrid(month, today) {
    const grid = document.getElementById('calendar-grid');
    const focused = document.activeElement;
    const dayHadFocus = Boolean(
      focused && focused.classList && focused.classList.contains('calendar-day') && grid.contains(focused),
    );
    const monthKey = `${currentYear}-${currentMonth}`;
    const sameMonth = renderedMonth === monthKey;
    renderedMonth = monthKey;

    grid.replaceChildren(gridCells(month, today));
    if (dayHadFocus) {
      const day = sameMonth ? focused.dataset.day : String(selectedDay);
      const again = grid.querySelector(`.calendar-day[data-day="${day}"]`);
      if (again) again.focus({ preventScroll: true });
    }
  }

  // The weekday headers, then the month's days under their weekdays, with
  // empty cells before and after to fill the six weeks; each week is one row
  // of the grid, so that a screen reader can tell rows and columns.
  function gridCells({ firstDate, length }, today) {
    const fragment = document.createDocumentFragment();
    const headers = gridRow('weekday-row');
    weekdaysShort.forEach((name, index) => headers.appendChild(weekdayHeader(name, index)));
    fragment.appendChild(headers);

    const todayShown = isTodayShown(today);
    keepSelectionInMonth(todayShown ? today : null, length);

    const leading = firstDate.getDay();
    let row = null;
    for (let index = 0; index < GRID_CELLS; index++) {
      if (index % DAYS_IN_WEEK === 0) {
        row = gridRow('week-row');
        fragment.appendChild(row);
      }
      const day = index - leading + 1;
      row.appendChild(
        day >= 1 && day <= length ? dayCell(day, todayShown && today.day === day) : emptyCell(),
      );
      // The sixth week of a short month is only there to keep the grid's
      // height: no row for a screen reader.
      if (index % DAYS_IN_WEEK === 0 && day > length) row.setAttribute('aria-hidden', 'true');
    }
    return fragment;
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
    header.lang = 'ne';
    header.title = weekdays[index];
    header.textContent = name;
    return header;
  }

  function emptyCell() {
    const cell = document.createElement('div');
    cell.className = 'calendar-empty';
    // Nothing to read; the days carry their column numbers instead.
    cell.setAttribute('aria-hidden', 'true');
    return cell;
  }

  function dayCell(day, isToday) {
    const adDate = engine.toGregorian(currentYear, currentMonth, day);
    const weekday = adDate.getDay();
    const info = engine.getDayInfo(currentYear, currentMonth, day, weekday);

    const cell = document.createElement('div');
    const classes = ['calendar-day'];
    if (info.isHoliday) classes.push('holiday');
    if (info.isSaturday) classes.push('saturday');
    if (info.isGovernmentHoliday && calendarSettings.highlightHolidays) classes.push('gov-holiday');
    if (isToday) classes.push('today');
    if (day === selectedDay) classes.push('selected');
    cell.className = classes.join(' ');
    cell.setAttribute('aria-selected', String(day === selectedDay));
    cell.dataset.day = String(day);
    cell.setAttribute('role', 'gridcell');
    // The empty cells before day 1 are hidden from screen readers, so each day
    // says which weekday column it stands in.
    cell.setAttribute('aria-colindex', String(weekday + 1));
    // One tab stop for the whole grid, the selected day; the arrows move it.
    cell.tabIndex = day === selectedDay ? 0 : -1;
    if (isToday) cell.setAttribute('aria-current', 'date');

    cell.setAttribute('aria-label', dayLabel(day, adDate, weekday, info));

    const top = document.createElement('div');
    top.className = 'cell-top-row';
    const bs = document.createElement('span');
    bs.className = 'bs-number';
    bs.lang = 'ne';
    bs.textContent = digits(day);
    const ad = document.createElement('span');
    ad.className = 'ad-number';
    ad.textContent = String(adDate.getDate());
    top.append(bs, ad);

    const bottom = document.createElement('div');
    bottom.className = 'cell-bottom-row';
    const tithi = document.createElement('span');
    tithi.className = 'tithi-text';
    tithi.lang = 'ne';
    tithi.textContent = calendarSettings.showGridTithi ? info.tithi : '';
    bottom.appendChild(tithi);

    let dotClass = null;
    let dotTitle = '';
    if (info.isGovernmentHoliday) {
      dotClass = 'event-dot holiday-dot';
      dotTitle = info.holidayName;
    } else if (info.events.length > 0) {
      dotClass = 'event-dot festival-dot';
      dotTitle = info.events[0];
    }
    if (dotClass !== null) {
      const dot = document.createElement('span');
      dot.className = dotClass;
      dot.title = dotTitle;
      bottom.appendChild(dot);
    }
    const own = KelvoraPersonalEditor.dayEvents(currentYear, currentMonth, day);
    if (own.length > 0) {
      // The person's own days: a star of their own, and a day off shown like a holiday.
      const mark = document.createElement('span');
      mark.className = 'personal-dot';
      mark.textContent = '★';
      mark.title = own.map((event) => event.title).join(NAME_JOINER);
      bottom.appendChild(mark);
      if (own.some((event) => event.dayOff)) cell.classList.add('personal-day-off');
    }

    cell.append(top, bottom);
    return cell;
  }

  // What a screen reader says for a day: both dates, then what kind of day it is
  // with every name (the cell itself shows only a dot), then the tithi.
  function dayLabel(day, adDate, weekday, info) {
    let label = `${day} ${months[currentMonth]} ${currentYear}, ${weekdays[weekday]}, ${engine.englishDate(adDate)}`;
    if (info.isGovernmentHoliday && info.holidays.length > 0) {
      label += ` - ${LABEL_HOLIDAY}${info.holidays.join(NAME_JOINER)}`;
    } else if (info.events.length > 0) {
      label += ` - ${LABEL_FESTIVAL}${info.events.join(NAME_JOINER)}`;
    } else if (info.holidayName) {
      label += ` - ${info.holidayName}`;
    }
    const own = KelvoraPersonalEditor.dayEvents(currentYear, currentMonth, day);
    if (own.length > 0) label += ` - ${LABEL_PERSONAL}${own.map((event) => event.title).join(NAME_JOINER)}`;
    if (info.tithi) label += ` - ${LABEL_TITHI}${info.tithi}`;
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
    }
    const cell = dayCellOf(day);
    if (cell) {
      cell.classList.add('selected');
      cell.setAttribute('aria-selected', 'true');
      cell.tabIndex = 0;
    }
    renderInspector(day);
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
      let text;
      if (info.isGovernmentHoliday && info.holidays.length > 0) {
        state = 'is-holiday';
        text = HOLIDAY_PREFIX + info.holidays.join(NAME_JOINER);
      } else if (info.events.length > 0) {
        state = 'is-festival';
        text = FESTIVAL_PREFIX + info.events.join(NAME_JOINER);
      } else if (info.isSaturday) {
        state = 'is-saturday';
        text = SATURDAY_LABEL;
      } else {
        state = 'is-normal';
        text = NORMAL_DAY_LABEL;
      }

      document.getElementById('inspector-bs-date').textContent = bsLine;
      document.getElementById('inspector-ad-date').textContent = adLine;
      const pill = document.getElementById('inspector-tithi');
      pill.textContent = info.tithi ? `तिथि: ${info.tithi}` : '';
      pill.hidden = !info.tithi;
      document.getElementById('inspector-event-card').className = `inspector-event-card ${state}`;
      document.getElementById('inspector-event-text').textContent = text;
      const coverage = document.getElementById('inspector-coverage');
      const first = engine.ALMANAC_FIRST_YEAR;
      const last = engine.ALMANAC_LAST_YEAR;
      const covered = first === null || (currentYear >= first && currentYear <= last);
      coverage.hidden = covered;
      coverage.textContent = covered
        ? ''
        : `यस वर्षका तिथि र पर्वहरू उपलब्ध छैनन्; तिथि र पर्वहरू वि.सं. ${digits(first)}–${digits(last)} का लागि मात्र छन्।`;
      KelvoraPersonalEditor.render();
    } catch (error) {
      console.error('Could not render the day details:', error);
    }
  }

  function renderHighlights() {
    const section = document.getElementById('monthly-highlights-section');
    const list = document.getElementById('monthly-holiday-chips');
    const count = document.getElementById('highlights-count');
    section.hidden = !calendarSettings.showHighlightsRibbon;
    list.replaceChildren();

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
        list.appendChild(emptyRibbonText());
        return;
      }
      const fragment = document.createDocumentFragment();
      for (const entry of entries) {
        const chip = document.createElement('button');
        chip.type = 'button';
        chip.className = `holiday-chip ${entry.isPersonal ? 'is-personal' : entry.isGovernmentHoliday ? 'is-gov' : 'is-event'}`;
        chip.title = CHIP_TOOLTIP;
        chip.dataset.day = String(entry.day);
        const date = document.createElement('strong');
        date.className = 'chip-date';
        date.textContent = `${digits(entry.day)} गते`;
        const name = document.createElement('span');
        name.className = 'chip-name';
        name.textContent = entry.name;
        chip.append(date, name);
        fragment.appendChild(chip);
      }
      list.appendChild(fragment);
    } catch (error) {
      console.error('Could not render the monthly highlights:', error);
      list.replaceChildren(emptyRibbonText());
    }
  }

  function emptyRibbonText() {
    const empty = document.createElement('p');
    empty.className = 'highlights-empty';
    empty.textContent = EMPTY_RIBBON_TEXT;
    return empty;
  }

  function renderFooter(today) {
    const line = document.getElementById('today-text');
    if (today === null) {
      line.textContent = OUT_OF_RANGE_TEXT;
      return;
    }
    try {
      const info = engine.getDayInfo(today.year, today.month, today.day);
      let text = `आज: ${digits(today.day)} ${months[today.month]} ${digits(today.year)} (${info.tithi})`;
      if (info.holidayName) text += ` • ${info.holidayName}`;
      line.textContent = text;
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
    if (engine === null || localDateKey(new Date()) === renderedTodayKey) return false;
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

  function initQuickJump() {
    const yearSelect = document.getElementById('select-year');
    const monthSelect = document.getElementById('select-month');

    const years = document.createDocumentFragment();
    for (let year = minYear; year <= maxYear; year++) {
      years.appendChild(new Option(`${digits(year)} वि.सं.`, String(year)));
    }
    yearSelect.replaceChildren(years);

    const names = document.createDocumentFragment();
    months.forEach((name, index) => names.appendChild(new Option(name, String(index))));
    monthSelect.replaceChildren(names);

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

  function applySettings(record) {
    calendarSettings = switchesFrom(record);
    renderCalendar();
  }

  // Every save anywhere is broadcast, a resize of the widget many times a
  // second; a record that leaves the calendar's three switches as they are
  // changes nothing on this page, so the month is not rebuilt for it.
  function applyChangedSettings(record) {
    const switches = switchesFrom(record);
    const unchanged = Object.keys(switches).every((key) => switches[key] === calendarSettings[key]);
    if (unchanged) return;
    applySettings(record);
  }

  // Heard in the capture phase on the window so that a focused selector cannot use
  // the arrows to change its own value instead of the month.
  function handleKey(event) {
    if (KelvoraPersonalEditor.handleKey(event)) return;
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
    document.getElementById('monthly-holiday-chips').addEventListener('click', (event) => {
      const day = dayFromClick(event, '.holiday-chip');
      if (day !== null) selectDay(day);
    });

    const host = bridge();
    if (host && typeof host.listen === 'function') {
      Promise.resolve()
        .then(() =>
          host.listen('settings-changed', (event) => applyChangedSettings(event ? event.payload : null)),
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
    if (!host || typeof host.invoke !== 'function') return;
    Promise.resolve()
      .then(() => host.invoke('get_app_settings'))
      .then((record) => {
        if (record !== null && typeof record === 'object') applySettings(record);
      })
      .catch((error) => console.error('Failed to load settings:', error));
  }

  function initCalendar() {
    if (typeof window.TovrinDate !== 'object' || window.TovrinDate === null) {
      setTimeout(initCalendar, RETRY_DELAY_MS);
      return;
    }
    engine = window.TovrinDate;
    months = Array.from(engine.MONTHS);
    weekdays = Array.from(engine.WEEKDAYS);
    weekdaysShort = Array.from(engine.WEEKDAYS_SHORT);
    const years = CalendarTools.yearRange(engine);
    minYear = years.min;
    maxYear = years.max;

    const today = todayBS();
    if (today !== null) {
      currentYear = today.year;
      currentMonth = today.month;
      selectedDay = today.day;
    }

    initQuickJump();
    requestSettings();
    renderCalendar();
    attachHandlers();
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
