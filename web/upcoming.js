// What is coming: the next public holidays, festivals and personal days from
// a given day, and the reminders due in the weeks ahead, on top of the engine
// and KelvoraPersonal. Published as `KelvoraUpcoming`; pure functions only.
'use strict';

(function (global) {
  if (Object.prototype.hasOwnProperty.call(global, 'KelvoraUpcoming')) return;

  const MS_PER_DAY = 86400000;
  const ENGLISH_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

  // The BS day `count` days after {year, month, day} (month 0-based), or null
  // past the calendar's range.
  function addDays(engine, from, count) {
    const ad = engine.toGregorian(from.year, from.month, from.day);
    const moved = new Date(ad.getFullYear(), ad.getMonth(), ad.getDate() + count);
    const bs = engine.toBS(moved);
    return bs ? { year: bs.year, month: bs.month, day: bs.day } : null;
  }

  function daysLeftText(engine, days) {
    const english = global.KelvoraPage && global.KelvoraPage.isEnglish();
    if (days === 0) return english ? 'today' : 'आज — today';
    if (days === 1) return english ? 'tomorrow' : 'भोलि — tomorrow';
    return english ? `in ${days} days` : `${engine.nepaliDigits(days)} दिन बाँकी — in ${days} days`;
  }

  // At least `count` coming days with something on them, from `today` on,
  // looking no further than `horizon` days: one entry per name, in date order,
  // public holidays, then personal days, then festivals on one day. A plain
  // Saturday is not listed.
  function list(engine, events, today, { count = 12, horizon = 400 } = {}) {
    const out = [];
    let day = { ...today };
    for (let offset = 0; offset <= horizon && day !== null && out.length < count; offset++) {
      let info = null;
      try {
        info = engine.getDayInfo(day.year, day.month, day.day);
      } catch (error) {
        break;
      }
      const at = { year: day.year, month: day.month, day: day.day, days: offset };
      if (info.isGovernmentHoliday) {
        for (const name of info.holidays) out.push({ ...at, kind: 'holiday', name });
      }
      for (const event of global.KelvoraPersonal.eventsOn(engine, events, day.year, day.month, day.day)) {
        out.push({ ...at, kind: 'personal', name: event.title, dayOff: event.dayOff, id: event.id });
      }
      for (const name of info.events) out.push({ ...at, kind: 'festival', name });
      day = addDays(engine, day, 1);
    }
    return out;
  }

  // The next public holiday from `today` (today itself included), or null.
  function nextHoliday(engine, today, horizon = 400) {
    let day = { ...today };
    for (let offset = 0; offset <= horizon && day !== null; offset++) {
      let info = null;
      try {
        info = engine.getDayInfo(day.year, day.month, day.day);
      } catch (error) {
        return null;
      }
      if (info.isGovernmentHoliday && info.holidays.length > 0) {
        return { year: day.year, month: day.month, day: day.day, days: offset, name: info.holidays[0] };
      }
      day = addDays(engine, day, 1);
    }
    return null;
  }

  function pad(value) {
    return String(value).padStart(2, '0');
  }

  // "YYYY-MM-DDTHH:MM" of a local AD day and a time "HH:MM".
  function wallTime(ad, time) {
    return `${ad.getFullYear()}-${pad(ad.getMonth() + 1)}-${pad(ad.getDate())}T${time}`;
  }

  function datesLine(engine, bs) {
    const ad = engine.toGregorian(bs.year, bs.month, bs.day);
    const months = engine.MONTHS;
    return (
      `${engine.nepaliDigits(bs.day)} ${months[bs.month]} ${engine.nepaliDigits(bs.year)} · ` +
      `${ENGLISH_MONTHS[ad.getMonth()]} ${ad.getDate()}, ${ad.getFullYear()}`
    );
  }

  // The reminders due from `today` to `horizon` days on, for the host to show:
  // [{ id, at: "YYYY-MM-DDTHH:MM" local time, title, body, day: {year, month
  // 1-based, day} }], in time order. `eve` ({ time } or null) adds one the
  // evening before every public holiday. Ids name the day and the kind, so
  // the host knows one it has shown whatever else changes.
  function reminders(engine, events, today, eve, horizon = 45) {
    const out = [];
    const lastYear = addDays(engine, today, horizon + 60);
    const todayNumber = global.KelvoraPersonal.dayNumber(
      engine.toGregorian(today.year, today.month, today.day),
    );
    const within = (number) => number >= todayNumber && number <= todayNumber + horizon;
    for (const event of events || []) {
      if (!event.remind) continue;
      const found = global.KelvoraPersonal.occurrences(
        engine,
        event,
        today.year,
        lastYear ? lastYear.year : today.year,
      );
      for (const at of found) {
        const ad = engine.toGregorian(at.year, at.month, at.day);
        const number = global.KelvoraPersonal.dayNumber(ad);
        for (const before of event.remind.daysBefore) {
          if (!within(number - before)) continue;
          const due = new Date(ad.getFullYear(), ad.getMonth(), ad.getDate() - before);
          const when = before === 0 ? 'आज — today' : daysLeftText(engine, before);
          out.push({
            id: `p:${event.id}:${at.year}-${at.month + 1}-${at.day}:${before}`,
            at: wallTime(due, event.remind.time),
            title: event.title,
            body: `${when}\n${datesLine(engine, at)}`,
            day: { year: at.year, month: at.month + 1, day: at.day },
          });
        }
      }
    }
    if (eve) {
      let day = addDays(engine, today, 1);
      for (let offset = 1; offset <= horizon + 1 && day !== null; offset++) {
        let info = null;
        try {
          info = engine.getDayInfo(day.year, day.month, day.day);
        } catch (error) {
          break;
        }
        if (info.isGovernmentHoliday && info.holidays.length > 0) {
          const ad = engine.toGregorian(day.year, day.month, day.day);
          const due = new Date(ad.getFullYear(), ad.getMonth(), ad.getDate() - 1);
          out.push({
            id: `h:${day.year}-${day.month + 1}-${day.day}`,
            at: wallTime(due, eve.time),
            title: `भोलि बिदा: ${info.holidays.join(' • ')}`,
            body: `भोलि — tomorrow\n${datesLine(engine, day)}`,
            day: { year: day.year, month: day.month + 1, day: day.day },
          });
        }
        day = addDays(engine, day, 1);
      }
    }
    out.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : a.id < b.id ? -1 : 1));
    return out.slice(0, 200);
  }

  global.KelvoraUpcoming = Object.freeze({
    list,
    nextHoliday,
    reminders,
    daysLeftText,
    addDays,
    datesLine,
    MS_PER_DAY,
  });
})(typeof globalThis !== 'undefined' ? globalThis : this);
