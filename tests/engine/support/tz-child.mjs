// Runs inside a child node process whose TZ the parent chose, because a process reads
// its time zone once. Prints one JSON report on stdout; the parent judges it.
//
//   node tz-child.mjs sweep <engine.js>
//   node tz-child.mjs probe <engine.js> <ISO instant>

import { loadEngine } from './engine.mjs';

const DAY = 86400000;
const [mode, enginePath, instant] = process.argv.slice(2);
const T = loadEngine(enginePath);

const logged = [];
console.error = (...args) => {
  logged.push(args.map(String).join(' '));
};

const ENGLISH_DATE = new Intl.DateTimeFormat('en-US', {
  weekday: 'long',
  month: 'short',
  day: 'numeric',
  year: 'numeric',
});
const pad = (n, w = 2) => String(n).padStart(w, '0');
const isoUtc = (serial) => new Date(serial).toISOString().slice(0, 10);
const localText = (d) =>
  `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
const localSerial = (d) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());

// Whether any instant has the AD date of `serial` as its local date. Local offsets lie
// between -12 and +14 hours, so the local day starts within [serial - 14h, serial + 12h].
function localDateExists(serial) {
  for (let t = serial - 15 * 3600000; t <= serial + 13 * 3600000; t += 15 * 60000) {
    if (localSerial(new Date(t)) === serial) return true;
  }
  return false;
}

function sweep() {
  const failures = [];
  const skipped = [];
  const lateStarts = [];
  let failureCount = 0;
  const fail = (text) => {
    if (failures.length < 20) failures.push(text);
    failureCount++;
  };
  let count = 0;
  // The AD date and weekday of each BS day are counted here, independently of the
  // engine: BS 2000-01-01 is Wednesday, AD 1943-04-14, and every BS day is one AD day.
  let serial = Date.UTC(1943, 3, 14);
  let weekday = 3;
  let previous = null;
  for (let y = T.MIN_YEAR; y <= T.MAX_YEAR; y++) {
    for (let m = 0; m < 12; m++) {
      if (T.monthStart(y, m) !== serial)
        fail(`monthStart(${y}, ${m}) is ${isoUtc(T.monthStart(y, m))}, want ${isoUtc(serial)}`);
      const length = T.monthLength(y, m);
      for (let d = 1; d <= length; d++) {
        const label = `BS ${y}/${m}/${d} (AD ${isoUtc(serial)})`;
        const g = T.toGregorian(y, m, d);
        if (localSerial(g) !== serial) {
          if (localDateExists(serial)) {
            fail(`${label}: toGregorian gives local ${localText(g)}`);
          } else {
            // The time zone skipped this date: no date value can show it, so the engine
            // answers with the start of the next local day.
            skipped.push(isoUtc(serial));
            if (localSerial(g) !== serial + DAY || g.getHours() !== 0) {
              fail(`${label}: skipped date gives local ${localText(g)}`);
            }
          }
        } else {
          // Local midnight, or where the zone's clock jumped over midnight (Nepal went
          // from +05:30 to +05:45 at 00:00 on 1986-01-01) the first moment of the day.
          if (localSerial(new Date(g.getTime() - 1)) >= serial) {
            fail(`${label}: toGregorian is not the start of the local day: ${localText(g)}`);
          }
          if (g.getHours() !== 0 || g.getMinutes() !== 0) lateStarts.push(isoUtc(serial));
          if (g.getDay() !== weekday) fail(`${label}: local weekday ${g.getDay()}, want ${weekday}`);
          if (previous !== null && localSerial(g) - localSerial(previous.date) !== serial - previous.serial) {
            fail(`${label}: follows local ${localText(previous.date)}`);
          }
          const endOfDay = new Date(g.getFullYear(), g.getMonth(), g.getDate(), 23, 59, 59, 999);
          for (const probe of [g, endOfDay]) {
            const bs = T.toBS(probe);
            const want = { year: y, month: m, day: d, weekday };
            if (JSON.stringify(bs) !== JSON.stringify(want)) {
              fail(`${label}: toBS(local ${localText(probe)}) = ${JSON.stringify(bs)}`);
            }
            // The engine writes the English date itself; ICU's "en-US" text is the reference.
            if (T.englishDate(probe) !== ENGLISH_DATE.format(probe)) {
              fail(`${label}: englishDate(local ${localText(probe)}) = ${T.englishDate(probe)}`);
            }
          }
          previous = { date: g, serial };
        }
        if (T.localDate(serial).getTime() !== g.getTime())
          fail(`${label}: localDate differs from toGregorian`);
        serial += DAY;
        weekday = (weekday + 1) % 7;
        count++;
      }
    }
  }
  return {
    count,
    last: isoUtc(serial - DAY),
    skipped,
    lateStarts,
    failureCount,
    failures,
  };
}

function probe() {
  const date = new Date(instant);
  return { local: localText(date), bs: T.toBS(date) };
}

const report = mode === 'sweep' ? sweep() : probe();
report.zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
report.offsets = [Date.UTC(2026, 0, 15, 12), Date.UTC(2026, 6, 15, 12)].map((t) =>
  new Date(t).getTimezoneOffset(),
);
report.logged = logged;
process.stdout.write(JSON.stringify(report));
