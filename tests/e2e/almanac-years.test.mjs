// What each page of the real program decodes of the almanac: the widget only today's
// year, the calendar the years it has shown, each once; and the day's headline the
// widget shows comes from the engine's choice.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, waitFor } from './harness.mjs';

// Kathmandu is UTC+5:45 all year.
const KATHMANDU = 'Asia/Kathmandu';
const kathmandu = (y, m, d, hh, mm) => Date.UTC(y, m - 1, d, hh, mm) - (5 * 60 + 45) * 60000;

let app;
before(async () => {
  // AD 2026-10-21 is BS 2083-07-04, Vijaya Dashami: a public holiday with its name.
  app = await startApp({ tz: KATHMANDU, clock: kathmandu(2026, 10, 21, 10, 0) });
});
after(() => app?.stop());

const decoded = (page) => page.evaluate('TovrinDate.almanacYearsDecoded');

test("the widget decodes today's year and nothing else", async () => {
  const main = await app.page('main');
  await waitFor(() => main.evaluate(`!document.getElementById('widget-tithi').hidden`), {
    what: "the widget's day pill",
  });
  assert.deepEqual(await decoded(main), [2083]);
  const pill = await main.evaluate(`(() => {
    const pill = document.getElementById('widget-tithi');
    return { text: pill.textContent, className: pill.className };
  })()`);
  // The pill shows the headline's name in the page's one spelling of it.
  const headline = await main.evaluate(`(() => {
    const headline = TovrinDate.headlineOf(TovrinDate.getDayInfo(2083, 6, 4, new Date().getDay()));
    return { kind: headline.kind, name: KelvoraPage.calendarName(headline.name) };
  })()`);
  assert.equal(headline.kind, 'holiday');
  assert.deepEqual(pill, { text: headline.name, className: 'widget-tithi-pill is-holiday' });
  assert.match(pill.text, /^विजया दशमी/);
});

test('the calendar decodes the years it shows, each once', async () => {
  const page = await app.page('calendar');
  await waitFor(() => page.evaluate(`document.querySelectorAll('#calendar-grid .calendar-day').length > 0`), {
    what: 'the first month',
  });
  assert.deepEqual(await decoded(page), [2083]);
  const show = (year, month) =>
    page.evaluate(`(() => {
      for (const [id, value] of [['select-year', ${year}], ['select-month', ${month}]]) {
        const select = document.getElementById(id);
        select.value = String(value);
        select.dispatchEvent(new Event('change'));
      }
      return document.getElementById('month-title').textContent;
    })()`);
  assert.equal(await show(2050, 6), 'कार्तिक २०५०');
  assert.deepEqual(await decoded(page), [2050, 2083]);
  // A festival of a year before the sourced holidays: a festival dot, not a holiday's.
  const dashami = await page.evaluate(
    `document.querySelector('.calendar-day[data-day="8"] .event-dot')?.className ?? null`,
  );
  assert.equal(dashami, 'event-dot festival-dot');
  for (let month = 0; month < 12; month++) await show(2050, month);
  await show(2000, 0);
  await show(2083, 6);
  assert.deepEqual(await decoded(page), [2000, 2050, 2083]);
  // The widget decoded nothing more meanwhile.
  assert.deepEqual(await decoded(await app.page('main')), [2083]);
});
