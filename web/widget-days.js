// The widget's view of the coming days: the person's days of today (for the
// pill), the next public holiday (for the tooltip) and the reminders of the
// weeks ahead, handed to the host, which shows each at its time. Published as
// `KelvoraWidgetDays`; main.js draws.
'use strict';

(function (global) {
  const NEXT_HOLIDAY = 'अर्को सार्वजनिक बिदा — Next public holiday: ';

  let bridge = null;
  let engineOf = () => null;
  let redraw = () => {};
  let events = [];
  let eve = null;
  let scheduledFor = '';

  function invoke(command, args) {
    if (!bridge || typeof bridge.invoke !== 'function') return Promise.reject(new Error('no host'));
    return Promise.resolve().then(() => bridge.invoke(command, args));
  }

  // Today's days, kept until the date or the list changes.
  let todaysFor = '';
  let todaysList = [];
  function todays(bs) {
    const engine = engineOf();
    if (!engine || !bs) return [];
    const key = `${bs.year}-${bs.month}-${bs.day}`;
    if (key === todaysFor) return todaysList;
    try {
      todaysList = global.KelvoraPersonal.eventsOn(engine, events, bs.year, bs.month, bs.day);
      todaysFor = key;
    } catch (error) {
      console.error('Could not place the personal days:', error);
      todaysList = [];
    }
    return todaysList;
  }

  // Worked out once a day: the widget redraws on every settings broadcast,
  // many a second while it is resized.
  let holidayFor = '';
  let holidayText = '';
  function nextHolidayText(bs) {
    const engine = engineOf();
    if (!engine || !bs) return '';
    const key = `${bs.year}-${bs.month}-${bs.day}`;
    if (key === holidayFor) return holidayText;
    const next = global.KelvoraUpcoming.nextHoliday(engine, { year: bs.year, month: bs.month, day: bs.day });
    holidayFor = key;
    holidayText = next
      ? `${NEXT_HOLIDAY}${next.name} — ${global.KelvoraUpcoming.daysLeftText(engine, next.days)}`
      : '';
    return holidayText;
  }

  // The reminders from today on, handed over whenever the days, the switch or
  // the date change. The host keeps what it has shown, so a repeat is harmless.
  function schedule(bs) {
    const engine = engineOf();
    if (!engine || !bs) return;
    const key = `${bs.year}-${bs.month}-${bs.day}`;
    if (key === scheduledFor) return;
    scheduledFor = key;
    let list = [];
    try {
      list = global.KelvoraUpcoming.reminders(
        engine,
        events,
        { year: bs.year, month: bs.month, day: bs.day },
        eve,
      );
    } catch (error) {
      console.error('Could not work out the reminders:', error);
    }
    invoke('set_reminder_schedule', { schedule: list }).catch((error) =>
      console.error('Could not hand over the reminders:', error),
    );
  }

  function eveFrom(settings) {
    if (!settings || settings.remindHolidayEve !== true) return null;
    return { time: typeof settings.holidayEveTime === 'string' ? settings.holidayEveTime : '18:00' };
  }

  // Called with the settings record whenever the widget hears one.
  function settingsChanged(settings) {
    const next = eveFrom(settings);
    if (JSON.stringify(next) === JSON.stringify(eve)) return;
    eve = next;
    scheduledFor = '';
    redraw();
  }

  function setUp(options) {
    bridge = options.bridge;
    engineOf = options.engine;
    redraw = options.redraw;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    invoke('get_personal_events')
      .then((answer) => {
        events = answer && Array.isArray(answer.events) ? answer.events : [];
        scheduledFor = '';
        todaysFor = '';
        redraw();
      })
      .catch((error) => console.error('Could not read the personal days:', error));
    if (typeof bridge.listen === 'function') {
      Promise.resolve()
        .then(() =>
          bridge.listen('personal-events-changed', (event) => {
            events =
              event && event.payload && Array.isArray(event.payload.events) ? event.payload.events : [];
            scheduledFor = '';
            todaysFor = '';
            redraw();
          }),
        )
        .catch((error) => console.error('Could not listen for personal day changes:', error));
    }
  }

  global.KelvoraWidgetDays = Object.freeze({ setUp, todays, nextHolidayText, schedule, settingsChanged });
})(typeof globalThis !== 'undefined' ? globalThis : this);
