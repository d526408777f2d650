// The calendar's personal days: the list and the form in the day inspector
// (add, edit, delete on the selected day) and the list of what is coming.
// The days live in the host's file; this page keeps the copy it last heard
// and draws from it. Published as `KelvoraPersonalEditor`.
'use strict';

(function (global) {
  const KIND_LABELS = Object.freeze({
    once: 'एक पटक — Once, on this date',
    bs: 'हरेक वर्ष यही वि.सं. मिति — Every year, same BS date',
    tithi: 'हरेक वर्ष यही तिथि — Every year, same lunar day (tithi)',
    ad: 'हरेक वर्ष यही ई.सं. मिति — Every year, same AD date',
  });
  const NEPALI_AND_ENGLISH = Object.freeze({
    add: 'आफ्नो दिन थप्नुहोस् — Add a personal day',
    edit: 'सम्पादन — Edit',
    remove: 'मेटाउनुहोस् — Delete',
    sure: 'पक्का मेटाउने? — Press again to delete',
    save: 'सुरक्षित — Save',
    cancel: 'रद्द — Cancel',
    title: 'शीर्षक — Title',
    note: 'टिप्पणी — Note',
    repeat: 'दोहोरिने — Repeats',
    at: 'निर्णय समय — Deciding time',
    sunrise: 'सूर्योदय — Sunrise',
    aparahna: 'अपराह्न — Afternoon (aparahna, as for shraddha)',
    dayOff: 'मेरो बिदा — A day off for me',
    remind: 'सम्झाउनुहोस् — Remind me',
    daysBefore: 'दिन अघि — Days before (0 = on the day; e.g. 0, 1)',
    time: 'समय — Time (HH:MM, 24-hour)',
    saveFailed: 'आफ्नो दिन सुरक्षित भएन — The personal day was not saved',
    noTithi: 'यो मितिको तिथि थाहा छैन — No tithi is known for this date',
    upcomingEmpty: 'आउँदा दिनहरूमा केही छैन। — Nothing in the coming days.',
    tithiHelp:
      'Sunrise: the day whose sunrise holds this tithi, each year. A tithi that holds two sunrises is kept on the first, one that ' +
      'holds none (skipped) on the day it lies in. With an added month (अधिक मास) the regular month counts. ' +
      'Afternoon: the day whose aparahna (the fourth fifth of daytime) the tithi holds; of two, the one it holds more ' +
      'of (as much of both: the first when the tithi is shorter than a day, else the second); of none, the day after whose afternoon it begins.',
  });

  // In English only the English half of a "Nepali — English" text is shown.
  function inLanguage(text) {
    const page = global.KelvoraPage;
    if (typeof text !== 'string' || !page || !page.isEnglish()) return text;
    const split = text.indexOf(' — ');
    return split < 0 ? text : text.slice(split + 3);
  }
  // An empty target: a frozen table as the target would forbid answering with another text.
  const TEXTS = new Proxy({}, { get: (_, key) => inLanguage(NEPALI_AND_ENGLISH[key]) });

  let view = null;
  let events = [];
  // The form: null, { id: null } for a new day, or the day being edited.
  let editing = null;
  // The months drawn so far, per BS year and month: day -> events.
  const monthCache = new Map();

  function host() {
    const bridge = view && view.bridge();
    return bridge && typeof bridge.invoke === 'function' ? bridge : null;
  }

  function setEvents(list) {
    events = Array.isArray(list) ? list : [];
    monthCache.clear();
    if (editing && editing.id !== null && !events.some((e) => e.id === editing.id)) editing = null;
    view.changed();
  }

  function dayEvents(year, month, day) {
    if (!view || events.length === 0) return [];
    const key = `${year}-${month}`;
    if (!monthCache.has(key)) {
      try {
        monthCache.set(key, global.KelvoraPersonal.monthDays(view.engine, events, year, month));
      } catch (error) {
        console.error('Could not place the personal days:', error);
        monthCache.set(key, new Map());
      }
    }
    return monthCache.get(key).get(day) || [];
  }

  function load() {
    const bridge = host();
    if (!bridge) {
      view.changed();
      return;
    }
    Promise.resolve()
      .then(() => bridge.invoke('get_personal_events'))
      .then((answer) => {
        if (answer && answer.notice) view.toast(answer.notice, true);
        setEvents(answer ? answer.events : []);
      })
      .catch((error) => console.error('Could not read the personal days:', error));
  }

  function newId() {
    const random = Math.floor(Math.random() * 0x100000000).toString(36);
    return `d${Date.now().toString(36)}${random}`;
  }

  // The repeat of kind `kind` that falls on the shown day.
  function repeatFor(kind, shown, at) {
    const { engine } = view;
    switch (kind) {
      case 'once':
        return { kind, year: shown.year, month: shown.month + 1, day: shown.day };
      case 'bs':
        return { kind, month: shown.month + 1, day: shown.day };
      case 'ad': {
        const ad = engine.toGregorian(shown.year, shown.month, shown.day);
        return { kind, month: ad.getMonth() + 1, day: ad.getDate() };
      }
      case 'tithi': {
        const lunar = global.KelvoraPersonal.lunarDayOf(engine, shown.year, shown.month, shown.day);
        return lunar ? { kind, month: lunar.month, paksha: lunar.paksha, tithi: lunar.tithi, at } : null;
      }
      default:
        return null;
    }
  }

  function save(next) {
    const bridge = host();
    if (!bridge) return Promise.resolve(false);
    return Promise.resolve()
      .then(() => bridge.invoke('save_personal_events', { events: next }))
      .then(() => {
        editing = null;
        setEvents(next);
        return true;
      })
      .catch((error) => {
        console.error('Could not save the personal days:', error);
        view.toast(`${TEXTS.saveFailed}: ${error}`, true);
        return false;
      });
  }

  function element(tag, props = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
      if (key === 'class') node.className = value;
      else if (key in node) node[key] = value;
      else node.setAttribute(key, value);
    }
    node.append(...children);
    return node;
  }

  function field(labelText, control) {
    return element('label', { class: 'personal-field' }, element('span', {}, labelText), control);
  }

  function buildForm(shown) {
    const original = editing.id === null ? null : events.find((e) => e.id === editing.id);
    const title = element('input', {
      id: 'personal-title',
      type: 'text',
      maxLength: 200,
      required: true,
      value: original ? original.title : '',
      autocomplete: 'off',
    });
    const note = element('textarea', {
      id: 'personal-note',
      maxLength: 1000,
      rows: 2,
      value: original ? original.note : '',
    });
    const kind = element('select', { id: 'personal-repeat' });
    const lunar = global.KelvoraPersonal.lunarDayOf(view.engine, shown.year, shown.month, shown.day);
    for (const [value, bilingual] of Object.entries(KIND_LABELS)) {
      const label = inLanguage(bilingual);
      const option = element('option', { value, textContent: label });
      if (value === 'tithi' && lunar === null && !(original && original.repeat.kind === 'tithi')) {
        option.disabled = true;
        option.textContent = `${label} (${TEXTS.noTithi})`;
      }
      kind.append(option);
    }
    kind.value = original ? original.repeat.kind : 'bs';
    const at = element(
      'select',
      { id: 'personal-at' },
      element('option', { value: 'sunrise', textContent: TEXTS.sunrise }),
      element('option', { value: 'aparahna', textContent: TEXTS.aparahna }),
    );
    at.value = original && original.repeat.kind === 'tithi' ? original.repeat.at : 'sunrise';
    const tithiLine = element('p', { class: 'personal-tithi-line', id: 'personal-tithi-line' });
    const tithiHelp = element('p', {
      class: 'personal-tithi-help',
      id: 'personal-tithi-help',
      textContent: TEXTS.tithiHelp,
    });
    const atField = field(TEXTS.at, at);
    const describeKind = () => {
      const isTithi = kind.value === 'tithi';
      atField.hidden = !isTithi;
      tithiHelp.hidden = !isTithi;
      const repeat =
        original && original.repeat.kind === kind.value
          ? original.repeat
          : repeatFor(kind.value, shown, at.value);
      tithiLine.textContent = repeat
        ? global.KelvoraPersonal.describeRepeat(view.engine, repeat)
        : TEXTS.noTithi;
    };
    kind.addEventListener('change', describeKind);
    const dayOff = element('input', {
      id: 'personal-day-off',
      type: 'checkbox',
      checked: original ? original.dayOff : false,
    });
    const remind = element('input', {
      id: 'personal-remind',
      type: 'checkbox',
      checked: original ? original.remind !== null : false,
    });
    const daysBefore = element('input', {
      id: 'personal-days-before',
      type: 'text',
      inputMode: 'numeric',
      autocomplete: 'off',
      value: original && original.remind ? original.remind.daysBefore.join(', ') : '0',
    });
    // Text, not a time field: a time field writes 12-hour times in some locales.
    const time = element('input', {
      id: 'personal-time',
      type: 'text',
      inputMode: 'numeric',
      autocomplete: 'off',
      placeholder: 'HH:MM',
      maxLength: 5,
      value: original && original.remind ? original.remind.time : '08:00',
    });
    const remindFields = element(
      'div',
      { class: 'personal-remind-fields' },
      field(TEXTS.daysBefore, daysBefore),
      field(TEXTS.time, time),
    );
    const showRemind = () => {
      remindFields.hidden = !remind.checked;
    };
    remind.addEventListener('change', showRemind);
    const message = element('p', { class: 'personal-message', id: 'personal-message', role: 'alert' });
    const form = element(
      'form',
      { class: 'personal-form', id: 'personal-form', 'aria-label': 'Personal day' },
      field(TEXTS.title, title),
      field(TEXTS.note, note),
      field(TEXTS.repeat, kind),
      atField,
      tithiLine,
      tithiHelp,
      element('label', { class: 'personal-check' }, dayOff, element('span', {}, TEXTS.dayOff)),
      element('label', { class: 'personal-check' }, remind, element('span', {}, TEXTS.remind)),
      remindFields,
      message,
      element(
        'div',
        { class: 'personal-actions' },
        element('button', {
          type: 'submit',
          class: 'tool-btn',
          id: 'personal-save',
          textContent: TEXTS.save,
        }),
        element('button', {
          type: 'button',
          class: 'tool-btn',
          id: 'personal-cancel',
          textContent: TEXTS.cancel,
        }),
      ),
    );
    describeKind();
    showRemind();
    form.querySelector('#personal-cancel').addEventListener('click', () => closeForm());
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const text = title.value.trim();
      if (text.length === 0) {
        message.textContent = inLanguage('शीर्षक चाहिन्छ — A title is needed');
        title.focus();
        return;
      }
      const repeat =
        original && original.repeat.kind === kind.value
          ? kind.value === 'tithi'
            ? { ...original.repeat, at: at.value }
            : original.repeat
          : repeatFor(kind.value, shown, at.value);
      if (repeat === null) {
        message.textContent = TEXTS.noTithi;
        return;
      }
      let reminder = null;
      if (remind.checked) {
        const pieces = daysBefore.value
          .replace(/[०-९]/g, (d) => String('०१२३४५६७८९'.indexOf(d)))
          .split(/[\s,]+/)
          .filter(Boolean);
        const numbers = [...new Set(pieces.map(Number))];
        if (
          numbers.length === 0 ||
          numbers.length > 5 ||
          numbers.some((n) => !Number.isInteger(n) || n < 0 || n > 60)
        ) {
          message.textContent = inLanguage(
            'दिन अघि: ० देखि ६० सम्मका पाँचसम्म संख्या — Days before: up to five numbers from 0 to 60',
          );
          daysBefore.focus();
          return;
        }
        const clock = /^(\d{1,2}):?([0-5]\d)$/.exec(time.value.trim());
        if (clock && clock[1].length === 1) time.value = `0${clock[1]}:${clock[2]}`;
        else if (clock) time.value = `${clock[1]}:${clock[2]}`;
        if (!/^([01]\d|2[0-3]):[0-5]\d$/.test(time.value)) {
          message.textContent = inLanguage('समय चाहिन्छ — A time is needed');
          time.focus();
          return;
        }
        reminder = { daysBefore: numbers, time: time.value };
      }
      const record = {
        id: original ? original.id : newId(),
        title: text,
        note: note.value,
        repeat,
        dayOff: dayOff.checked,
        remind: reminder,
      };
      const next = original ? events.map((e) => (e.id === original.id ? record : e)) : [...events, record];
      save(next);
    });
    return form;
  }

  function closeForm() {
    editing = null;
    render();
    const add = document.getElementById('personal-add');
    if (add) add.focus();
  }

  // The inspector's part: the selected day's personal days, then the form or
  // the button that opens it.
  function render() {
    const box = document.getElementById('personal-days');
    if (!box || !view) return;
    const shown = view.shownDay();
    const list = element('ul', { class: 'personal-list', id: 'personal-list' });
    for (const event of dayEvents(shown.year, shown.month, shown.day)) {
      const item = element(
        'li',
        { class: `personal-item${event.dayOff ? ' is-day-off' : ''}`, 'data-id': event.id },
        element('span', { class: 'personal-mark', 'aria-hidden': 'true', textContent: '★' }),
        element('span', { class: 'personal-item-title', textContent: event.title }),
        element('span', {
          class: 'personal-item-repeat',
          textContent: global.KelvoraPersonal.describeRepeat(view.engine, event.repeat),
        }),
      );
      if (event.note) item.append(element('span', { class: 'personal-item-note', textContent: event.note }));
      const edit = element('button', {
        type: 'button',
        class: 'tool-btn personal-edit',
        textContent: TEXTS.edit,
      });
      edit.addEventListener('click', () => {
        editing = { id: event.id };
        render();
        document.getElementById('personal-title').focus();
      });
      const remove = element('button', {
        type: 'button',
        class: 'tool-btn personal-delete',
        textContent: TEXTS.remove,
      });
      // A second press deletes: the first only asks.
      remove.addEventListener('click', () => {
        if (remove.dataset.armed !== 'true') {
          remove.dataset.armed = 'true';
          remove.textContent = TEXTS.sure;
          return;
        }
        save(events.filter((e) => e.id !== event.id));
      });
      remove.addEventListener('blur', () => {
        remove.dataset.armed = 'false';
        remove.textContent = TEXTS.remove;
      });
      item.append(element('span', { class: 'personal-item-actions' }, edit, remove));
      list.append(item);
    }
    // The button sits in the inspector's head, beside the copy button, so a
    // day without personal days takes no more room than before.
    const slot = document.getElementById('personal-add-slot');
    const parts = list.childElementCount > 0 ? [list] : [];
    if (editing) {
      parts.push(buildForm(shown));
      if (slot) slot.replaceChildren();
    } else if (slot) {
      const add = element('button', {
        type: 'button',
        class: 'tool-btn personal-add',
        id: 'personal-add',
        title: TEXTS.add,
        'aria-label': TEXTS.add,
      });
      // Short on the button, in the one language; the whole text is its name.
      const english = Boolean(global.KelvoraPage && global.KelvoraPage.isEnglish());
      add.textContent = english ? '+ Personal day' : '+ आफ्नो दिन';
      add.lang = english ? 'en' : 'ne';
      add.disabled = host() === null;
      add.addEventListener('click', () => {
        editing = { id: null };
        render();
        document.getElementById('personal-title').focus();
      });
      slot.replaceChildren(add);
    }
    box.replaceChildren(...parts);
  }

  // What is coming, from today: at least the next ten named days.
  function renderUpcoming(today) {
    const box = document.getElementById('upcoming-list');
    if (!box || !view) return;
    if (today === null) {
      box.replaceChildren();
      return;
    }
    let entries = [];
    try {
      entries = global.KelvoraUpcoming.list(view.engine, events, today, { count: 12 });
    } catch (error) {
      console.error('Could not list what is coming:', error);
    }
    if (entries.length === 0) {
      box.replaceChildren(element('li', { class: 'highlights-empty', textContent: TEXTS.upcomingEmpty }));
      return;
    }
    const { engine } = view;
    const page = global.KelvoraPage;
    box.replaceChildren(
      ...entries.map((entry) => {
        const button = element(
          'button',
          {
            type: 'button',
            class: `upcoming-item is-${entry.kind}${entry.dayOff ? ' is-day-off' : ''}`,
            'data-year': String(entry.year),
            'data-month': String(entry.month),
            'data-day': String(entry.day),
          },
          element('strong', {
            class: 'upcoming-date',
            textContent: `${page.isEnglish() ? entry.day : engine.nepaliDigits(entry.day)} ${page.monthName(entry.month)}`,
          }),
          element('span', {
            class: 'upcoming-name',
            textContent: entry.kind === 'personal' ? entry.name : page.calendarName(entry.name),
          }),
          element('span', {
            class: 'upcoming-left',
            textContent: global.KelvoraUpcoming.daysLeftText(engine, entry.days),
          }),
        );
        button.addEventListener('click', () => view.showDay(entry.year, entry.month, entry.day));
        return element('li', {}, button);
      }),
    );
  }

  // Keys inside the form stay with its fields; Escape closes the form, not the window.
  function handleKey(event) {
    const form = document.getElementById('personal-form');
    if (!form || !(event.target instanceof Node) || !form.contains(event.target)) return false;
    if (event.key === 'Escape') {
      event.preventDefault();
      closeForm();
    }
    return true;
  }

  // view: { engine, bridge, shownDay, showDay, changed (redraw the month), toast }.
  function setUp(calendarView) {
    view = calendarView;
    const bridge = host();
    if (bridge && typeof bridge.listen === 'function') {
      Promise.resolve()
        .then(() =>
          bridge.listen('personal-events-changed', (event) => {
            setEvents(event && event.payload ? event.payload.events : []);
          }),
        )
        .catch((error) => console.error('Could not listen for personal day changes:', error));
    }
    load();
    takeWantedDay();
    if (bridge && typeof bridge.listen === 'function') {
      Promise.resolve()
        .then(() => bridge.listen('wanted-day', () => takeWantedDay()))
        .catch((error) => console.error('Could not listen for a wanted day:', error));
    }
  }

  // The day a clicked reminder asked for: the host keeps it until this page
  // takes it, so a page loaded after the click still shows it.
  function takeWantedDay() {
    const bridge = host();
    if (!bridge) return;
    Promise.resolve()
      .then(() => bridge.invoke('take_wanted_day'))
      .then((day) => {
        if (day && Number.isInteger(day.year)) view.showDay(day.year, day.month - 1, day.day);
      })
      .catch((error) => console.error('Could not take the wanted day:', error));
  }

  global.KelvoraPersonalEditor = Object.freeze({
    setUp,
    render,
    renderUpcoming,
    dayEvents,
    handleKey,
    events: () => events,
  });
})(typeof globalThis !== 'undefined' ? globalThis : this);
