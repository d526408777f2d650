// Kelvora widget page: today's Bikram Sambat date, kept current across
// midnight and restyled on every settings change the host broadcasts. Pointer
// input becomes host commands: click → calendar, drag → window move then
// corner snap, right-click → context menu, gear → settings, grip → resize.
// Opened outside the program (no window.kelvora) it only renders the date.
'use strict';

(() => {
  const DRAG_THRESHOLD = 6;
  const DATE_REFRESH_INTERVAL = 15000;

  const SIZE_LIMITS = { minWidth: 200, maxWidth: 450, minHeight: 54, maxHeight: 140 };
  const STANDARD_SIZE = { width: 254, height: 70 };
  const PRESET_HEIGHTS = { compact: 56, standard: 70, expanded: 86 };

  const page = window.KelvoraPage;
  const text = page.textsOf({
    loading: { ne: 'लोड हुँदैछ...', en: 'Loading...' },
    outOfRange: { ne: 'नेपाली मिति उपलब्ध छैन', en: 'Nepali date not available' },
    holiday: { ne: 'सार्वजनिक बिदा: ', en: 'Public holiday: ' },
    festival: { ne: 'चाडपर्व: ', en: 'Festival: ' },
    tithi: { ne: 'तिथि: ', en: 'Tithi: ' },
    personal: { ne: 'आफ्नो दिन: ', en: 'Your day: ' },
    inNepal: { ne: 'नेपालमा', en: 'in Nepal' },
    inNepalTitle: {
      ne: 'नेपालको आजको मिति (यो कम्प्युटरको मितिभन्दा फरक)',
      en: "Today's date in Nepal (not this computer's date)",
    },
  });

  let pointerStart = null;
  let dragging = false;
  let lastDateKey = '';
  // Set when the current press became a window move; the browser may report
  // its release as a click long after the move ended (the window manager holds
  // the pointer until then), so only the next press clears it.
  let pressWasDrag = false;
  let currentSettings = null;

  // Whether today's data gives the pill something to say; the pill is shown
  // only when this and the user's preference both allow it.
  let pillHasContent = false;

  const host = page.host;
  const canInvoke = page.canInvoke;

  function hostWindow() {
    const bridge = host();
    return bridge && bridge.window && typeof bridge.window === 'object' ? bridge.window : null;
  }

  // The engine's script comes first (both are deferred), so it is there.
  function engine() {
    return typeof TovrinDate === 'object' && TovrinDate ? TovrinDate : null;
  }

  function el(id) {
    return document.getElementById(id);
  }

  const whenIdle =
    typeof requestIdleCallback === 'function' ? requestIdleCallback : (work) => setTimeout(work, 0);

  // ------------------------------------------------------------ settings

  function pillAllowed() {
    return currentSettings === null || currentSettings.showTithiPill === true;
  }

  function syncPillVisibility() {
    const pill = el('widget-tithi');
    if (pill) pill.hidden = !(pillHasContent && pillAllowed());
    nameDateButton();
  }

  // Which parts are on view needs a layout: the naming waits until the page
  // is idle, after the frame has laid the widget out, and runs once for any
  // number of changes before it.
  let namingPending = false;
  function nameDateButton() {
    if (namingPending) return;
    namingPending = true;
    whenIdle(
      () => {
        namingPending = false;
        nameShownParts();
      },
      { timeout: 200 },
    );
  }

  // The date button is named after what it shows, the BS date (in Nepali),
  // the AD date and the pill when they are on view (the compact layout has no
  // AD date), then what it does. Shown parts are named by reference, so that
  // each keeps its language; a hidden part would still be read out if it
  // stayed in the list.
  function nameShownParts() {
    const button = el('open-calendar');
    if (!button) return;
    const parts = ['nepali-date', 'english-date', 'widget-tithi'].filter((id) => {
      const part = el(id);
      return part && part.getClientRects().length > 0 && part.textContent.trim() !== '';
    });
    button.setAttribute('aria-labelledby', [...parts, 'open-calendar-hint'].join(' '));
  }

  function applyTheme(widget, theme) {
    // Drop every earlier theme class, not only the three known ones, so an
    // unknown name from an older record does not linger after a change.
    for (const name of Array.from(widget.classList)) {
      if (name.startsWith('theme-')) widget.classList.remove(name);
    }
    const className = typeof theme === 'string' && theme !== '' ? 'theme-' + theme : 'theme-glass';
    try {
      widget.classList.add(className);
    } catch (error) {
      // A theme name with blanks is not a valid class token; it is an unknown
      // theme like any other and gets the base look.
    }
  }

  // The layout class for the widget's size: the preset's own, or for a size
  // dragged by hand ("custom") the preset whose height it is nearest.
  function sizeClass(settings) {
    const preset = settings.widgetSizePreset;
    if (preset === 'compact' || preset === 'standard' || preset === 'expanded') return 'size-' + preset;
    const height = Number(settings.widgetHeight);
    if (!Number.isFinite(height)) return 'size-standard';
    if (height < (PRESET_HEIGHTS.compact + PRESET_HEIGHTS.standard) / 2) return 'size-compact';
    if (height >= (PRESET_HEIGHTS.standard + PRESET_HEIGHTS.expanded) / 2) return 'size-expanded';
    return 'size-standard';
  }

  function applySize(widget, settings) {
    const wanted = sizeClass(settings);
    for (const name of Array.from(widget.classList)) {
      if (name.startsWith('size-') && name !== wanted) widget.classList.remove(name);
    }
    widget.classList.add(wanted);
  }

  function applySettings(settings) {
    if (!settings || typeof settings !== 'object') return;
    currentSettings = settings;
    page.applyLook(settings);
    KelvoraWidgetDays.settingsChanged(settings);

    const widget = el('widget');
    if (widget) {
      applyTheme(widget, settings.widgetTheme);
      applySize(widget, settings);
    }

    syncPillVisibility();

    const english = el('english-date');
    if (english) english.hidden = settings.showEnglishDate !== true;
    nameDateButton();

    const grip = el('widget-resize-grip');
    if (grip) grip.style.display = settings.showResizeGrip === true ? 'flex' : 'none';

    updateWidgetDate(true);
  }

  // ----------------------------------------------------------- rendering

  function setPill(text, classes, tooltip) {
    const pill = el('widget-tithi');
    if (!pill) return;
    if (text === null) {
      pillHasContent = false;
    } else {
      pill.textContent = text;
      pill.className = classes;
      pill.title = tooltip;
      pillHasContent = true;
    }
    syncPillVisibility();
  }

  // A public holiday first, then the person's own days, then a festival, then the tithi.
  function renderPill(info, own = []) {
    const calendar = engine();
    const headline = info && calendar ? calendar.headlineOf(info) : { kind: 'none', name: '' };
    const name = headline.kind === 'none' ? '' : page.calendarName(headline.name);
    if (headline.kind === 'holiday') {
      setPill(name, 'widget-tithi-pill is-holiday', text('holiday') + name);
    } else if (own.length > 0) {
      const names = own.map((event) => event.title).join(' • ');
      setPill(
        `★ ${names}`,
        `widget-tithi-pill is-personal${own.some((event) => event.dayOff) ? ' is-day-off' : ''}`,
        text('personal') + names,
      );
    } else if (headline.kind === 'festival') {
      setPill(name, 'widget-tithi-pill is-festival', text('festival') + name);
    } else if (headline.kind === 'tithi') {
      setPill(name, 'widget-tithi-pill', text('tithi') + name);
    } else {
      setPill(null);
    }
  }

  // Says beside the dates when they are Nepal's and not this computer's.
  function showZone() {
    const zone = el('widget-zone');
    if (!zone) return;
    const differs = page.todayDiffersFromLocal();
    zone.hidden = !differs;
    zone.textContent = differs ? text('inNepal') : '';
    zone.title = differs ? text('inNepalTitle') : '';
  }

  function updateWidgetDate(force) {
    const key = `${page.todayKey()}|${page.language()}`;
    if (!force && key === lastDateKey) return;

    const nepali = el('nepali-date');
    const english = el('english-date');
    if (!nepali || !english) return;
    lastDateKey = key;
    nepali.lang = page.language();

    // Today: the computer's date, or Nepal's when the person chose it.
    const now = page.todayDate();
    english.textContent = engine() ? engine().englishShortDate(now) : '';
    showZone();

    const calendar = engine();
    if (!calendar) {
      nepali.textContent = text('loading');
      return;
    }

    const bs = calendar.toBS(now);
    if (!bs) {
      nepali.textContent = text('outOfRange');
      setPill(null);
      reportTrayStatus(null, null, now);
      return;
    }

    const weekdayIndex = now.getDay();
    const showWeekday = !(currentSettings !== null && currentSettings.showWeekday === false);
    nepali.textContent = page.bsDate(bs, showWeekday ? weekdayIndex : null);

    let info = null;
    try {
      info = calendar.getDayInfo(bs.year, bs.month, bs.day, weekdayIndex);
    } catch (error) {
      console.error('Could not read day information:', error);
    }
    renderPill(info, KelvoraWidgetDays.todays(bs));
    // The next holiday in the tooltip and the reminders of the coming weeks look
    // ahead day by day: worked out once the date is on screen (also while the
    // widget is hidden, when no frame comes).
    // One pending at a time: a resize redraws many times a second.
    lookAheadDay = bs;
    if (!lookAheadPending) {
      lookAheadPending = true;
      whenIdle(
        () => {
          lookAheadPending = false;
          lookAhead(lookAheadDay);
        },
        { timeout: 1000 },
      );
    }
    const pill = el('widget-tithi');
    if (pill) pill.lang = page.language();
    reportTrayStatus(bs, info, now);
  }

  let lookAheadPending = false;
  let lookAheadDay = null;
  function lookAhead(bs) {
    const opener = el('open-calendar');
    if (opener) {
      if (opener.dataset.hint === undefined) opener.dataset.hint = opener.title;
      const next = KelvoraWidgetDays.nextHolidayText(bs);
      opener.title = next ? `${next}\n${opener.dataset.hint}` : opener.dataset.hint;
    }
    KelvoraWidgetDays.schedule(bs);
  }

  // ------------------------------------------------------------ tray

  let trayStatusSent = '';

  // The tray icon shows today's day number and its tooltip the whole date;
  // the engine lives here, so this page tells the host whenever either changes.
  function reportTrayStatus(bs, info, date) {
    if (!canInvoke() || currentSettings === null) return;
    const showDate = currentSettings.trayShowsDate !== false && bs !== null;
    let status = { day: null, tooltip: 'Kelvora' };
    if (showDate) {
      const lines = [page.bsDate(bs, date.getDay()), engine().englishDate(date)];
      const headline = info ? engine().headlineOf(info) : { kind: 'none', name: '' };
      const what = headline.kind === 'none' ? '' : text(headline.kind) + page.calendarName(headline.name);
      if (what) lines.push(what);
      if (page.todayDiffersFromLocal()) lines.push(text('inNepalTitle'));
      status = { day: page.number(bs.day), tooltip: lines.join('\n') };
    }
    const sent = JSON.stringify(status);
    if (sent === trayStatusSent) return;
    trayStatusSent = sent;
    host()
      .invoke('set_tray_status', status)
      .catch((error) => {
        trayStatusSent = '';
        console.warn('Could not update the tray icon:', error);
      });
  }

  // ---------------------------------------------------------------- notices

  const NOTICE_DURATION_MS = 8000;
  const RESIZE_FAILED_TEXT = 'Could not resize the widget';
  const SNAP_FAILED_TEXT = "Could not keep the widget's place";
  let noticeTimer = null;

  // A short message over the card, for what the person should know but no
  // window of its own shows: a failed resize or snap, preferences that could
  // not be read. A click dismisses it.
  function showNotice(text) {
    const widget = el('widget');
    if (!widget || typeof text !== 'string' || text === '') return;
    let notice = el('widget-notice');
    if (!notice) {
      notice = document.createElement('div');
      notice.id = 'widget-notice';
      notice.setAttribute('role', 'status');
      Object.assign(notice.style, {
        position: 'absolute',
        inset: '0',
        zIndex: '10',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        padding: '4px 8px',
        boxSizing: 'border-box',
        overflow: 'auto',
        borderRadius: 'inherit',
        background: 'rgba(20, 24, 32, 0.92)',
        color: '#fff',
        font: '10px/1.3 system-ui, sans-serif',
        textAlign: 'center',
        overflowWrap: 'anywhere',
        cursor: 'default',
      });
      notice.addEventListener('click', (event) => {
        event.stopPropagation();
        notice.hidden = true;
      });
      notice.addEventListener('mousedown', (event) => event.stopPropagation());
      widget.appendChild(notice);
    }
    notice.textContent = text;
    notice.title = text;
    notice.hidden = false;
    if (noticeTimer !== null) clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => {
      noticeTimer = null;
      notice.hidden = true;
    }, NOTICE_DURATION_MS);
  }

  // A command that keeps failing the same way (every step of a resize on a
  // read-only folder) is told once, and told again only after it has worked.
  function failureReporter(text) {
    let told = false;
    return {
      failed(error) {
        console.error(`${text}:`, error);
        if (told) return;
        told = true;
        showNotice(`${text}: ${error}`);
      },
      succeeded() {
        told = false;
      },
    };
  }

  const resizeFailures = failureReporter(RESIZE_FAILED_TEXT);
  const snapFailures = failureReporter(SNAP_FAILED_TEXT);

  // A preferences file the host could not read: said once, by whichever of
  // the start-up question and the event comes first.
  async function takeSettingsNotice(bridge) {
    try {
      const notice = await bridge.invoke('take_settings_notice');
      if (typeof notice === 'string') showNotice(notice);
    } catch (error) {
      console.warn('Could not ask for a preferences notice:', error);
    }
  }

  // -------------------------------------------------------- host commands

  async function openCalendar() {
    if (!canInvoke()) return;
    try {
      await host().invoke('show_calendar_window');
    } catch (error) {
      console.error('Failed to open calendar window:', error);
    }
  }

  async function openSettings(page = 'system') {
    if (!canInvoke()) return;
    try {
      await host().invoke('show_settings_window', { page });
    } catch (error) {
      console.error('Failed to open settings window:', error);
    }
  }

  async function openContextMenu(event) {
    event.preventDefault();
    if (!canInvoke()) return;
    try {
      await host().invoke('show_widget_context_menu');
    } catch (error) {
      console.error('Context menu invocation failed:', error);
    }
  }

  // ------------------------------------------------------ click and drag

  function handleMouseDown(event) {
    if (event.button !== 0 || dragging) return;
    pressWasDrag = false;
    const target = event.target;
    if (target instanceof Element && target.closest('#open-settings, #widget-resize-grip')) return;
    pointerStart = { x: event.screenX, y: event.screenY };
  }

  function handleMouseMove(event) {
    if (!pointerStart || dragging) return;
    if ((event.buttons & 1) === 0) {
      pointerStart = null;
      return;
    }
    const distance = Math.hypot(event.screenX - pointerStart.x, event.screenY - pointerStart.y);
    if (distance < DRAG_THRESHOLD) return;
    pointerStart = null;
    dragWidget();
  }

  function handleMouseUp() {
    pointerStart = null;
  }

  async function dragWidget() {
    const win = hostWindow();
    if (!win || typeof win.startDragging !== 'function') return;
    dragging = true;
    pressWasDrag = true;
    try {
      // Resolves only once the primary button is up, so the snap below
      // happens where the user let go, never at the start of the move.
      await win.startDragging();
      const snapWanted = !(currentSettings !== null && currentSettings.autoSnap === false);
      // Without a snap the place the person let go at is the one to keep.
      if (canInvoke()) {
        await host()
          .invoke(snapWanted ? 'snap_widget' : 'remember_widget_position')
          .then(snapFailures.succeeded, (error) => snapFailures.failed(error));
      }
    } catch (error) {
      console.error('Widget drag failed:', error);
    } finally {
      dragging = false;
    }
  }

  function handleCalendarClick(event) {
    // A click from the keyboard (detail 0) has no press of its own.
    if (event.detail !== 0 && (dragging || pressWasDrag)) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    openCalendar();
  }

  // --------------------------------------------------------- resize grip

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  // The pointer moves faster than the window can follow: only the newest
  // size goes out, at most one per frame and one at a time, so the window
  // never works through sizes the pointer has already left. Answers the
  // function that hands over a new wanted size.
  function newestSizeSender() {
    let wanted = null;
    let frameRequested = false;
    let inFlight = false;

    function sendWanted() {
      frameRequested = false;
      if (!wanted || inFlight) return;
      const size = wanted;
      wanted = null;
      inFlight = true;
      host()
        .invoke('set_widget_size', size)
        .then(resizeFailures.succeeded, (error) => resizeFailures.failed(error))
        .then(() => {
          inFlight = false;
          if (wanted) requestFrame();
        });
    }

    function requestFrame() {
      if (frameRequested) return;
      frameRequested = true;
      requestAnimationFrame(sendWanted);
    }

    return (size) => {
      wanted = size;
      requestFrame();
    };
  }

  // The window's size in page pixels, or null when it cannot be read. The
  // reading is asynchronous; a release of the press meanwhile is noted in
  // `press.released`, since it must still end the gesture, or later hover
  // moves would resize the widget.
  async function readSizeDuringPress(win, press) {
    const earlyRelease = (up) => {
      if (up.pointerId === press.pointerId) press.released = true;
    };
    window.addEventListener('pointerup', earlyRelease);
    window.addEventListener('pointercancel', earlyRelease);
    try {
      const [size, scale] = await Promise.all([win.outerSize(), win.scaleFactor()]);
      const width = Math.round(size.width / scale);
      const height = Math.round(size.height / scale);
      if (!Number.isFinite(width) || !Number.isFinite(height)) throw new Error('invalid window size');
      return { width, height };
    } catch (error) {
      console.warn('Could not read current window size:', error);
      return null;
    } finally {
      window.removeEventListener('pointerup', earlyRelease);
      window.removeEventListener('pointercancel', earlyRelease);
    }
  }

  function initResizeGrip() {
    const grip = el('widget-resize-grip');
    const win = hostWindow();
    if (!grip || !win || !canInvoke()) return;
    if (typeof win.outerSize !== 'function' || typeof win.scaleFactor !== 'function') return;

    const sendSize = newestSizeSender();
    // Kept across gestures: a failed size reading falls back to the last one.
    let startWidth = STANDARD_SIZE.width;
    let startHeight = STANDARD_SIZE.height;
    let gesture = null;

    function onMove(event) {
      if (!gesture || event.pointerId !== gesture.pointerId) return;
      const width = clamp(
        Math.round(startWidth + (event.screenX - gesture.x)),
        SIZE_LIMITS.minWidth,
        SIZE_LIMITS.maxWidth,
      );
      const height = clamp(
        Math.round(startHeight + (event.screenY - gesture.y)),
        SIZE_LIMITS.minHeight,
        SIZE_LIMITS.maxHeight,
      );
      sendSize({ width, height });
    }

    function onUp(event) {
      if (!gesture || (event && event.pointerId !== gesture.pointerId)) return;
      const pointerId = gesture.pointerId;
      gesture = null;
      try {
        grip.releasePointerCapture(pointerId);
      } catch (error) {
        // The capture is gone already when the pointer left the page.
      }
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
    }

    function followPointer(press) {
      gesture = press;
      try {
        grip.setPointerCapture(press.pointerId);
      } catch (error) {
        // Capture fails only for a pointer that is no longer down.
        gesture = null;
        return;
      }
      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onUp);
      window.addEventListener('pointercancel', onUp);
    }

    grip.addEventListener('pointerdown', async (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.button !== 0 || gesture) return;

      const press = { pointerId: event.pointerId, x: event.screenX, y: event.screenY, released: false };
      const size = await readSizeDuringPress(win, press);
      if (size) {
        startWidth = size.width;
        startHeight = size.height;
      }
      if (!press.released) followPointer(press);
    });
  }

  // ------------------------------------------------------------ compositor

  // Without a compositor the transparent pixels of the window show black:
  // the card then fills the window, square and opaque.
  function applyCompositing(composited) {
    document.body.classList.toggle('opaque-window', composited === false);
  }

  function followCompositing(bridge) {
    if (bridge && typeof bridge.listen === 'function') {
      bridge
        .listen('compositing-changed', (event) =>
          applyCompositing(event && event.payload && event.payload.composited),
        )
        .catch((error) => console.warn('Could not register compositor listener:', error));
    }
    // Answers once the first answer is applied.
    const win = hostWindow();
    if (!win || typeof win.composited !== 'function') return Promise.resolve();
    return win
      .composited()
      .then(applyCompositing, (error) => console.warn('Compositor state unknown:', error));
  }

  // ------------------------------------------------------------ start-up

  // The served face of the BS date, or nothing after a short wait: a face
  // that does not come must not keep the date off the screen.
  const FACE_WAIT_MS = 400;
  const delay = (ms) => new Promise((done) => setTimeout(done, ms));
  function dateFaceReady() {
    const fonts = document.fonts;
    if (!fonts || typeof fonts.load !== 'function') return Promise.resolve();
    const loaded = fonts.load('700 13.5px "Kelvora Nepali"', 'नेपाली').catch(() => {});
    return Promise.race([loaded, delay(FACE_WAIT_MS)]);
  }

  async function initializeWidget() {
    const surface = el('widget-surface');
    const dateButton = el('open-calendar');
    if (!surface || !dateButton) {
      console.error('Required widget elements missing.');
      return;
    }

    const bridge = host();
    // Preferences reach the page as the answer to the first read and as
    // change events, over one channel and so in the order they were made:
    // the last to arrive is the newest. Listening starts before the read, so
    // a change made while the page starts is not missed; until the card's
    // first look, arrivals are only kept.
    let newestSettings = null;
    let firstLookShown = false;
    const receiveSettings = (settings) => {
      if (!settings || typeof settings !== 'object') return;
      newestSettings = settings;
      if (firstLookShown) applySettings(settings);
    };
    if (bridge && typeof bridge.listen === 'function') {
      bridge
        .listen(page.SETTINGS_CHANGED, (event) => receiveSettings(event && event.payload))
        .catch((error) => console.warn('Could not register settings listener:', error));
      // Shown from the event; taking it keeps it from being told again.
      bridge
        .listen('settings-notice', () => takeSettingsNotice(bridge))
        .catch((error) => console.warn('Could not register notice listener:', error));
    }
    // The host has placed the window before showing it; asking again moves
    // nothing then, and places it after a reload of the page too. The
    // preferences are asked for right after (calls reach the host in the
    // order they are made), while the date's face loads.
    if (canInvoke()) {
      bridge.invoke('restore_widget_position').catch((error) => {
        console.error('Could not restore widget position:', error);
      });
    }
    const settingsAnswer = canInvoke()
      ? bridge.invoke('get_app_settings').then(receiveSettings, (error) => {
          console.error('Failed to load settings:', error);
        })
      : Promise.resolve();
    // Whether the window is composited decides the card's background too.
    const composited = followCompositing(bridge);
    // The card first shows with its date, in the person's theme and size and
    // with the background its window can show: a card drawn before them
    // would show the page's own light look for a moment on every start.
    // Preferences slower than the face's wait do not keep the date off the
    // screen; they apply when they come.
    await Promise.all([
      dateFaceReady(),
      Promise.race([Promise.all([settingsAnswer, composited]), delay(FACE_WAIT_MS)]),
    ]);
    document.body.classList.remove('fonts-pending');
    firstLookShown = true;
    if (newestSettings) applySettings(newestSettings);
    else updateWidgetDate(true);

    KelvoraWidgetDays.setUp({ bridge, engine, redraw: () => updateWidgetDate(true) });
    // Late preferences apply as they come, before the page's transitions resume.
    page.settleAfter(composited, settingsAnswer);
    if (canInvoke()) await takeSettingsNotice(bridge);

    setInterval(() => updateWidgetDate(false), DATE_REFRESH_INTERVAL);

    surface.addEventListener('mousedown', handleMouseDown);
    window.addEventListener('mousemove', handleMouseMove);
    window.addEventListener('mouseup', handleMouseUp);
    dateButton.addEventListener('click', handleCalendarClick);

    const settingsButton = el('open-settings');
    if (settingsButton) {
      settingsButton.addEventListener('click', (event) => {
        event.stopPropagation();
        openSettings('system');
      });
    }

    initResizeGrip();

    window.addEventListener('contextmenu', openContextMenu);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') updateWidgetDate(true);
    });
    window.addEventListener('focus', () => updateWidgetDate(true));

    console.log('Kelvora widget initialized successfully.');
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => {
      initializeWidget();
    });
  } else {
    initializeWidget();
  }
})();
