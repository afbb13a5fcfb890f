// Rules of the planning that need no browser: ISO weeks, month grids, spans over midnight and over the
// changes of summer time, lanes, the 62-day limit, repetitions, the copy of a week, conflicts, and the
// calendar file (folding on bytes without cutting a character).
import { test, expect } from '@playwright/test';
import { event_of, type PlanningEvent, type PlanningItem } from '../../../web/src/api/planning';
import {
  DAY, MAX_EVENT_MS, clip, date_minutes, date_text, days_of, iso_week, lanes, monday_of, month_grid, snap, span_of,
  time_minutes, time_text, weekday, within_limit,
} from '../../../web/src/planning/dates';
import {
  KINDS, check_event, conflicts_of, errors_summary, habilitations_of, hours_text, kind_of, occurrences, planned_hours, shift_days, upcoming,
  week_copies, when_text, monday_of_text, today_count,
} from '../../../web/src/planning/rules';
import { calendar, escape_text, fold } from '../../../web/src/planning/ics';

const d = (text: string) => date_minutes(text)!;
const t = (text: string) => time_minutes(text)!;

function ev(over: Partial<PlanningEvent>): PlanningEvent {
  return event_of({ title: 'Essai', start: '2026-03-30T08:00', end: '2026-03-30T12:00', assignees: [{ account: 'a1', name: 'Léa Petit' }], ...over });
}
const item = (id: string, over: Partial<PlanningEvent>, revision = 1): PlanningItem => ({ id, revision, changed: false, event: ev(over) });

test('ISO weeks, week 53 included, and Mondays', () => {
  const cases: [string, number, number][] = [
    ['2026-01-01', 2026, 1],
    ['2026-12-28', 2026, 53],
    ['2027-01-03', 2026, 53],
    ['2027-01-04', 2027, 1],
    ['2020-12-31', 2020, 53],
    ['2021-01-01', 2020, 53],
    ['2024-12-30', 2025, 1],
  ];
  for (const [day, year, week] of cases) expect(iso_week(d(day)), day).toEqual({ year, week });
  expect(date_text(monday_of(d('2027-01-03')))).toBe('2026-12-28');
  expect(weekday(d('2026-03-29'))).toBe(6);
});

test('a month grid is 42 days from the Monday of the week holding the 1st', () => {
  const grid = month_grid(d('2026-03-17'));
  expect(grid).toHaveLength(42);
  expect(date_text(grid[0])).toBe('2026-02-23');
  expect(date_text(grid[41])).toBe('2026-04-05');
  // A month starting on a Monday starts its grid on the 1st.
  expect(date_text(month_grid(d('2026-06-10'))[0])).toBe('2026-06-01');
});

test('wall-clock days stay 24 h across the changes of summer time (last Sundays of March and October)', () => {
  for (const day of ['2026-03-29', '2026-10-25']) {
    expect(d(day) + DAY).toBe(d(date_text(d(day) + DAY)));
    const week = Array.from({ length: 7 }, (_, i) => date_text(monday_of(d(day)) + i * DAY));
    expect(new Set(week).size).toBe(7);
    expect(week[6]).toBe(day);
    // 01:30 → 03:30 on the night of the change is two hours of the planning, as the core counts it.
    const s = span_of(ev({ start: `${day}T01:30`, end: `${day}T03:30` }))!;
    expect(s.end - s.start).toBe(120);
  }
  expect(time_text(t('2026-10-25T02:30') + 15)).toBe('2026-10-25T02:45');
});

test('an event over midnight touches two days and is cut to each; an end at 00:00 stays on its day', () => {
  const night = span_of(ev({ start: '2026-03-30T22:00', end: '2026-03-31T02:00' }))!;
  expect(days_of(night).map(date_text)).toEqual(['2026-03-30', '2026-03-31']);
  expect(clip(night, d('2026-03-31'), d('2026-03-31') + DAY)).toEqual({ start: d('2026-03-31'), end: d('2026-03-31') + 120 });
  const toMidnight = ev({ start: '2026-03-30T20:00', end: '2026-03-31T00:00' });
  expect(days_of(span_of(toMidnight)!).map(date_text)).toEqual(['2026-03-30']);
  expect(when_text(toMidnight)).toBe('lun. 30 mars · 20:00 – 00:00');
  // An all-day event's end date is its last day.
  const leave = span_of(ev({ allDay: true, start: '2026-03-30', end: '2026-04-01' }))!;
  expect(leave.end).toBe(d('2026-04-02'));
  // One day, or several, of an all-day event; moved by whole days, its dates follow.
  expect(when_text(ev({ allDay: true, start: '2026-03-30', end: '2026-03-30' }))).toBe('lun. 30 mars');
  expect(when_text(ev({ allDay: true, start: '2026-03-30', end: '2026-04-01' }))).toBe('du lun. 30 mars au mer. 1 avr.');
  const moved = shift_days(ev({ allDay: true, start: '2026-03-30', end: '2026-04-01' }), 2);
  expect([moved.start, moved.end]).toEqual(['2026-04-01', '2026-04-03']);
});

test('an unknown kind is shown as the first; the summary of errors names one field in the singular', () => {
  expect(kind_of('inconnu')).toBe(KINDS[0]);
  expect(kind_of(KINDS[2].id)).toBe(KINDS[2]);
  expect([errors_summary({}), errors_summary({ a: 'x' }), errors_summary({ a: 'x', b: 'y' })]).toEqual([
    '0 champs à compléter avant d’enregistrer.', 'Un champ à compléter avant d’enregistrer.', '2 champs à compléter avant d’enregistrer.',
  ]);
});

test('62 days is the longest event: exactly 62 days passes, 62 days and 1 ms does not', () => {
  expect(MAX_EVENT_MS).toBe(5_356_800_000);
  expect(within_limit(0, 5_356_800_000)).toBe(true);
  expect(within_limit(0, 5_356_800_001)).toBe(false);
  const start = '2026-01-01T08:00';
  expect(check_event(ev({ start, end: time_text(t(start) + 62 * DAY) })).end).toBeUndefined();
  expect(check_event(ev({ start, end: time_text(t(start) + 62 * DAY + 1) })).end).toBe('Un événement dure 62 jours au plus.');
  expect(check_event(ev({ allDay: true, start: '2026-01-01', end: '2026-03-03' })).end).toBeUndefined(); // 62 whole days
  expect(check_event(ev({ allDay: true, start: '2026-01-01', end: '2026-03-04' })).end).toBe('Un événement dure 62 jours au plus.');
});

test('the editor’s checks answer at each field', () => {
  expect(check_event(ev({}))).toEqual({});
  expect(check_event(ev({ title: ' ', start: '', end: '2026-03-30T07:00', assignees: [] }))).toEqual({
    title: 'Renseignez l’intitulé de l’événement.',
    start: 'Renseignez la date de début.',
    assignees: 'Affectez au moins un agent à l’événement.',
  });
  expect(check_event(ev({ end: '2026-03-30T08:00' })).end).toBe('La fin doit être après le début.');
  expect(check_event(ev({ kind: 'conge', assignees: [] })).assignees).toBe('Choisissez l’agent concerné par ce congé ou cette absence.');
  expect(check_event(ev({}), 'daily', '2026-03-29').until).toBe('La date « jusqu’au » doit suivre le début.');
  expect(check_event(ev({}), 'daily', '2026-03-30').until).toBeUndefined();
});

test('repetitions: weekdays until a date, weekly on the same weekday, at most 60', () => {
  const start = '2026-03-26T08:00'; // a Thursday
  expect(occurrences(start, 'weekdays', '2026-04-02')).toEqual([0, 1, 4, 5, 6, 7]);
  expect(occurrences(start, 'weekly', '2026-04-20').map((n) => weekday(d('2026-03-26') + n * DAY))).toEqual([3, 3, 3, 3]);
  expect(occurrences(start, 'daily', '2030-01-01')).toHaveLength(60);
  expect(occurrences(start, 'daily', '2026-03-25')).toEqual([0]);
  expect(occurrences(start, 'none', '2026-04-30')).toEqual([0]);
  // Without a start or an end date there is nothing to repeat; ending on the first day is that day alone.
  expect([occurrences('', 'daily', '2026-04-01'), occurrences(start, 'daily', ''), occurrences(start, 'daily', start.slice(0, 10))]).toEqual([[0], [0], [0]]);
});

test('lanes share a day column between overlapping events only', () => {
  const spans = [
    { start: 480, end: 600 },
    { start: 540, end: 660 },
    { start: 570, end: 600 },
    { start: 700, end: 760 },
  ];
  expect(lanes(spans)).toEqual([
    { lane: 0, of: 3 },
    { lane: 1, of: 3 },
    { lane: 2, of: 3 },
    { lane: 0, of: 1 },
  ]);
  expect(snap(8 * 60 + 7)).toBe(8 * 60);
  expect(snap(8 * 60 + 8)).toBe(8 * 60 + 15);
});

test('a double booking, a leave and the habilitations each give their sentence', () => {
  const items = [
    item('e1', { title: 'Essai CdV 12', kind: 'essai' }),
    item('e2', { title: 'Réunion chantier', kind: 'reunion', start: '2026-03-30T11:00', end: '2026-03-30T13:00' }),
    item('e3', { title: 'Congé Léa', kind: 'conge', allDay: true, start: '2026-03-30', end: '2026-03-30' }),
    item('e4', { title: 'Annulé', start: '2026-03-30T09:00', end: '2026-03-30T10:00', cancelled: true }),
  ];
  const none = habilitations_of([]);
  expect(conflicts_of(items[0], items, none)).toEqual([
    'Léa Petit est déjà affecté : Réunion chantier · lun. 30 mars · 11:00 – 13:00',
    'Léa Petit est en congé / absence (Congé Léa)',
    'Léa Petit : aucune habilitation enregistrée dans le dossier Qualité',
  ]);
  // A meeting is not checked for habilitations; a cancelled event raises nothing.
  expect(conflicts_of(items[1], items, none)).toHaveLength(2);
  expect(conflicts_of(items[3], items, none)).toEqual([]);
  // Another event of the agent without readable dates is no double booking.
  expect(conflicts_of(items[1], [...items, item('e6', { title: 'Sans dates', start: 'x', end: 'y' })], none)).toHaveLength(2);
  // Only the active documents of the habilitations section count.
  const doc = (section: string, archived: boolean) => ({ section, archived, person: { name: 'PETIT Léa', accountId: 'a1' }, versions: [{ id: 'v', name: 'h', extract: { habilitations: [{ libelle: 'H0B0', finValidite: '2027-01-01' }] } }] });
  const only = habilitations_of([doc('105.00', true), doc('105.01', false)] as Parameters<typeof habilitations_of>[0]);
  expect([only.byAccount.size, only.byName.size]).toEqual([0, 0]);
  expect(habilitations_of([doc('105.00', false)] as Parameters<typeof habilitations_of>[0]).byAccount.get('a1')).toEqual([{ label: 'H0B0', end: '2027-01-01' }]);
  const habs = habilitations_of([
    {
      section: '105.00',
      person: { name: 'PETIT Léa' },
      versions: [{ id: 'v', name: 'h.pdf', extract: { habilitations: [{ libelle: 'H0B0', finValidite: '2026-03-01' }], electriques: [{ symbole: 'BR', finValidite: '2026-04-30' }] } }],
    },
  ]);
  const long = item('e5', { title: 'Essai long', kind: 'essai', start: '2026-03-31T08:00', end: '2026-04-02T17:00' });
  expect(conflicts_of(long, [long], habs)).toEqual(['Léa Petit : H0B0 périmée depuis le 01/03']);
  const habs2 = habilitations_of([
    { section: '105.00', person: { name: 'x', accountId: 'a1' }, versions: [{ id: 'v', name: 'h', extract: { habilitations: [{ libelle: 'H0B0', finValidite: '2026-04-01' }] } }] },
  ]);
  expect(conflicts_of(long, [long], habs2)).toEqual(['Léa Petit : H0B0 expire le 01/04, pendant l’événement']);
});

test('the week’s copy keeps days, times and agents and leaves leave and cancelled events; hours count the week', () => {
  const monday = d('2026-03-30');
  const items = [
    item('a', { start: '2026-03-31T08:00', end: '2026-03-31T12:00', createdBy: 'x', createdAt: 'y' }),
    item('b', { kind: 'conge', allDay: true, start: '2026-04-01', end: '2026-04-01' }),
    item('c', { start: '2026-04-01T08:00', end: '2026-04-01T10:00', cancelled: true }),
    item('d', { start: '2026-04-05T22:00', end: '2026-04-06T02:00' }),
  ];
  const copies = week_copies(items, monday);
  expect(copies.map((e) => [e.start, e.end, e.createdBy, e.createdAt])).toEqual([
    ['2026-04-07T08:00', '2026-04-07T12:00', '', ''],
    ['2026-04-12T22:00', '2026-04-13T02:00', '', ''],
  ]);
  expect(planned_hours(items, 'a1', monday)).toBe(6);
  // The week runs from Monday 00:00 to the next Monday, excluded; an event without readable dates is not copied.
  const edges = [item('e', { start: '2026-03-30T00:00', end: '2026-03-30T01:00' }), item('f', { start: '2026-04-06T00:00', end: '2026-04-06T01:00' }),
    item('g', { start: '2026-03-29T23:59', end: '2026-03-30T01:00' }), item('h', { start: 'x', end: 'y' })];
  expect(week_copies(edges, monday).map((e) => e.start)).toEqual(['2026-04-06T00:00']);
  expect(hours_text(6)).toBe('6 h prévues');
  expect(hours_text(1.25)).toBe('1,3 h prévues');
  expect(hours_text(0)).toBe('rien de prévu');
  expect(hours_text(0.5)).toBe('0,5 h prévues');
  // All-day events count no hours; without an agent, the events no one is assigned to.
  const week = [item('i', { start: '2026-03-31T08:00', end: '2026-03-31T10:00', assignees: [] }), item('j', { allDay: true, start: '2026-04-01', end: '2026-04-01' }),
    item('k', { start: '2026-04-02T08:00', end: '2026-04-02T09:00' })];
  expect([planned_hours(week, null, monday), planned_hours(week, 'a1', monday)]).toEqual([2, 1]);
});

test('upcoming events: mine, and a manager’s every non-leave event, within 7 days', () => {
  const now = t('2026-03-30T10:00');
  const items = [
    item('mine', { start: '2026-03-30T08:00', end: '2026-03-30T09:00' }), // ended earlier today: still today
    item('other', { start: '2026-04-02T08:00', end: '2026-04-02T09:00', assignees: [{ account: 'b2', name: 'Marc' }] }),
    item('leave', { kind: 'conge', allDay: true, start: '2026-04-01', end: '2026-04-01', assignees: [{ account: 'b2', name: 'Marc' }] }),
    item('far', { start: '2026-04-06T08:00', end: '2026-04-06T09:00' }),
    item('past', { start: '2026-03-29T08:00', end: '2026-03-29T09:00' }),
  ];
  expect(upcoming(items, 'a1', false, now).map((i) => i.id)).toEqual(['mine']);
  expect(upcoming(items, 'a1', true, now).map((i) => i.id)).toEqual(['mine', 'other']);
  // From today 00:00 excluded to seven days ahead excluded; deleted and cancelled ones never.
  const edges = [
    item('to-midnight', { start: '2026-03-29T22:00', end: '2026-03-30T00:00' }), item('sunday', { start: '2026-04-05T08:00', end: '2026-04-05T09:00' }),
    item('last-minute', { start: '2026-04-05T23:59', end: '2026-04-06T01:00' }), item('next-monday', { start: '2026-04-06T00:00', end: '2026-04-06T01:00' }),
    item('deleted', { start: '2026-03-31T08:00', end: '2026-03-31T09:00', deleted: true }), item('cancelled', { start: '2026-03-31T08:00', end: '2026-03-31T09:00', cancelled: true }),
  ];
  expect(upcoming(edges, 'a1', true, now).map((i) => i.id)).toEqual(['sunday', 'last-minute']);
});

test('today\'s own events: covering today, neither deleted nor cancelled; the Monday of a date or a local time', () => {
  const now = t('2026-04-01T10:00');
  const items = [
    item('today', { start: '2026-04-01T08:00', end: '2026-04-01T09:00' }), item('from-yesterday', { start: '2026-03-31T22:00', end: '2026-04-01T02:00' }),
    item('deleted', { start: '2026-04-01T08:00', end: '2026-04-01T09:00', deleted: true }), item('cancelled', { start: '2026-04-01T08:00', end: '2026-04-01T09:00', cancelled: true }),
    item('other', { start: '2026-04-01T08:00', end: '2026-04-01T09:00', assignees: [{ account: 'b2', name: 'Marc' }] }),
    item('tomorrow', { start: '2026-04-02T08:00', end: '2026-04-02T09:00' }), item('unreadable', { start: 'x', end: 'y' }),
  ];
  expect(today_count(items, 'a1', now)).toBe(2);
  expect(today_count(items, 'b2', now)).toBe(1);
  expect([monday_of_text('2026-04-01'), monday_of_text('2026-04-01T15:00'), monday_of_text('2026-04-05T23:59'), monday_of_text('x'), monday_of_text('')])
    .toEqual([d('2026-03-30'), d('2026-03-30'), d('2026-03-30'), null, null]);
});

test('a habilitation ending on the event\'s last day covers it; one ending on its first day expires during it', () => {
  const habs = (finValidite: string) => habilitations_of([
    { section: '105.00', person: { name: 'x', accountId: 'a1' }, versions: [{ id: 'v', name: 'h', extract: { habilitations: [{ libelle: 'H0B0', finValidite }] } }] },
  ] as Parameters<typeof habilitations_of>[0]);
  const long = item('l', { title: 'Essai long', kind: 'essai', start: '2026-03-31T08:00', end: '2026-04-02T17:00' });
  const said: [string, string[]][] = [
    ['2026-04-03', []], ['2026-04-02', []], ['2026-04-01', ['Léa Petit : H0B0 expire le 01/04, pendant l’événement']],
    ['2026-03-31', ['Léa Petit : H0B0 expire le 31/03, pendant l’événement']], ['2026-03-30', ['Léa Petit : H0B0 périmée depuis le 30/03']],
  ];
  for (const [end, out] of said) expect(conflicts_of(long, [long], habs(end)), end).toEqual(out);
  // An event ending at midnight ends the day before.
  const toMidnight = item('m', { title: 'Essai', kind: 'essai', start: '2026-03-31T08:00', end: '2026-04-02T00:00' });
  expect(conflicts_of(toMidnight, [toMidnight], habs('2026-04-01'))).toEqual([]);
  const pastMidnight = item('n', { title: 'Essai', kind: 'essai', start: '2026-03-31T08:00', end: '2026-04-02T00:01' });
  expect(conflicts_of(pastMidnight, [pastMidnight], habs('2026-04-01'))).toEqual(['Léa Petit : H0B0 expire le 01/04, pendant l’événement']);
});

test('the calendar file: CRLF, escaping, all-day end the day after, alarms, and folding on bytes', () => {
  const title = 'Vérification des équipements électriques du poste d’aiguillage, côté évitement; étape «à réaliser»';
  const items = [
    item('id-1', { title, location: 'Creil, voie 2', notes: 'Ligne 1\nLigne 2' }, 3),
    item('id-2', { title: 'Congé', kind: 'conge', allDay: true, start: '2026-03-30', end: '2026-04-01' }),
    item('id-3', { title: 'Annulé', cancelled: true }),
    item('id-4', { title: 'Effacé', deleted: true }),
  ];
  const text = calendar({ items, project: { number: 'VT-14', name: 'Creil' }, agent: null, now: t('2026-03-30T10:00'), stampedAt: new Date(Date.UTC(2026, 2, 30, 8, 0, 0)) });
  expect(text.endsWith('\r\n')).toBe(true);
  expect(text.replace(/\r\n/g, '')).not.toContain('\n');
  const bytes = new TextEncoder();
  const strict = new TextDecoder('utf-8', { fatal: true });
  for (const line of text.split('\r\n').slice(0, -1)) {
    const b = bytes.encode(line);
    expect(b.length, line).toBeLessThanOrEqual(75);
    strict.decode(b); // a cut inside a character would throw
  }
  const unfolded = text.replace(/\r\n /g, '');
  expect(unfolded).toContain(`SUMMARY:${escape_text(`${title} · Intervention VT`)}`);
  expect(unfolded).toContain('LOCATION:Creil\\, voie 2');
  expect(unfolded).toContain('X-WR-CALNAME:Planning VT-14 · équipe');
  expect(unfolded).toContain('UID:id-1@quentrovia-studio\r\nDTSTAMP:20260330T080000Z\r\nSEQUENCE:3\r\nDTSTART:20260330T080000\r\nDTEND:20260330T120000');
  expect(unfolded).toContain('DTSTART;VALUE=DATE:20260330\r\nDTEND;VALUE=DATE:20260402');
  expect(unfolded).toContain('SUMMARY:Congé\r\n');
  expect(unfolded).toContain('STATUS:CANCELLED');
  expect(unfolded).not.toContain('Effacé');
  expect(unfolded.match(/TRIGGER:-PT12H/g)).toHaveLength(1);
  // Folding: 75 bytes first, then a space and 74; a two-byte character is never split.
  const line = `SUMMARY:${'é'.repeat(100)}`;
  const folded = fold(line).split('\r\n');
  expect(folded.map((l) => bytes.encode(l).length)).toEqual([74, 75, 61]);
  expect(folded.map((l, i) => (i ? l.slice(1) : l)).join('')).toBe(line);
  expect(escape_text('a\\b;c,d\r\ne')).toBe('a\\\\b\\;c\\,d\\ne');
});
