// What every Kelvora page needs, in one place: the host bridge, the toast, the
// texts of both languages and their numbers, today's date (here or in Nepal),
// and the person's look (language, light or dark, text size). Loaded before
// each page's own script, after the engine; published as globalThis.KelvoraPage.
// The English names of the calendar are in english-names.js, served with this.
'use strict';

(() => {
  const NEPAL_ZONE = 'Asia/Kathmandu';
  // Nepal has kept UTC+05:45 since 1986; the answer when Intl has no zone data.
  const NEPAL_OFFSET_MINUTES = 345;
  const DEVANAGARI_ZERO = 0x0966;

  const engine = () => (typeof TovrinDate === 'object' && TovrinDate ? TovrinDate : null);
  const names = () =>
    typeof KelvoraEnglishNames === 'object' && KelvoraEnglishNames ? KelvoraEnglishNames : null;

  // ------------------------------------------------------------ the host

  // The bridge object the host injects, or null on a page opened on its own.
  function host() {
    const bridge = window.kelvora;
    return bridge && typeof bridge === 'object' ? bridge : null;
  }

  function canInvoke() {
    const bridge = host();
    return Boolean(bridge && typeof bridge.invoke === 'function');
  }

  function canListen() {
    const bridge = host();
    return Boolean(bridge && typeof bridge.listen === 'function');
  }

  // What the host tells every page before its scripts run.
  function constants() {
    const bridge = host();
    return bridge && bridge.constants && typeof bridge.constants === 'object' ? bridge.constants : {};
  }

  // The preferences a missing file reads as, from the host; a copy the page may change.
  function defaultSettings() {
    const defaults = constants().defaultSettings;
    return defaults && typeof defaults === 'object' ? { ...defaults } : {};
  }

  // The host event that carries the preferences after every change.
  const SETTINGS_CHANGED = String(constants().settingsChangedEvent || '');

  // A host command; rejects (never throws) without a host.
  function invoke(command, args) {
    if (!canInvoke()) return Promise.reject(new Error('no host'));
    return Promise.resolve().then(() =>
      args === undefined ? host().invoke(command) : host().invoke(command, args),
    );
  }

  // Listens for a host event; the payload goes to `handler`. Resolves false without a host.
  function listen(event, handler) {
    if (!canListen()) return Promise.resolve(false);
    return Promise.resolve()
      .then(() => host().listen(event, (message) => handler(message ? message.payload : undefined)))
      .then(
        () => true,
        (error) => {
          console.warn(`Could not listen for ${event}:`, error);
          return false;
        },
      );
  }

  // ------------------------------------------------------------ the toast

  const toastTimers = new WeakMap();

  // A short message in `element` (a live region): it holds text only while it
  // shows, so a screen reader finds no stale message after it has gone.
  function toast(element, text, { error = false, duration = 2000, clearAfter = 300 } = {}) {
    if (!element) return;
    const timers = toastTimers.get(element) || {};
    clearTimeout(timers.hide);
    clearTimeout(timers.clear);
    element.textContent = text;
    element.classList.toggle('is-error', Boolean(error));
    element.classList.add('visible');
    timers.hide = setTimeout(() => {
      element.classList.remove('visible');
      timers.clear = setTimeout(() => {
        element.textContent = '';
      }, clearAfter);
    }, duration);
    toastTimers.set(element, timers);
  }

  // ------------------------------------------------------------ language

  let language = 'ne';

  // An unknown language (a newer version's) reads as Nepali, the default.
  function languageOf(settings) {
    return settings && settings.language === 'en' ? 'en' : 'ne';
  }

  function isEnglish() {
    return language === 'en';
  }

  // Digits as the language writes them.
  function number(value) {
    if (isEnglish()) return String(value);
    return String(value).replace(/[0-9]/g, (digit) => String.fromCharCode(DEVANAGARI_ZERO + Number(digit)));
  }

  function latinDigits(text) {
    return String(text).replace(/[०-९]/g, (digit) => String(digit.charCodeAt(0) - DEVANAGARI_ZERO));
  }

  // One page's texts: { key: { ne, en } }; a text may be a function of values.
  function textsOf(table) {
    return (key, ...values) => {
      const entry = table[key];
      if (!entry) return key;
      const text = isEnglish() ? entry.en : entry.ne;
      return typeof text === 'function' ? text(...values) : text;
    };
  }

  function monthName(index) {
    const english = names();
    if (isEnglish() && english) return english.MONTHS[index];
    return engine().MONTHS[index];
  }

  function weekdayName(index) {
    const english = names();
    if (isEnglish() && english) return english.WEEKDAYS[index];
    return engine().WEEKDAYS[index];
  }

  function weekdayShort(index) {
    const english = names();
    if (isEnglish() && english) return english.WEEKDAYS_SHORT[index];
    return engine().WEEKDAYS_SHORT[index];
  }

  // A tithi, holiday or festival name of the engine in the page's language.
  function calendarName(name) {
    const english = names();
    if (typeof name !== 'string' || name === '') return '';
    if (isEnglish() && english) return english.translate(name);
    return english ? english.normalized(name) : name;
  }

  // "15 Poush 2083" / "१५ पुष २०८३", with the weekday first when asked.
  function bsDate(bs, weekday) {
    const date = `${number(bs.day)} ${monthName(bs.month)} ${number(bs.year)}`;
    return weekday === undefined || weekday === null ? date : `${weekdayName(weekday)}, ${date}`;
  }

  // ------------------------------------------------------------ today

  let todayIn = 'local';
  let nepalFormat = null;

  function nepalDateParts(now) {
    try {
      nepalFormat =
        nepalFormat ||
        new Intl.DateTimeFormat('en-US', {
          timeZone: NEPAL_ZONE,
          year: 'numeric',
          month: 'numeric',
          day: 'numeric',
        });
      const parts = {};
      for (const part of nepalFormat.formatToParts(now)) parts[part.type] = Number(part.value);
      if (parts.year && parts.month && parts.day) return parts;
    } catch (error) {
      // No zone data: Nepal's fixed offset gives the same date.
    }
    const shifted = new Date(now.getTime() + NEPAL_OFFSET_MINUTES * 60000);
    return { year: shifted.getUTCFullYear(), month: shifted.getUTCMonth() + 1, day: shifted.getUTCDate() };
  }

  // Today's date as a local date value (its year, month and day are today's in
  // the zone the person chose), for the engine, which reads the local date.
  function todayDate(now = new Date()) {
    if (todayIn !== 'nepal') return new Date(now.getFullYear(), now.getMonth(), now.getDate());
    const { year, month, day } = nepalDateParts(now);
    const date = new Date(year, month - 1, day);
    if (year >= 0 && year < 100) date.setFullYear(year, month - 1, day);
    return date;
  }

  // Changes whenever today's date does, in the chosen zone.
  function todayKey(now = new Date()) {
    const date = todayDate(now);
    return `${todayIn}:${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
  }

  // Whether Nepal's date is shown and differs from the computer's own date.
  function todayDiffersFromLocal(now = new Date()) {
    if (todayIn !== 'nepal') return false;
    return todayDate(now).getDate() !== now.getDate() || todayDate(now).getMonth() !== now.getMonth();
  }

  // ------------------------------------------------------------ look

  let desktopScheme = 'light';
  let schemeChoice = 'system';

  function resolvedScheme() {
    if (schemeChoice === 'dark' || schemeChoice === 'light') return schemeChoice;
    return desktopScheme;
  }

  function applyScheme() {
    const root = document.documentElement;
    const scheme = resolvedScheme();
    root.dataset.scheme = scheme;
    root.style.colorScheme = scheme;
  }

  // Takes the record's language, "today" zone and scheme (the host zooms the
  // windows for the text size). Answers whether the language or the zone
  // changed, which asks the page to redraw.
  function applyLook(settings) {
    if (!settings || typeof settings !== 'object') return false;
    const before = `${language}|${todayIn}`;
    language = languageOf(settings);
    todayIn = settings.todayIn === 'nepal' ? 'nepal' : 'local';
    schemeChoice = ['light', 'dark'].includes(settings.colorScheme) ? settings.colorScheme : 'system';
    // The pages' own texts stay English in either language (the root's lang);
    // each page marks the elements that show the chosen language.
    applyScheme();
    return before !== `${language}|${todayIn}`;
  }

  // The desktop's light or dark, as the host reads it, now and on every change.
  function followDesktopScheme(onChange) {
    const take = (look) => {
      const scheme = look && look.colorScheme === 'dark' ? 'dark' : 'light';
      if (scheme === desktopScheme) return;
      desktopScheme = scheme;
      applyScheme();
      if (onChange) onChange();
    };
    listen('desktop-look-changed', take);
    if (!canInvoke()) return Promise.resolve();
    return invoke('get_desktop_look').then(take, (error) =>
      console.warn('Could not read the desktop look:', error),
    );
  }

  // A page is drawn before it knows the person's preferences and the
  // desktop's light or dark; its colours would otherwise fade, and its
  // switches slide, into them each time it loads (and every frame of that is
  // work for nothing). The body's `settling` class holds transitions off until
  // a frame after what the page first waits for has been applied, a second at
  // most, so that the first look and the end of the pause are not styled
  // together.
  const SETTLE_LIMIT_MS = 1000;
  function settleAfter(...firstLooks) {
    const limit = new Promise((done) => setTimeout(done, SETTLE_LIMIT_MS));
    Promise.race([Promise.allSettled(firstLooks), limit]).then(() =>
      requestAnimationFrame(() => setTimeout(() => document.body.classList.remove('settling'), 0)),
    );
  }

  window.KelvoraPage = Object.freeze({
    host,
    defaultSettings,
    SETTINGS_CHANGED,
    canInvoke,
    canListen,
    invoke,
    listen,
    toast,
    textsOf,
    isEnglish,
    language: () => language,
    number,
    latinDigits,
    monthName,
    weekdayName,
    weekdayShort,
    calendarName,
    bsDate,
    todayDate,
    todayKey,
    todayDiffersFromLocal,
    todayIn: () => todayIn,
    applyLook,
    followDesktopScheme,
    settleAfter,
    scheme: resolvedScheme,
  });
})();
