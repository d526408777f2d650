// The person's own days: where each one falls, on top of the calendar engine.
// A day repeats once, every year on a BS date, on an AD date, or on a lunar day
// (month, fortnight, tithi). Published as `KelvoraPersonal` for the calendar,
// the widget and the export; it keeps no list of days itself.
'use strict';

(function (global) {
  if (Object.prototype.hasOwnProperty.call(global, 'KelvoraPersonal')) return;

  // The almanac's names of the lunar days, 1-14 of either fortnight, then the full moon.
  const TITHI_NAMES = Object.freeze([
    'प्रतिपदा',
    'द्वितीया',
    'तृतीया',
    'चतुर्थी',
    'पञ्चमी',
    'षष्ठी',
    'सप्तमी',
    'अष्टमी',
    'नवमी',
    'दशमी',
    'एकादशी',
    'द्वादशी',
    'त्रयोदशी',
    'चतुर्दशी',
    'पूर्णिमा',
  ]);
  const NEW_MOON = 'औंसी';
  // Lunar months carry the names of the BS months (Baishakh ... Chaitra).
  const LUNAR_MONTHS = Object.freeze([
    'वैशाख',
    'ज्येष्ठ',
    'आषाढ',
    'श्रावण',
    'भाद्र',
    'आश्विन',
    'कार्तिक',
    'मार्गशीर्ष',
    'पौष',
    'माघ',
    'फाल्गुन',
    'चैत्र',
  ]);
  const PAKSHA_NAMES = Object.freeze({ shukla: 'शुक्ल पक्ष', krishna: 'कृष्ण पक्ष' });
  const MS_PER_DAY = 86400000;
  const AD_MONTHS = Object.freeze([
    'Jan',
    'Feb',
    'Mar',
    'Apr',
    'May',
    'Jun',
    'Jul',
    'Aug',
    'Sep',
    'Oct',
    'Nov',
    'Dec',
  ]);

  // A whole number for a local calendar day, so that days subtract and sort.
  function dayNumber(date) {
    return Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / MS_PER_DAY);
  }

  function tithiName(paksha, tithi) {
    if (tithi === 15) return paksha === 'krishna' ? NEW_MOON : TITHI_NAMES[14];
    return TITHI_NAMES[tithi - 1] || '';
  }

  // The lunar calendar of the almanac's years, built once from the tithi at each
  // sunrise: fortnights (a fall in the tithi's number starts a new one), and
  // months from new moon to new moon named as the almanac names them (by the
  // sankrantis at the moment of each new moon): an added month (adhik maas) holds
  // no sankranti, a lost month (kshaya maas) holds two and carries both names.
  let lunarTable = null;

  function buildLunarTable(engine) {
    const first = engine.ALMANAC_FIRST_YEAR;
    const last = engine.ALMANAC_LAST_YEAR;
    const days = [];
    if (first === null || last === null) return { days, fortnights: [], months: [], start: 0 };
    for (let year = first; year <= last; year++) {
      for (let month = 0; month < 12; month++) {
        const length = engine.monthLength(year, month);
        for (let day = 1; day <= length; day++) {
          const name = engine.getDayInfo(year, month, day, 0).tithi;
          let number = TITHI_NAMES.indexOf(name) + 1;
          if (name === NEW_MOON) number = 15;
          // The part of the day's afternoon the sunrise tithi holds (null: not known).
          const aparahna =
            typeof engine.almanacAparahna === 'function' ? engine.almanacAparahna(year, month, day) : null;
          days.push({ year, month, day, name, number, aparahna });
        }
      }
    }
    const start = days.length ? dayNumber(engine.toGregorian(first, 0, 1)) : 0;
    // Fortnights as runs of non-falling tithi numbers; the full moon or new moon
    // in a run says which fortnight it is, its neighbours alternate.
    const fortnights = [];
    for (let i = 0; i < days.length; i++) {
      const current = fortnights[fortnights.length - 1];
      const previous = i > 0 ? days[i - 1].number : 0;
      if (!current || days[i].number < previous || (previous === 15 && days[i].number !== 15)) {
        fortnights.push({ index: fortnights.length, first: i, last: i, paksha: null });
      } else {
        current.last = i;
      }
      const run = fortnights[fortnights.length - 1];
      if (days[i].name === NEW_MOON) run.paksha = 'krishna';
      if (days[i].name === TITHI_NAMES[14]) run.paksha = 'shukla';
    }
    const known = fortnights.findIndex((f) => f.paksha !== null);
    for (let i = 0; i < fortnights.length && known >= 0; i++) {
      if (fortnights[i].paksha === null) {
        fortnights[i].paksha =
          (Math.abs(i - known) % 2 === 0) === (fortnights[known].paksha === 'shukla') ? 'shukla' : 'krishna';
      }
    }
    // Amanta months: a shukla fortnight and the krishna one after it, named by the
    // almanac's lunar month of the shukla fortnight's first day. Counting whole days
    // cannot name them: a new moon on the first or last day of a BS month lies on
    // either side of its sankranti.
    const almanacMonth = typeof engine.almanacLunarMonth === 'function' ? engine.almanacLunarMonth : null;
    const months = [];
    for (let i = 1; i < fortnights.length; i++) {
      if (fortnights[i].paksha !== 'shukla' || fortnights[i - 1].paksha !== 'krishna') continue;
      const krishna = fortnights[i + 1] && fortnights[i + 1].paksha === 'krishna' ? fortnights[i + 1] : null;
      const first = days[fortnights[i].first];
      const named = almanacMonth ? almanacMonth(first.year, first.month, first.day) : null;
      if (named) {
        months.push({
          name: named.month,
          shukla: fortnights[i],
          krishna,
          adhik: named.adhik,
          alsoNamed: named.alsoNamed,
        });
      } else {
        // An almanac without lunar months: the BS month of the new moon's day.
        const newMoonDay = days[fortnights[i - 1].last];
        months.push({
          name: newMoonDay.month + 1,
          shukla: fortnights[i],
          krishna,
          adhik: null,
          alsoNamed: null,
        });
      }
    }
    for (let i = 0; i + 1 < months.length; i++) {
      if (months[i].adhik === null) months[i].adhik = months[i].name === months[i + 1].name;
    }
    return { days, fortnights, months, start };
  }

  function table(engine) {
    if (lunarTable === null) lunarTable = buildLunarTable(engine);
    return lunarTable;
  }

  // The day of lunar day `tithi` in a fortnight: the first sunrise it holds (a
  // tithi that holds two sunrises is kept on the first); one that holds no
  // sunrise (skipped) is kept on the day it begins and ends in.
  function dayOfTithi(lunar, fortnight, tithi) {
    for (let i = fortnight.first; i <= fortnight.last; i++) {
      if (lunar.days[i].number === tithi) return i;
      if (lunar.days[i].number > tithi) return i - 1;
    }
    return fortnight.last;
  }

  // The day of lunar day `tithi` of a fortnight by the afternoon (aparahna, the fourth of
  // the five parts of daytime), as the digests decide a shraddha's day (Dharma Sindhu, the
  // aparahna rules, as Kashinatha Upadhyaya sets them out for the amavasya shraddha): the
  // day whose afternoon the tithi touches; when it touches two, the one it holds more of;
  // when it holds as much of both, the first if the tithi is shorter than a day (kshaya),
  // else the second; when it touches none (it begins after one afternoon and ends before
  // the next), the first, in whose evening it is current. null when the almanac gives no
  // afternoons: the sunrise rule stands.
  function aparahnaDayOfTithi(lunar, fortnight, tithi) {
    const touched = [];
    let before = -1;
    const from = Math.max(0, fortnight.first - 1);
    const to = Math.min(lunar.days.length - 1, fortnight.last + 1);
    for (let i = from; i <= to; i++) {
      const day = lunar.days[i];
      if (day.aparahna === null || day.aparahna === undefined) return null;
      const here = fortnightOf(lunar, i);
      if (here === null) continue;
      // The day's afternoon: the sunrise tithi's part, then the next tithi's.
      const next = day.number < 15 ? [here, day.number + 1] : [here + 1, 1];
      const parts = [
        [here, day.number, day.aparahna],
        [next[0], next[1], 1 - day.aparahna],
      ];
      for (const [f, number, share] of parts) {
        if (share <= 0) continue;
        const order = f - fortnight.index || number - tithi;
        if (order === 0) touched.push({ index: i, share });
        else if (order < 0) before = i;
      }
    }
    if (touched.length === 1) return touched[0].index;
    if (touched.length >= 2) {
      const [first, second] = touched;
      if (first.share !== second.share) return first.share > second.share ? first.index : second.index;
      // Equal parts: the tithi is longer than a day when each part is over half.
      return first.share < 0.5 ? first.index : second.index;
    }
    return before >= 0 ? before : null;
  }

  // The index of the fortnight a day lies in, or null outside the fortnights found.
  function fortnightOf(lunar, dayIndex) {
    const list = lunar.fortnights;
    let low = 0;
    let high = list.length - 1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (dayIndex < list[mid].first) high = mid - 1;
      else if (dayIndex > list[mid].last) low = mid + 1;
      else return mid;
    }
    return null;
  }

  // Every day (as {year, month 0-based, day}) a lunar-day repeat falls on in the
  // almanac's years. Krishna days are named as Nepal's almanacs name them, by
  // the month the fortnight leads into: Bhadra krishna is the dark half before
  // the new moon that opens Bhadra. Added months are passed over: the regular
  // month of the name counts. A lost month answers to both its names: its bright
  // half is both months' bright half, its dark half leads out of both.
  function tithiDays(engine, repeat) {
    const lunar = table(engine);
    const out = [];
    for (let i = 0; i < lunar.months.length; i++) {
      const month = lunar.months[i];
      if (month.adhik) continue;
      let fortnight = null;
      if (repeat.paksha === 'shukla') {
        if (month.name === repeat.month || month.alsoNamed === repeat.month) fortnight = month.shukla;
      } else {
        // The dark half before the next month of the name: with an added month
        // after it, before the added month, as Nepal's almanacs count.
        const next = lunar.months[i + 1];
        if ((next && next.name === repeat.month) || month.alsoNamed === repeat.month)
          fortnight = month.krishna;
      }
      if (fortnight === null) continue;
      let index = repeat.at === 'aparahna' ? aparahnaDayOfTithi(lunar, fortnight, repeat.tithi) : null;
      if (index === null) index = dayOfTithi(lunar, fortnight, repeat.tithi);
      if (index < 0) continue;
      const day = lunar.days[index];
      out.push({ year: day.year, month: day.month, day: day.day });
    }
    return out;
  }

  function clampDay(engine, year, month, day) {
    return Math.min(day, engine.monthLength(year, month));
  }

  // The days `event` falls on from BS year `fromYear` to `toYear`, in order.
  function occurrences(engine, event, fromYear, toYear) {
    const repeat = event && event.repeat;
    if (!repeat) return [];
    const low = Math.max(fromYear, engine.MIN_YEAR);
    const high = Math.min(toYear, engine.MAX_YEAR);
    const out = [];
    switch (repeat.kind) {
      case 'once':
        if (repeat.year >= low && repeat.year <= high) {
          out.push({
            year: repeat.year,
            month: repeat.month - 1,
            day: clampDay(engine, repeat.year, repeat.month - 1, repeat.day),
          });
        }
        break;
      case 'bs':
        for (let year = low; year <= high; year++) {
          out.push({
            year,
            month: repeat.month - 1,
            day: clampDay(engine, year, repeat.month - 1, repeat.day),
          });
        }
        break;
      case 'ad': {
        // A BS year overlaps two AD years; 29 February is kept on 28 February
        // in the other years, as a month without the day uses its last.
        const firstAd = engine.toGregorian(low, 0, 1).getFullYear();
        const lastAd = engine.toGregorian(high, 11, engine.monthLength(high, 11)).getFullYear();
        for (let year = firstAd; year <= lastAd; year++) {
          const length = new Date(year, repeat.month, 0).getDate();
          const bs = engine.toBS(new Date(year, repeat.month - 1, Math.min(repeat.day, length)));
          if (bs && bs.year >= low && bs.year <= high)
            out.push({ year: bs.year, month: bs.month, day: bs.day });
        }
        break;
      }
      case 'tithi':
        for (const day of tithiDays(engine, repeat)) {
          if (day.year >= low && day.year <= high) out.push(day);
        }
        break;
      default:
        break;
    }
    return out;
  }

  // The days of one BS month that carry personal days: day -> list of events.
  function monthDays(engine, events, year, month) {
    const map = new Map();
    for (const event of events || []) {
      for (const at of occurrences(engine, event, year, year)) {
        if (at.month !== month) continue;
        if (!map.has(at.day)) map.set(at.day, []);
        map.get(at.day).push(event);
      }
    }
    return map;
  }

  function eventsOn(engine, events, year, month, day) {
    return monthDays(engine, events, year, month).get(day) || [];
  }

  // How an event repeats, in words for the inspector and the export.
  function describeRepeat(engine, repeat) {
    const page = global.KelvoraPage;
    if (page && page.isEnglish()) return describeRepeatInEnglish(page, repeat);
    const months = engine.MONTHS;
    switch (repeat.kind) {
      case 'once':
        return `एक पटक — ${engine.nepaliDigits(repeat.day)} ${months[repeat.month - 1]} ${engine.nepaliDigits(repeat.year)}`;
      case 'bs':
        return `हरेक वर्ष ${engine.nepaliDigits(repeat.day)} ${months[repeat.month - 1]} — every year on this BS date`;
      case 'ad':
        return `हरेक वर्ष — every year on ${AD_MONTHS[repeat.month - 1]} ${repeat.day}`;
      case 'tithi':
        return (
          `हरेक वर्ष ${LUNAR_MONTHS[repeat.month - 1]} ${PAKSHA_NAMES[repeat.paksha]} ${tithiName(repeat.paksha, repeat.tithi)}` +
          (repeat.at === 'aparahna' ? ' (अपराह्न)' : '')
        );
      default:
        return '';
    }
  }

  function describeRepeatInEnglish(page, repeat) {
    // Lunar months carry the names of the solar months they mostly overlap.
    const month = page.monthName(repeat.month - 1);
    switch (repeat.kind) {
      case 'once':
        return `Once, ${repeat.day} ${month} ${repeat.year}`;
      case 'bs':
        return `Every year on ${repeat.day} ${month}`;
      case 'ad':
        return `Every year on ${AD_MONTHS[repeat.month - 1]} ${repeat.day}`;
      case 'tithi':
        return (
          `Every year on ${month} ${repeat.paksha === 'krishna' ? 'Krishna' : 'Shukla'} ` +
          page.calendarName(tithiName(repeat.paksha, repeat.tithi)) +
          (repeat.at === 'aparahna' ? ' (afternoon)' : '')
        );
      default:
        return '';
    }
  }

  // The lunar day of a BS date, {month, paksha, tithi}, or null outside the
  // almanac or in an added month: what a new lunar-day repeat starts from.
  function lunarDayOf(engine, year, month, day) {
    const lunar = table(engine);
    if (!lunar.days.length) return null;
    const index = dayNumber(engine.toGregorian(year, month, day)) - lunar.start;
    if (index < 0 || index >= lunar.days.length) return null;
    for (let i = 0; i < lunar.months.length; i++) {
      const m = lunar.months[i];
      if (index >= m.shukla.first && index <= m.shukla.last) {
        return m.adhik ? null : { month: m.name, paksha: 'shukla', tithi: lunar.days[index].number };
      }
      if (m.krishna && index >= m.krishna.first && index <= m.krishna.last) {
        const next = lunar.months[i + 1];
        // An added month's dark half is the added month's too.
        if (!next || m.adhik) return null;
        const named = next;
        return named ? { month: named.name, paksha: 'krishna', tithi: lunar.days[index].number } : null;
      }
    }
    return null;
  }

  global.KelvoraPersonal = Object.freeze({
    TITHI_NAMES,
    LUNAR_MONTHS,
    PAKSHA_NAMES,
    tithiName,
    occurrences,
    monthDays,
    eventsOn,
    describeRepeat,
    lunarDayOf,
    dayNumber,
  });
})(typeof globalThis !== 'undefined' ? globalThis : this);
