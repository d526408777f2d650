// Kelvora settings window: preferences, the about/maker/legal panes and the save toast.
//
// The page keeps a copy of the preferences record and sends it back whole on every save;
// the host stores it, applies it and broadcasts it to every window, this one included, so
// the controls always end up showing what the host stored.
'use strict';

(() => {
  const PAGE_NAMES = [
    'system',
    'widget',
    'calendar',
    'look',
    'reminders',
    'about',
    'developer',
    'privacy',
    'terms',
    'disclaimer',
  ];

  const SIZE_PRESETS = {
    compact: { width: 216, height: 56 },
    standard: { width: 254, height: 70 },
    expanded: { width: 300, height: 86 },
  };

  const THEME_TITLES = {
    glass: 'Frosted Glass',
    dark: 'Dark Slate',
    flat: 'Solid Clean',
  };

  const SWITCHES = [
    { id: 'setting-autostart', field: 'autostart', label: 'Startup preference' },
    { id: 'setting-always-on-top', field: 'alwaysOnTop', label: 'Window pinning' },
    { id: 'setting-auto-snap', field: 'autoSnap', label: 'Auto-snap' },
    { id: 'setting-resize-grip', field: 'showResizeGrip', label: 'Resize handle' },
    { id: 'setting-show-tithi', field: 'showTithiPill', label: 'Tithi pill display' },
    { id: 'setting-show-english', field: 'showEnglishDate', label: 'English date display' },
    { id: 'setting-show-weekday', field: 'showWeekday', label: 'Weekday display' },
    { id: 'setting-highlight-holidays', field: 'highlightHolidays', label: 'Holiday highlighting' },
    { id: 'setting-grid-tithi', field: 'showGridTithi', label: 'Grid Tithi display' },
    { id: 'setting-highlights-ribbon', field: 'showHighlightsRibbon', label: 'Highlights ribbon' },
    { id: 'setting-tray-date', field: 'trayShowsDate', label: "Tray's date" },
    { id: 'setting-remind-holiday-eve', field: 'remindHolidayEve', label: 'Holiday reminder' },
  ];

  // The Language & Look choices: radio groups named after their field.
  const CHOICES = {
    language: { label: 'Language', values: ['ne', 'en'] },
    colorScheme: { label: 'Light or dark', values: ['system', 'light', 'dark'] },
    textScale: { label: 'Text size', values: [1, 1.15, 1.3, 1.5], numeric: true },
    todayIn: { label: 'Today', values: ['local', 'nepal'] },
  };

  // The page is written with the Windows texts; elsewhere these say what is
  // true where the program runs.
  const LINUX_TEXTS = {
    'system-subtitle': 'Configure background operation and desktop window behavior.',
    autostart: 'Start at Login',
    'reset-desc':
      'Repositions the widget to the bottom-right corner of your display, directly above the taskbar or panel.',
    'about-platform':
      'Kelvora is a clean, distraction-free desktop calendar utility for Linux desktops and Microsoft Windows.',
    'target-platform': 'Linux (X11, Wayland through Xwayland), Windows 10 / Windows 11',
  };

  const LOGIN_ITEM_TITLE = () =>
    /Windows/.test(navigator.userAgent) ? 'Start with Windows' : LINUX_TEXTS.autostart;

  const TOAST_DURATION_MS = 2000;
  // Long enough for the fade-out to end before the text is taken away.
  const TOAST_CLEAR_DELAY_MS = 300;
  const SAVE_ERROR_TEXT = 'Error saving preferences';
  // The host's rejection says which part failed; the login item has its own text.
  const LOGIN_ITEM_FAILURE = 'Could not change the login item: ';
  const LOGIN_ITEM_ERROR_TEXT = () => `Error updating ${LOGIN_ITEM_TITLE()}`;
  const RESIZE_ERROR_TEXT = 'Error resizing the widget';
  const RESET_ERROR_TEXT = 'Error moving the widget';
  const OPEN_URL_ERROR_TEXT = 'No web browser could be started to open the page';
  // The host's word that the desktop's URL opener could not be started.
  const OPEN_URL_FAILED_EVENT = 'kelvora-open-url-failed';

  const page = window.KelvoraPage;
  const bridge = page.canInvoke() ? page.host() : null;
  const canListen = Boolean(bridge && page.canListen());
  const canOpenUrl = Boolean(window.kelvora && typeof window.kelvora.openUrl === 'function');

  // Start values, the host's defaults; they stand until the host's record arrives.
  // closeToTray has no control but must travel back as loaded.
  let currentSettings = page.defaultSettings();

  // The record as the host last reported it: what the controls go back to
  // when a change could not be stored.
  let storedSettings = { ...currentSettings };

  // ------------------------------------------------------------------ navigation

  function switchPage(name) {
    if (!PAGE_NAMES.includes(name)) return;
    const pane = document.getElementById(`pane-${name}`);
    if (!pane) return;

    for (const button of document.querySelectorAll('.nav-item')) {
      const current = button.dataset.page === name;
      button.classList.toggle('active', current);
      if (current) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
    for (const other of document.querySelectorAll('.content-pane')) {
      const shown = other === pane;
      other.hidden = !shown;
      other.classList.toggle('active', shown);
    }
    const main = document.getElementById('settings-main');
    if (main) main.scrollTop = 0;
  }

  // The first pane comes from `tab`, else `page`, else the fragment. A `tab` naming no
  // pane is still the decision: the page then stays on System & Startup.
  function pageFromAddress() {
    const params = new URLSearchParams(window.location.search);
    const fromQuery = params.get('tab') || params.get('page');
    if (fromQuery) return fromQuery;
    const hash = window.location.hash.replace(/^#/, '');
    try {
      return decodeURIComponent(hash);
    } catch {
      return hash;
    }
  }

  function setUpNavigation() {
    for (const button of document.querySelectorAll('.nav-item')) {
      button.addEventListener('click', () => switchPage(button.dataset.page));
    }

    const first = pageFromAddress();
    if (first) switchPage(first);

    if (canListen) {
      bridge
        .listen('navigate-to-page', (event) => {
          const name = event ? event.payload : undefined;
          if (typeof name === 'string' && name !== '') switchPage(name);
        })
        .catch((error) => console.error('Could not listen for navigate-to-page:', error));
    }
  }

  // ------------------------------------------------------------------ toast

  // The toast is a live region: it holds text only while it shows, so a screen
  // reader finds nothing in it until something happened, and not a stale message after.
  function showToast(text) {
    page.toast(document.getElementById('save-toast'), text, {
      duration: TOAST_DURATION_MS,
      clearAfter: TOAST_CLEAR_DELAY_MS,
    });
  }

  // ------------------------------------------------------------------ settings

  function mergeSettings(record) {
    if (!record || typeof record !== 'object' || Array.isArray(record)) return false;
    currentSettings = { ...currentSettings, ...record };
    storedSettings = { ...storedSettings, ...record };
    return true;
  }

  // A change the host refused: the controls go back to what it last stored.
  function restoreStoredSettings() {
    currentSettings = { ...storedSettings };
    applySettingsToUI();
  }

  function markBoxes(selector, attribute, value) {
    for (const box of document.querySelectorAll(selector)) {
      const active = box.dataset[attribute] === value;
      box.classList.toggle('active', active);
      box.setAttribute('aria-pressed', String(active));
    }
  }

  function applySettingsToUI() {
    for (const { id, field } of SWITCHES) {
      const input = document.getElementById(id);
      if (input) input.checked = Boolean(currentSettings[field]);
    }
    // "custom" (a size chosen by dragging the grip) matches no box and so marks none.
    markBoxes('.preset-box', 'preset', currentSettings.widgetSizePreset);
    markBoxes('.theme-box', 'theme', currentSettings.widgetTheme);
    for (const input of document.querySelectorAll('input[type="radio"][data-field]')) {
      const choice = CHOICES[input.dataset.field];
      const value = choice.numeric ? Number(input.value) : input.value;
      input.checked = currentSettings[input.dataset.field] === value;
      input.parentElement.classList.toggle('checked', input.checked);
    }
    page.applyLook(currentSettings);
  }

  function saveSettings(toastText) {
    if (!bridge) return Promise.resolve();
    return bridge
      .invoke('save_app_settings', { settings: currentSettings })
      .then(() => showToast(toastText))
      .catch((error) => {
        console.error('Failed to save settings:', error);
        restoreStoredSettings();
        const loginItem = typeof error === 'string' && error.startsWith(LOGIN_ITEM_FAILURE);
        showToast(loginItem ? LOGIN_ITEM_ERROR_TEXT() : SAVE_ERROR_TEXT);
      });
  }

  // Controls that save the whole record stay disabled until the host's record is in,
  // so an early click can never store the start values over the user's real ones.
  function setRecordControlsEnabled(enabled) {
    for (const { id } of SWITCHES) {
      const input = document.getElementById(id);
      if (input) input.disabled = !enabled;
    }
    for (const box of document.querySelectorAll('.theme-box')) box.disabled = !enabled;
    for (const input of document.querySelectorAll('input[type="radio"][data-field]'))
      input.disabled = !enabled;
    document.body.classList.toggle('settings-pending', !enabled);
  }

  function capitalize(text) {
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  function portfolioUrl() {
    const meta = document.querySelector('meta[name="kelvora-portfolio-url"]');
    const value = meta ? meta.getAttribute('content') : '';
    try {
      const url = new URL(value);
      return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
    } catch {
      return null;
    }
  }

  function setUpSwitches() {
    for (const { id, field, label } of SWITCHES) {
      const input = document.getElementById(id);
      if (!input) continue;
      input.addEventListener('change', () => {
        currentSettings[field] = input.checked;
        saveSettings(`${label} updated`);
      });
    }
  }

  function setUpLookChoices() {
    for (const input of document.querySelectorAll('input[type="radio"][data-field]')) {
      input.addEventListener('change', () => {
        if (!input.checked) return;
        const field = input.dataset.field;
        const choice = CHOICES[field];
        currentSettings[field] = choice.numeric ? Number(input.value) : input.value;
        for (const other of document.querySelectorAll(`input[type="radio"][data-field="${field}"]`)) {
          other.parentElement.classList.toggle('checked', other.checked);
        }
        const shown = input.parentElement ? input.parentElement.textContent.trim() : input.value;
        saveSettings(`${choice.label}: ${shown}`);
      });
    }
  }

  function setUpSizePresets() {
    for (const box of document.querySelectorAll('.preset-box')) {
      box.addEventListener('click', () => {
        const key = box.dataset.preset;
        if (!Object.prototype.hasOwnProperty.call(SIZE_PRESETS, key)) return;
        const { width, height } = SIZE_PRESETS[key];
        currentSettings.widgetSizePreset = key;
        currentSettings.widgetWidth = width;
        currentSettings.widgetHeight = height;
        markBoxes('.preset-box', 'preset', key);
        if (!bridge) return;
        // The host stores the size with its preset name and broadcasts the record itself.
        bridge
          .invoke('set_widget_size', { width, height })
          .then(() => showToast(`Widget set to ${capitalize(key)}`))
          .catch((error) => {
            console.error('Could not resize the widget:', error);
            restoreStoredSettings();
            showToast(RESIZE_ERROR_TEXT);
          });
      });
    }
  }

  function setUpThemes() {
    for (const box of document.querySelectorAll('.theme-box')) {
      box.addEventListener('click', () => {
        const theme = box.dataset.theme;
        currentSettings.widgetTheme = theme;
        markBoxes('.theme-box', 'theme', theme);
        saveSettings(`Theme changed to ${THEME_TITLES[theme] || theme}`);
      });
    }
  }

  function setUpPositionReset() {
    const resetButton = document.getElementById('btn-reset-pos');
    if (resetButton && bridge) {
      resetButton.addEventListener('click', () => {
        bridge
          .invoke('reset_widget_position')
          .then(() => showToast('Widget positioned at bottom-right (above clock)'))
          .catch((error) => {
            console.error('Could not reset widget position:', error);
            showToast(RESET_ERROR_TEXT);
          });
      });
    }
  }

  function setUpPortfolioLink() {
    const url = portfolioUrl();
    const site = document.getElementById('portfolio-site');
    if (site && url) site.textContent = new URL(url).host;
    const portfolioButton = document.getElementById('btn-open-portfolio');
    if (portfolioButton && !url) {
      // A build that left the address unset has nothing to open.
      portfolioButton.disabled = true;
    } else if (portfolioButton && canOpenUrl) {
      // The site opens only in the user's browser, never inside this window.
      portfolioButton.addEventListener('click', () => {
        window.kelvora.openUrl(url).catch((error) => {
          console.error('Could not open the portfolio page:', error);
          showToast(OPEN_URL_ERROR_TEXT);
        });
      });
      // The page hands the address over and hears back only when the desktop
      // had nothing to open it with.
      window.addEventListener(OPEN_URL_FAILED_EVENT, () => showToast(OPEN_URL_ERROR_TEXT));
    }
  }

  // Escape closes the window, as in the calendar: the host keeps it, hidden,
  // with its pane and switches for the next opening.
  function closeOnEscape() {
    const win = window.kelvora && window.kelvora.window;
    if (!win || typeof win.hide !== 'function') return;
    window.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      Promise.resolve()
        .then(() => win.hide())
        .catch((error) => console.error('Could not hide the settings window:', error));
    });
  }

  // Every record the host broadcasts, after a save here or anywhere else.
  function followStoredSettings() {
    if (!canListen) return;
    bridge
      .listen(page.SETTINGS_CHANGED, (event) => {
        if (!event || event.payload === undefined || event.payload === null) return;
        if (mergeSettings(event.payload)) {
          applySettingsToUI();
          setRecordControlsEnabled(true);
        }
      })
      .catch((error) => console.error(`Could not listen for ${page.SETTINGS_CHANGED}:`, error));
  }

  function setUpControls() {
    setUpSwitches();
    setUpLookChoices();
    setUpSizePresets();
    setUpThemes();
    setUpPositionReset();
    setUpPortfolioLink();
    followStoredSettings();
  }

  async function loadSettings() {
    if (!bridge) return;
    setRecordControlsEnabled(false);
    try {
      const record = await bridge.invoke('get_app_settings');
      mergeSettings(record);
    } catch (error) {
      console.error('Failed to load settings:', error);
    }
    applySettingsToUI();
    setRecordControlsEnabled(true);
  }

  // The window is created hidden and shown again and again; what changed
  // meanwhile outside the program (the login item removed by hand, another
  // instance's save) is read afresh each time it comes into view.
  function refreshWhenShown() {
    if (!bridge) return;
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState !== 'visible') return;
      bridge
        .invoke('get_app_settings')
        .then((record) => {
          if (mergeSettings(record)) applySettingsToUI();
        })
        .catch((error) => console.error('Failed to refresh settings:', error));
    });
  }

  function applyPlatformTexts() {
    if (/Windows/.test(navigator.userAgent)) return;
    for (const element of document.querySelectorAll('[data-platform-text]')) {
      const text = LINUX_TEXTS[element.dataset.platformText];
      if (text) element.textContent = text;
    }
  }

  function initializeSettings() {
    applyPlatformTexts();
    setUpNavigation();
    setUpControls();
    closeOnEscape();
    refreshWhenShown();
    const desktopLook = page.followDesktopScheme();
    const loaded = loadSettings();
    page.settleAfter(loaded, desktopLook);
    loaded.then(() => console.log('Kelvora settings initialized successfully.'));
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', initializeSettings, { once: true });
  } else {
    initializeSettings();
  }
})();
