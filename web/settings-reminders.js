// The settings window's Reminders pane: the holiday-eve reminder's time, saved
// in the preferences record like every other choice (its switch is one of
// settings.js's), and whether a notification service answers on this desktop.
'use strict';

(() => {
  const NO_SERVICE_TEXT =
    "No notification service answers on this desktop, so reminders cannot be shown. Start one (your desktop's own, or e.g. dunst or mako) and they will be.";

  function host() {
    return typeof window.kelvora === 'object' &&
      window.kelvora !== null &&
      typeof window.kelvora.invoke === 'function'
      ? window.kelvora
      : null;
  }

  function show(record) {
    if (!record || typeof record !== 'object') return;
    const toggle = document.getElementById('setting-remind-holiday-eve');
    const time = document.getElementById('setting-holiday-eve-time');
    if (typeof record.holidayEveTime === 'string' && document.activeElement !== time)
      time.value = record.holidayEveTime;
    time.disabled = record.remindHolidayEve !== true;
  }

  // Reads the record afresh and saves it with this pane's change, so a choice
  // made meanwhile in another pane is kept.
  function save(change) {
    const bridge = host();
    if (!bridge) return;
    Promise.resolve()
      .then(() => bridge.invoke('get_app_settings'))
      .then((record) => bridge.invoke('save_app_settings', { settings: { ...record, ...change } }))
      .catch((error) => {
        console.error('Could not save the reminder settings:', error);
        return bridge.invoke('get_app_settings').then(show);
      });
  }

  // Said once per showing of the pane, and only when no service answers.
  function checkService() {
    const bridge = host();
    const status = document.getElementById('reminders-status');
    if (!bridge || !status) return;
    Promise.resolve()
      .then(() => bridge.invoke('get_reminder_status'))
      .then((answer) => {
        const missing = !answer || answer.notifications !== 'available';
        status.hidden = !missing;
        status.textContent = missing ? NO_SERVICE_TEXT : '';
      })
      .catch((error) => console.error('Could not ask for the notification service:', error));
  }

  function setUp() {
    const pane = document.getElementById('pane-reminders');
    const toggle = document.getElementById('setting-remind-holiday-eve');
    const time = document.getElementById('setting-holiday-eve-time');
    if (!pane || !toggle || !time) return;
    // The switch is saved with the others (settings.js); the time goes with it.
    toggle.addEventListener('change', () => {
      time.disabled = !toggle.checked;
    });
    time.addEventListener('change', () => {
      const clock = /^(\d{1,2}):?([0-5]\d)$/.exec(time.value.trim());
      const text = clock ? `${clock[1].padStart(2, '0')}:${clock[2]}` : '';
      if (/^([01]\d|2[0-3]):[0-5]\d$/.test(text)) {
        time.value = text;
        time.removeAttribute('aria-invalid');
        save({ holidayEveTime: text });
      } else {
        time.setAttribute('aria-invalid', 'true');
      }
    });
    const bridge = host();
    if (!bridge) return;
    bridge
      .invoke('get_app_settings')
      .then(show)
      .catch((error) => console.error('Failed to load settings:', error));
    if (typeof bridge.listen === 'function') {
      bridge.listen('settings-changed', (event) => show(event && event.payload)).catch(() => {});
    }
    // The pane is asked about the service when it comes into view.
    new MutationObserver(() => {
      if (!pane.hidden) checkService();
    }).observe(pane, { attributes: true, attributeFilter: ['hidden'] });
    if (!pane.hidden) checkService();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', setUp, { once: true });
  } else {
    setUp();
  }
})();
