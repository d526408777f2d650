// The person's own days, used as a person does: a day kept by lunar day added
// in the calendar's day details with real keys, seen on its days of the coming
// years after a restart (checked against the engine's tithis), its reminder
// received by a notification service on the test session bus at the minute
// chosen (the program's clock moved by libfaketime), once only across
// restarts, also when it fell due while the program was not running; the
// evening-before reminder of a public holiday switched on in the Reminders
// pane; the pane's word when no notification service answers; the export's
// occurrences read by khal.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

import { APP_ID, sleep, startApp, waitFor, x } from './harness.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const KATHMANDU = 'Asia/Kathmandu';
const kathmandu = (y, m, d, hh, mm, ss = 0) => Date.UTC(y, m - 1, d, hh, mm, ss) - (5 * 60 + 45) * 60000;
// A reminder comes within a minute or two of the program's clock; the waits
// leave a slow machine room and are not what is measured.
const REMINDER_WAIT = { timeout: 240000, interval: 250 };

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

function tempFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  cleanups.push(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// The notification service of the test desktop (notify_recorder.py).
async function startRecorder() {
  const child = spawn(PYTHON, [join(here, 'notify_recorder.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const recorder = { child, notifications: [], lines: [], waiting: [] };
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.notification) recorder.notifications.push(message.notification);
    recorder.lines.push(message);
  });
  recorder.stop = async () => {
    if (child.exitCode !== null) return;
    const exited = new Promise((done) => child.on('exit', done));
    child.stdin.end();
    await exited;
  };
  recorder.send = (request) => child.stdin.write(`${JSON.stringify(request)}\n`);
  // Answered after every message the service had received before it.
  recorder.list = async () => {
    const before = recorder.lines.length;
    recorder.send({ op: 'list' });
    const answer = await waitFor(() => recorder.lines.slice(before).find((m) => m.list), {
      what: 'the list',
    });
    return answer.list;
  };
  cleanups.push(recorder.stop);
  await waitFor(() => recorder.lines.some((m) => m.ready), { what: 'the notification service' });
  return recorder;
}

async function start(options) {
  const app = await startApp({ tz: KATHMANDU, ...options });
  cleanups.push(() => app.stop());
  return app;
}

// Real pointer: moves to the middle of the element in the window and clicks.
async function pointerClick(app, label, page, selector) {
  const box = await page.evaluate(`(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    element.scrollIntoView({ block: 'center' });
    const r = element.getBoundingClientRect();
    return { x: (r.left + r.width / 2) * devicePixelRatio, y: (r.top + r.height / 2) * devicePixelRatio };
  })()`);
  const info = await x('xwininfo', '-id', await app.windowId(label, { visibleOnly: true }));
  const corner = (axis) => Number(new RegExp(`Absolute upper-left ${axis}:\\s+(-?\\d+)`).exec(info)[1]);
  await x(
    'xdotool',
    'mousemove',
    '--sync',
    String(corner('X') + Math.round(box.x)),
    String(corner('Y') + Math.round(box.y)),
  );
  await sleep(80);
  await x('xdotool', 'click', '1');
}

async function keys(...names) {
  for (const name of names) {
    await x('xdotool', 'key', '--clearmodifiers', name);
    await sleep(60);
  }
}

const typeText = (text) => x('xdotool', 'type', '--delay', '40', text);

async function showWindow(app, label, command, args) {
  const shown = await app.invoke('main', command, args);
  assert.equal(shown.ok, true, shown.error);
  await waitFor(() => app.isViewable(label), { what: `the ${label} window` });
  const page = await app.page(label);
  await x('xdotool', 'windowactivate', '--sync', await app.windowId(label, { visibleOnly: true }));
  await waitFor(() => page.evaluate('document.hasFocus()'), { what: `the ${label} window to have focus` });
  return page;
}

// The page's clock minus this process's: libfaketime's offset.
async function clockOffset(page) {
  const before = Date.now();
  const theirs = await page.evaluate('Date.now()');
  return theirs - (before + Date.now()) / 2;
}

const pad = (n) => String(n).padStart(2, '0');
const wallMinute = (epochMs) => {
  // Kathmandu local time without Intl: UTC+5:45 all year.
  const d = new Date(epochMs + (5 * 60 + 45) * 60000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
};

// Every day of BS `from`..`to` (years) the calendar marks as the person's,
// month by month through the quick-jump selectors.
async function markedDays(page, from, to) {
  return page.evaluate(`(async () => {
    const out = [];
    for (let year = ${from}; year <= ${to}; year++) {
      for (let month = 0; month < 12; month++) {
        for (const [id, value] of [['select-year', year], ['select-month', month]]) {
          const select = document.getElementById(id);
          select.value = String(value);
          select.dispatchEvent(new Event('change'));
        }
        for (const cell of document.querySelectorAll('#calendar-grid .calendar-day')) {
          if (cell.querySelector('.personal-dot')) {
            out.push({ year, month, day: Number(cell.dataset.day), off: cell.classList.contains('personal-day-off') });
          }
        }
      }
    }
    return out;
  })()`);
}

test('a day kept by tithi: added with keys, on its days after a restart, reminded at its minute once', async () => {
  const recorder = await startRecorder();
  const config = tempFolder('kelvora-personal-');
  // BS 2083-08-29, 07:57 in Kathmandu.
  let app = await start({ configDir: config, clock: kathmandu(2026, 12, 15, 7, 57) });
  let page = await showWindow(app, 'calendar', 'show_calendar_window');
  await waitFor(
    () =>
      page.evaluate(
        `Boolean(document.getElementById('personal-add')) && !document.getElementById('personal-add').disabled`,
      ),
    {
      what: 'the add button',
    },
  );
  const today = await page.evaluate(
    `(() => { const t = TovrinDate.toBS(new Date()); return { year: t.year, month: t.month, day: t.day }; })()`,
  );
  assert.deepEqual(today, { year: 2083, month: 7, day: 29 });
  const sunriseTithi = await page.evaluate('TovrinDate.getDayInfo(2083, 7, 29).tithi');

  // The reminder two minutes on from the program's clock, typed as a person types it.
  const offset = await clockOffset(page);
  const due = Math.ceil((Date.now() + offset + 120000) / 60000) * 60000;
  const dueMinute = wallMinute(due);
  await pointerClick(app, 'calendar', page, '#personal-add');
  await waitFor(
    () => page.evaluate(`document.activeElement && document.activeElement.id === 'personal-title'`),
    {
      what: 'the title field to have focus',
    },
  );
  await typeText('Ama shraddha');
  await keys('Tab');
  await typeText('Pashupati');
  // Repeats: once, BS date, tithi, AD date; the field starts at the BS date.
  await keys('Tab', 'Down');
  // The deciding time: sunrise, then afternoon.
  await keys('Tab', 'Down');
  await keys('Tab', 'space', 'Tab', 'space');
  await keys('Tab', 'ctrl+a');
  await typeText('0');
  await keys('Tab', 'ctrl+a');
  await typeText(dueMinute.slice(11));
  await keys('Return');

  const file = join(config, APP_ID, 'personal-events.json');
  const stored = await waitFor(() => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null), {
    what: 'the personal days file',
  });
  assert.equal(stored.version, 1);
  assert.equal(stored.events.length, 1);
  const [event] = stored.events;
  assert.equal(event.title, 'Ama shraddha');
  assert.equal(event.note, 'Pashupati');
  assert.equal(event.dayOff, true);
  assert.deepEqual(event.remind, { daysBefore: [0], time: dueMinute.slice(11) });
  assert.equal(event.repeat.kind, 'tithi');
  assert.equal(event.repeat.at, 'aparahna');
  // The lunar day taken is the one the engine gives this day at sunrise.
  assert.equal(
    await page.evaluate(
      `KelvoraPersonal.tithiName(${JSON.stringify(event.repeat.paksha)}, ${event.repeat.tithi})`,
    ),
    sunriseTithi,
  );
  // Marked in the grid, the details and the ribbon, and on the widget's pill.
  await waitFor(
    () => page.evaluate(`Boolean(document.querySelector('.calendar-day[data-day="29"] .personal-dot'))`),
    { what: 'the mark' },
  );
  assert.equal(
    await page.evaluate(
      `document.querySelector('.calendar-day[data-day="29"]').classList.contains('personal-day-off')`,
    ),
    true,
  );
  assert.match(await page.evaluate(`document.getElementById('personal-list').textContent`), /Ama shraddha/);
  assert.match(
    await page.evaluate(`document.querySelector('.holiday-chip.is-personal').textContent`),
    /Ama shraddha/,
  );
  const widget = await app.page('main');
  await waitFor(
    async () =>
      /Ama shraddha/.test(await widget.evaluate(`document.getElementById('widget-tithi').textContent`)),
    {
      what: 'the widget pill',
    },
  );

  // The reminder, at its minute by the program's clock.
  const shown = await waitFor(() => recorder.notifications[0], { ...REMINDER_WAIT, what: 'the reminder' });
  assert.equal(wallMinute(shown.received * 1000 + offset), dueMinute);
  assert.equal(shown.summary, 'Ama shraddha');
  assert.match(shown.body, /२९ मंसिर २०८३/);
  assert.match(shown.body, /Dec 15, 2026/);
  assert.equal(shown.app_icon, APP_ID);
  assert.ok(shown.actions.includes('default'));

  // Clicking it opens the calendar on its day, from another month.
  await page.evaluate(`document.getElementById('next-month').click()`);
  await app.invoke('calendar', 'show_settings_window', { page: 'system' });
  recorder.send({ op: 'click', id: shown.id });
  await waitFor(
    async () => {
      const v =
        await page.evaluate(`({ year: +document.getElementById('select-year').value, month: +document.getElementById('select-month').value,
        selected: [...document.querySelectorAll('.calendar-day.selected')].map((c) => +c.dataset.day) })`);
      return v.year === 2083 && v.month === 7 && v.selected[0] === 29;
    },
    { what: 'the calendar on the reminded day' },
  );
  assert.equal(await app.isViewable('calendar'), true);

  // Restart later that day: nothing shown twice. The widget hands over its
  // schedule at start; handing it over again answers after any notification.
  await app.stop();
  app = await start({ configDir: config, clock: kathmandu(2026, 12, 15, 8, 40) });
  const widgetAgain = await app.page('main');
  await waitFor(
    async () =>
      /Ama shraddha/.test(await widgetAgain.evaluate(`document.getElementById('widget-tithi').textContent`)),
    {
      what: 'the widget to read the days again',
    },
  );
  const handed = await widgetAgain.evaluate(`(() => {
    const t = TovrinDate.toBS(new Date());
    const events = ${JSON.stringify(stored.events)};
    return kelvora.invoke('set_reminder_schedule', { schedule: KelvoraUpcoming.reminders(TovrinDate, events, t, null) }).then(() => true, String);
  })()`);
  assert.equal(handed, true);
  assert.equal((await recorder.list()).length, 1);

  // On its days in the coming years, as the engine's tithis say.
  page = await app.page('calendar');
  await waitFor(() => page.evaluate(`KelvoraPersonalEditor.events().length === 1`), {
    what: 'the calendar to read the days',
  });
  const marked = await markedDays(page, 2080, 2084);
  assert.ok(marked.length >= 4 && marked.length <= 6, JSON.stringify(marked));
  assert.ok(marked.some((d) => d.year === 2083 && d.month === 7 && d.day === 29));
  // Kept by the afternoon: the day whose aparahna the tithi holds, or, touching none,
  // the day whose aparahna ends in the tithi before it (the full rule is in the engine
  // tests; this checks the program shows what the engine's afternoons give).
  const checks = await page.evaluate(`(() => {
    const marked = ${JSON.stringify(marked)};
    const name = ${JSON.stringify(sunriseTithi)};
    const paksha = ${JSON.stringify(event.repeat.paksha)};
    const names = [...KelvoraPersonal.TITHI_NAMES, 'औंसी'];
    const after = (n) => n === 'पूर्णिमा' || n === 'औंसी' ? 'प्रतिपदा'
      : n === 'चतुर्दशी' ? (paksha === 'krishna' ? 'औंसी' : 'पूर्णिमा') : names[names.indexOf(n) + 1];
    return marked.map((d) => {
      const ad = TovrinDate.toGregorian(d.year, d.month, d.day);
      const sunrise = TovrinDate.getDayInfo(d.year, d.month, d.day).tithi;
      const part = TovrinDate.almanacAparahna(d.year, d.month, d.day);
      const afternoon = [part > 0 ? sunrise : after(sunrise), part < 1 ? after(sunrise) : sunrise];
      return { ...d, time: ad.getTime(), afternoon, before: after(afternoon[1]) === name, name };
    });
  })()`);
  for (const d of checks) {
    assert.ok(d.off, `${d.year}-${d.month + 1}-${d.day} is a day off`);
    assert.ok(
      d.afternoon.includes(d.name) || d.before,
      `${d.year}-${d.month + 1}-${d.day}: the afternoon holds ${d.afternoon}, not ${d.name}`,
    );
  }
  for (let i = 1; i < checks.length; i++) {
    const gap = (checks[i].time - checks[i - 1].time) / 86400000;
    assert.ok(gap >= 340 && gap <= 390, `${gap} days between two of its days`);
  }

  // A reminder that falls due while the program is not running: shown once
  // at the next start that day.
  const saved = await app.invoke('calendar', 'save_personal_events', {
    events: [
      ...stored.events,
      {
        id: 'missed',
        title: 'Call home',
        note: '',
        repeat: { kind: 'once', year: 2083, month: 8, day: 29 },
        dayOff: false,
        remind: { daysBefore: [0], time: '09:30' },
      },
    ],
  });
  assert.equal(saved.ok, true, saved.error);
  await app.stop();
  app = await start({ configDir: config, clock: kathmandu(2026, 12, 15, 10, 0) });
  const missed = await waitFor(() => recorder.notifications.find((n) => n.summary === 'Call home'), {
    ...REMINDER_WAIT,
    what: 'the missed reminder',
  });
  assert.match(missed.body, /Dec 15, 2026/);
  await app.stop();
  app = await start({ configDir: config, clock: kathmandu(2026, 12, 15, 10, 5) });
  const handedAgain = await (
    await app.page('main')
  ).evaluate(`(() => {
    const t = TovrinDate.toBS(new Date());
    return kelvora.invoke('get_personal_events')
      .then((a) => kelvora.invoke('set_reminder_schedule', { schedule: KelvoraUpcoming.reminders(TovrinDate, a.events, t, null) }))
      .then(() => true, String);
  })()`);
  assert.equal(handedAgain, true);
  assert.deepEqual(
    (await recorder.list()).map((n) => n.summary),
    ['Ama shraddha', 'Call home'],
  );

  // The export holds every occurrence of the year, and khal imports it.
  const work = tempFolder('kelvora-personal-khal-');
  const calendarPage = await app.page('calendar');
  await waitFor(() => calendarPage.evaluate(`KelvoraPersonalEditor.events().length === 2`), {
    what: 'the days',
  });
  const exported = await calendarPage.evaluate(
    `CalendarTools.buildHolidayCalendar(TovrinDate, 2083, new Date(), KelvoraPersonalEditor.events()).text`,
  );
  const target = join(work, 'kelvora-2083.ics');
  writeFileSync(target, exported);
  const expected = checks.filter((d) => d.year === 2083).map((d) => new Date(d.time));
  const vdir = join(work, 'khal-calendar');
  const khalConfig = join(work, 'khal.conf');
  writeFileSync(
    khalConfig,
    `[calendars]\n[[nepal]]\npath = ${vdir}\ntype = calendar\n[locale]\n` +
      'timeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n' +
      'datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n' +
      `[sqlite]\npath = ${join(work, 'khal.db')}\n`,
  );
  await run('mkdir', ['-p', vdir]);
  const env = { ...process.env, HOME: work };
  for (let round = 0; round < 2; round++) {
    const result = await run('khal', ['-c', khalConfig, 'import', '--batch', '-a', 'nepal', target], { env });
    assert.equal(result.stderr.includes('rror'), false, result.stderr);
  }
  const uids = readdirSync(vdir).filter((name) => name.endsWith('.ics'));
  assert.equal(uids.length, (exported.match(/BEGIN:VEVENT/g) || []).length, 'a second import adds nothing');
  for (const date of expected) {
    const day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
    const next = new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1);
    const listed = await run(
      'khal',
      [
        '-c',
        khalConfig,
        'list',
        '--format',
        '{title}|{categories}',
        day,
        `${next.getFullYear()}-${pad(next.getMonth() + 1)}-${pad(next.getDate())}`,
      ],
      { env },
    );
    assert.match(listed.stdout, /Ama shraddha\|Personal/, `${day}: ${listed.stdout}`);
  }
  const once = await run(
    'khal',
    ['-c', khalConfig, 'list', '--format', '{title}', '2026-12-15', '2026-12-16'],
    { env },
  );
  assert.match(once.stdout, /Call home/);
  await recorder.stop();
});

// The Reminders pane's word that no notification service answers, once shown.
function paneWarning(settings) {
  return waitFor(
    () =>
      settings.evaluate(
        `(() => { const s = document.getElementById('reminders-status'); return s.hidden ? null : s.textContent; })()`,
      ),
    { what: 'the word that no service answers' },
  );
}

test('a notification service that hangs holds up neither the windows nor the pane, which says no service answers', async () => {
  const recorder = await startRecorder();
  recorder.send({ op: 'hang' });
  await waitFor(() => recorder.lines.some((m) => m.hanging), { what: 'the service to hang' });
  const app = await start({ configDir: tempFolder('kelvora-hung-') });
  const settings = await showWindow(app, 'settings', 'show_settings_window', { page: 'reminders' });
  // Asked after the pane's question, a plain call is answered first: the host
  // waits for the service without stopping its event loop.
  const order = await settings.evaluate(`(async () => {
    const order = [];
    await Promise.all([
      kelvora.invoke('get_reminder_status').then((answer) => order.push('status ' + answer.notifications)),
      kelvora.invoke('get_app_settings').then(() => order.push('settings')),
    ]);
    return order.join(', ');
  })()`);
  assert.equal(order, 'settings, status unavailable');
  assert.ok(
    recorder.lines.some((m) => m.held),
    'the service was asked and held the call',
  );
  const warned = await paneWarning(settings);
  assert.match(warned, /No notification service answers/);
  await app.stop();
  await recorder.stop();
});

test('the evening before a public holiday, switched on in the Reminders pane; without a service the pane says so', async () => {
  const config = tempFolder('kelvora-eve-');
  // BS 2083-09-09, the eve of Christmas (a public holiday), 17:57 in Kathmandu.
  let app = await start({ configDir: config, clock: kathmandu(2026, 12, 24, 17, 57) });

  // No notification service on the bus yet: the pane says so.
  let settings = await showWindow(app, 'settings', 'show_settings_window', { page: 'reminders' });
  await waitFor(() => settings.evaluate(`!document.getElementById('pane-reminders').hidden`), {
    what: 'the Reminders pane',
  });
  const warned = await paneWarning(settings);
  assert.match(warned, /No notification service answers/);

  const recorder = await startRecorder();
  await app.stop();
  app = await start({ configDir: config, clock: kathmandu(2026, 12, 24, 17, 57) });
  settings = await showWindow(app, 'settings', 'show_settings_window', { page: 'reminders' });
  await waitFor(() => settings.evaluate(`!document.getElementById('pane-reminders').hidden`), {
    what: 'the Reminders pane',
  });
  const offset = await clockOffset(settings);
  const due = Math.ceil((Date.now() + offset + 120000) / 60000) * 60000;
  const dueMinute = wallMinute(due);
  await pointerClick(app, 'settings', settings, '#setting-remind-holiday-eve + .switch-track');
  await pointerClick(app, 'settings', settings, '#setting-holiday-eve-time');
  await keys('ctrl+a');
  await typeText(dueMinute.slice(11));
  await keys('Tab');
  const file = join(config, APP_ID, 'app-settings.json');
  const record = await waitFor(
    () => {
      const text = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
      return text && text.remindHolidayEve === true && text.holidayEveTime === dueMinute.slice(11)
        ? text
        : null;
    },
    { what: 'the switch and time on file' },
  );
  assert.equal(record.version, 3);
  assert.equal(await settings.evaluate(`document.getElementById('reminders-status').hidden`), true);

  const shown = await waitFor(() => recorder.notifications[0], {
    ...REMINDER_WAIT,
    what: 'the holiday-eve reminder',
  });
  assert.equal(wallMinute(shown.received * 1000 + offset), dueMinute);
  assert.match(shown.summary, /क्रिसमस/);
  assert.match(shown.body, /१० पुष २०८३/);
  assert.match(shown.body, /Dec 25, 2026/);
  await recorder.stop();
});

test('what is coming lists the next named days; choosing one shows it; the widget names the next holiday', async () => {
  const app = await start({ clock: kathmandu(2026, 12, 15, 9, 0) });
  const page = await showWindow(app, 'calendar', 'show_calendar_window');
  // What is coming shares the ribbon's room with this month's days, behind a tab.
  await pointerClick(app, 'calendar', page, '#highlights-tab-upcoming');
  await waitFor(
    () =>
      page.evaluate(`document.getElementById('highlights-tab-upcoming').getAttribute('aria-selected') === 'true' &&
        !document.getElementById('upcoming-list').hidden && document.getElementById('monthly-holiday-chips').hidden`),
    { what: 'the coming days shown in place of the month' },
  );
  const items = await waitFor(
    async () => {
      const list =
        await page.evaluate(`[...document.querySelectorAll('#upcoming-list .upcoming-item')].map((b) => ({
        text: b.textContent, year: +b.dataset.year, month: +b.dataset.month, day: +b.dataset.day }))`);
      return list.length >= 10 ? list : null;
    },
    { what: 'at least ten coming days' },
  );
  // Christmas, ten days on, with its count; in date order.
  const christmas = items.find((item) => item.text.includes('क्रिसमस'));
  assert.ok(christmas, JSON.stringify(items));
  assert.match(christmas.text, /१० दिन बाँकी — in 10 days/);
  const times = await page.evaluate(
    `${JSON.stringify(items)}.map((i) => TovrinDate.toGregorian(i.year, i.month, i.day).getTime())`,
  );
  assert.deepEqual(
    times,
    [...times].sort((a, b) => a - b),
  );
  await pointerClick(
    app,
    'calendar',
    page,
    `#upcoming-list li:nth-child(${items.indexOf(christmas) + 1}) .upcoming-item`,
  );
  await waitFor(
    () =>
      page.evaluate(
        `+document.getElementById('select-month').value === 8 && document.querySelector('.calendar-day.selected').dataset.day === '10'`,
      ),
    { what: 'the chosen day' },
  );
  const widget = await app.page('main');
  const tooltip = await waitFor(
    () =>
      widget
        .evaluate(`document.getElementById('open-calendar').title`)
        .then((t) => (/Next public holiday/.test(t) ? t : null)),
    {
      what: 'the tooltip',
    },
  );
  assert.match(tooltip, /क्रिसमस/);
  assert.match(tooltip, /in 10 days/);
});
