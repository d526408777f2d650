// The calendar window's tools, used as a person would: the go-to-date panel
// with real keys, the copy button with a real click and the X clipboard, and
// the holiday export through the real save dialog, read back by a real
// iCalendar parser and imported twice into a real calendar client (khal).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { sleep, startApp, waitFor, x } from './harness.mjs';

const run = promisify(execFile);
const DIALOG_TITLE = 'Export holidays and festivals';

let app;
let page;
let work;

// Real pointer: moves to the middle of the element and clicks. The page's
// origin is where the window manager put the client window, below its frame.
async function pointerClick(selector) {
  const box = await page.evaluate(`(() => {
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: (r.left + r.width / 2) * devicePixelRatio, y: (r.top + r.height / 2) * devicePixelRatio };
  })()`);
  // xwininfo's absolute corner is exact under a reparenting window manager.
  const info = await x('xwininfo', '-id', await app.windowId('calendar', { visibleOnly: true }));
  const corner = (axis) => Number(new RegExp(`Absolute upper-left ${axis}:\\s+(-?\\d+)`).exec(info)[1]);
  const point = { x: corner('X') + Math.round(box.x), y: corner('Y') + Math.round(box.y) };
  await x('xdotool', 'mousemove', '--sync', String(point.x), String(point.y));
  await sleep(80);
  await x('xdotool', 'click', '1');
}

async function keys(...names) {
  for (const name of names) {
    await x('xdotool', 'key', '--clearmodifiers', name);
    await sleep(40);
  }
}

async function typeText(text) {
  await x('xdotool', 'type', '--delay', '40', text);
}

function view() {
  return page.evaluate(`(() => {
    const $ = (id) => document.getElementById(id);
    return {
      year: Number($('select-year').value),
      month: Number($('select-month').value),
      selected: [...document.querySelectorAll('.calendar-day.selected')].map((c) => Number(c.dataset.day)),
      bs: $('inspector-bs-date').textContent,
      ad: $('inspector-ad-date').textContent,
      panelOpen: !$('go-to-date-panel').hidden,
      message: $('go-to-date-message').textContent,
      toast: $('calendar-toast').classList.contains('visible') ? $('calendar-toast').textContent : null,
      toastError: $('calendar-toast').classList.contains('is-error'),
    };
  })()`);
}

async function focusCalendar() {
  const id = await app.windowId('calendar', { visibleOnly: true });
  await x('xdotool', 'windowactivate', '--sync', id);
  await waitFor(() => page.evaluate('document.hasFocus()'), { what: 'the calendar to have focus' });
}

async function openGoTo() {
  await page.evaluate('document.activeElement && document.activeElement.blur()');
  await keys('g');
  await waitFor(async () => (await view()).panelOpen, { what: 'the go-to panel' });
  await waitFor(() => page.evaluate(`document.activeElement.id === 'go-to-date-input'`), {
    what: 'the field focus',
  });
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'kelvora-tools-'));
  app = await startApp({ tz: 'Asia/Kathmandu', env: { HOME: work } });
  page = await app.page('calendar');
  await waitFor(() => page.evaluate(`document.querySelectorAll('#calendar-grid .calendar-day').length > 0`), {
    what: 'the first month',
  });
  const shown = await app.invoke('calendar', 'show_calendar_window');
  assert.equal(shown.ok, true, shown.error);
  await waitFor(() => app.isViewable('calendar'), { what: 'the calendar window' });
  await focusCalendar();
});

after(async () => {
  await app?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('G opens the go-to panel; BS and AD dates show their month with the day selected', async () => {
  const cases = [
    // how the choice is made, what is typed, the BS month and day shown
    { system: 'bs', typed: '2081-06-26', year: 2081, month: 5, day: 26, ad: 'Saturday, Oct 12, 2024' },
    { system: 'ad', typed: '2026-12-15', year: 2083, month: 7, day: 29, ad: 'Tuesday, Dec 15, 2026' },
    { system: 'ad', typed: 'Apr 14, 2000', year: 2057, month: 0, day: 2, ad: 'Friday, Apr 14, 2000' },
  ];
  for (const c of cases) {
    await openGoTo();
    await pointerClick(`.go-to-system:nth-child(${c.system === 'bs' ? 1 : 2}) span`);
    await page.evaluate(`document.getElementById('go-to-date-input').focus()`);
    await keys('ctrl+a');
    await typeText(c.typed);
    // Letters and arrows typed into the field stay there: no month step, no today.
    await keys('Left', 'Right');
    await keys('Return');
    await waitFor(async () => !(await view()).panelOpen, { what: `${c.typed} to be taken` });
    const v = await view();
    assert.deepEqual([v.year, v.month, v.selected], [c.year, c.month, [c.day]], c.typed);
    assert.equal(v.ad, c.ad);
    assert.ok(v.bs.includes(await page.evaluate(`TovrinDate.nepaliDigits(${c.day})`)), v.bs);
  }
  // Devanagari digits, put in as an input method would.
  await openGoTo();
  await pointerClick('.go-to-system:nth-child(1) span');
  await page.evaluate(`document.getElementById('go-to-date-input').focus()`);
  await keys('ctrl+a', 'BackSpace');
  await page.send('Input.insertText', { text: '२०७०-०१-०१' });
  await keys('Return');
  await waitFor(async () => !(await view()).panelOpen, { what: 'the Devanagari date to be taken' });
  const v = await view();
  assert.deepEqual([v.year, v.month, v.selected], [2070, 0, [1]]);
});

test('input that is not a date, or out of range, gets an inline message and changes nothing', async () => {
  const before = await view();
  const height = () => page.evaluate('document.body.scrollHeight');
  const closedHeight = await height();
  await openGoTo();
  assert.equal(await height(), closedHeight, 'the panel floats; the page does not grow');
  await pointerClick('.go-to-system:nth-child(1) span');
  for (const [typed, start] of [
    ['tomorrow', 'मिति बुझिएन। Not a date'],
    ['2095-01-01', 'वि.सं. २०००–२०९० भित्रको मिति मात्र। Only dates within BS 2000–2090.'],
    ['2083-13-40', 'मिति बुझिएन।'],
  ]) {
    await page.evaluate(`document.getElementById('go-to-date-input').focus()`);
    await keys('ctrl+a');
    await typeText(typed);
    await keys('Return');
    await waitFor(async () => (await view()).message.startsWith(start), { what: `the message for ${typed}` });
    const v = await view();
    assert.deepEqual(
      [v.year, v.month, v.selected, v.panelOpen],
      [before.year, before.month, before.selected, true],
    );
  }
  // Escape closes the panel, not the window.
  await keys('Escape');
  await waitFor(async () => !(await view()).panelOpen, { what: 'the panel to close' });
  assert.equal(await app.isViewable('calendar'), true);
});

test("the copy button puts the selected day on the clipboard in the program's own forms", async () => {
  await focusCalendar();
  await openGoTo();
  await pointerClick('.go-to-system:nth-child(2) span');
  await page.evaluate(`document.getElementById('go-to-date-input').focus()`);
  await keys('ctrl+a');
  await typeText('2026-12-15');
  await keys('Return');
  await waitFor(async () => !(await view()).panelOpen, { what: 'the date to be taken' });
  await pointerClick('#copy-day-btn');
  const expected = 'मंगलबार, २९ मंसिर २०८३ (Dec 15, 2026)';
  await waitFor(
    async () => {
      try {
        return (await x('xclip', '-o', '-selection', 'clipboard')) === expected;
      } catch {
        return false;
      }
    },
    { what: 'the clipboard to hold the date' },
  );
  await waitFor(async () => (await view()).toast?.endsWith(expected), { what: 'the copied toast' });
});

async function dialogId() {
  return waitFor(
    async () => {
      try {
        return (await x('xdotool', 'search', '--onlyvisible', '--name', `^${DIALOG_TITLE}$`))
          .trim()
          .split('\n')[0];
      } catch {
        return '';
      }
    },
    { what: 'the save dialog', timeout: 20000 },
  );
}

async function exportThrough(path) {
  await focusCalendar();
  await pointerClick('#export-holidays-btn');
  const id = await dialogId();
  await x('xdotool', 'windowactivate', '--sync', id);
  await sleep(300);
  if (path === null) {
    await keys('Escape');
  } else {
    // The file name field has the focus and holds the suggested name.
    await keys('ctrl+a');
    await typeText(path);
  }
  const open = async () => {
    try {
      await x('xdotool', 'search', '--onlyvisible', '--name', `^${DIALOG_TITLE}$`);
      return true;
    } catch {
      return false;
    }
  };
  // The name field's completion list, when it is open, takes the first
  // Return; a person presses it again.
  for (let tries = 0; path !== null && tries < 4 && (await open()); tries++) {
    await keys('Return');
    await waitFor(async () => !(await open()), { what: 'the dialog to close', timeout: 3000 }).catch(
      () => {},
    );
  }
  await waitFor(async () => !(await open()), { what: 'the dialog to close' });
}

test('export: the save dialog decides the path; cancel writes nothing; a parser and a client read the file', async () => {
  // The displayed year is BS 2083.
  const target = join(work, 'nepal-2083.ics');
  await exportThrough(null);
  await sleep(500);
  assert.deepEqual(
    readdirSync(work).filter((name) => name.endsWith('.ics')),
    [],
  );
  assert.equal((await view()).toastError, false);

  await exportThrough(target);
  await waitFor(() => existsSync(target), { what: 'the exported file' });
  await waitFor(async () => (await view()).toast?.startsWith('फाइल सुरक्षित भयो। Saved'), {
    what: 'the saved toast',
  });

  // What a real parser reads, against what the engine says about each day.
  const { stdout } = await run('/usr/bin/python3', [
    '-c',
    `
import json, sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
out = []
for e in cal.walk('VEVENT'):
    rule = e.get('RRULE')
    out.append({'uid': str(e['UID']), 'date': e.decoded('DTSTART').isoformat(),
                'end': e.decoded('DTEND').isoformat(), 'name': str(e['SUMMARY']),
                'category': [str(c) for c in e['CATEGORIES'].cats],
                'weekly': rule['COUNT'][0] if rule and rule['FREQ'] == ['WEEKLY'] else None})
print(json.dumps(out, ensure_ascii=False))
`,
    target,
  ]);
  const parsed = JSON.parse(stdout);
  const expected = await page.evaluate(`(() => {
    const out = [];
    const pad = (n) => String(n).padStart(2, '0');
    for (let m = 0; m < 12; m++) {
      for (let d = 1; d <= TovrinDate.monthLength(2083, m); d++) {
        const ad = TovrinDate.toGregorian(2083, m, d);
        const info = TovrinDate.getDayInfo(2083, m, d);
        const date = ad.getFullYear() + '-' + pad(ad.getMonth() + 1) + '-' + pad(ad.getDate());
        const seen = new Set();
        for (const [names, category] of [[info.holidays, 'Public holiday'], [info.events, 'Festival']]) {
          for (const name of names) if (!seen.has(name)) { seen.add(name); out.push({ date, name, category: [category] }); }
        }
      }
    }
    return out;
  })()`);
  assert.ok(expected.length > 20);
  // A weekly event stands for each of its days; the Sundays off of 2083 are one.
  const byDay = (a, b) => a.date.localeCompare(b.date) || a.name.localeCompare(b.name);
  const occurrences = parsed.flatMap(({ date, name, category, weekly }) =>
    Array.from({ length: weekly ?? 1 }, (_, week) => {
      const day = new Date(`${date}T00:00:00Z`);
      day.setUTCDate(day.getUTCDate() + 7 * week);
      return { date: day.toISOString().slice(0, 10), name, category };
    }),
  );
  assert.deepEqual(occurrences.sort(byDay), [...expected].sort(byDay));
  assert.deepEqual(
    parsed.filter((e) => e.weekly).map(({ name, weekly }) => ({ name, weekly })),
    [{ name: 'सार्वजनिक बिदा', weekly: expected.filter((e) => e.name === 'सार्वजनिक बिदा').length }],
  );
  for (const event of parsed) {
    const next = new Date(`${event.date}T00:00:00Z`);
    next.setUTCDate(next.getUTCDate() + 1);
    assert.equal(event.end, next.toISOString().slice(0, 10));
  }

  // A real client imports it, and a second import adds nothing.
  const vdir = join(work, 'khal-calendar');
  const config = join(work, 'khal.conf');
  writeFileSync(
    config,
    `[calendars]\n[[nepal]]\npath = ${vdir}\ntype = calendar\n[locale]\n` +
      'timeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n' +
      'datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n' +
      `[sqlite]\npath = ${join(work, 'khal.db')}\n`,
  );
  await run('mkdir', ['-p', vdir]);
  for (let round = 0; round < 2; round++) {
    const result = await run('khal', ['-c', config, 'import', '--batch', '-a', 'nepal', target], {
      env: { ...process.env, HOME: work },
    });
    assert.equal(result.stderr.includes('rror'), false, result.stderr);
    assert.equal(
      readdirSync(vdir).filter((name) => name.endsWith('.ics')).length,
      parsed.length,
      `after import ${round + 1}`,
    );
  }
  const listed = await run(
    'khal',
    ['-c', config, 'list', '--format', '{title}', '2026-10-18', '2026-10-19'],
    { env: { ...process.env, HOME: work } },
  );
  const dayNames = expected.filter((e) => e.date === '2026-10-18').map((e) => e.name);
  for (const name of dayNames) assert.ok(listed.stdout.includes(name), `${name} in ${listed.stdout}`);
});
