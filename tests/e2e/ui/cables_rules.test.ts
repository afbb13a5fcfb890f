// Rules of a cable sheet's interventions that need no browser: a new intervention's defaults, the journal's
// order, and the printed life sheet's one list of checks and interventions.
import { test, expect } from '@playwright/test';
import type { CableCheck, CableEvent } from '../../../web/src/api/cables';
import {
  EVENT_DESCRIPTION_MAX, EVENT_LABELS, EVENT_PARTY_MAX, LIFE_ROWS_PER_PAGE, NO_EVENTS, cable_status, cell_label, parse_pk, conductor_count, events_newest_first, life_rows, matrix_units, new_check, new_event, printed_day,
} from '../../../web/src/cables/rules';

const event = (id: string, date: string, more: Partial<CableEvent> = {}): CableEvent =>
  ({ id, kind: 'reparation', date, description: '', agent: '', entity: '', ...more });
const check = (id: string, date: string, more: Partial<CableCheck> = {}): CableCheck => ({ ...new_check({}), id, date, ...more });

test('a new intervention is the laying first, a repair after, undated, with the agent and entity of the settings', () => {
  const settings = { agent: 'Paul DURAND', entity: 'Infrapôle Nord', temperature: '12' };
  const first = new_event([], settings);
  expect(first).toMatchObject({ kind: 'pose', date: '', description: '', agent: 'Paul DURAND', entity: 'Infrapôle Nord' });
  expect(first.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  const second = new_event([first], settings);
  expect(second).toMatchObject({ kind: 'reparation', date: '', agent: 'Paul DURAND', entity: 'Infrapôle Nord' });
  expect(second.id).not.toBe(first.id);
  // A project without cable settings gives empty texts.
  expect(new_event([], null)).toMatchObject({ kind: 'pose', agent: '', entity: '' });
  expect(new_event([first], {})).toMatchObject({ kind: 'reparation', agent: '', entity: '' });
  // The natures in the order the editor offers them, and the journal's empty text.
  expect(Object.entries(EVENT_LABELS)).toEqual([
    ['pose', 'Pose'], ['raccordement', 'Raccordement'], ['reparation', 'Réparation'], ['modification', 'Modification'], ['depose', 'Dépose'], ['autre', 'Autre'],
  ]);
  expect(NO_EVENTS).toBe('Aucune intervention : pose, raccordement, réparation, modification ou dépose, avec la date et l’agent.');
});

test('the journal shows the latest date first, undated interventions last and list order on a tie, without reordering the list', () => {
  const list = [event('a', ''), event('b', '2024-03-01'), event('c', '2025-01-10'), event('d', '2024-03-01'), event('e', ''), event('f', '2023-12-31')];
  const copy = structuredClone(list);
  expect(events_newest_first(list).map((e) => e.id)).toEqual(['c', 'b', 'd', 'f', 'a', 'e']);
  expect(list).toEqual(copy);
  for (const [dates, order] of [
    [['', '2024-01-01'], [1, 0]],
    [['2024-01-01', ''], [0, 1]],
    [['2023-01-01', '2024-01-01'], [1, 0]],
    [['2024-01-01', '2023-01-01'], [0, 1]],
    [['', '2023-01-01', '', '2024-01-01'], [3, 1, 0, 2]],
  ] as [string[], number[]][]) {
    const events = dates.map((d, i) => event(String(i), d));
    expect(events_newest_first(events).map((e) => Number(e.id)), dates.join('|')).toEqual(order);
  }
});

test('the printed life sheet lists checks and interventions by ascending date, the checks first on a date', () => {
  const cable = {
    // The dated check comes second in its list, after the intervention of the same date in its own.
    checks: [
      check('k2', '', { kind: 'pose', agent: '', entity: '' }),
      check('k1', '2024-03-01', { kind: 'mise_en_service', agent: 'Paul DURAND', entity: 'EIV', observations: 'RAS', insulationWiresMohm: 120, insulationEarthMohm: null }),
    ],
    events: [
      event('e1', '2024-03-01', { kind: 'raccordement', description: ' Boîte BJ1 ', agent: 'Léa PETIT', entity: 'Infrapôle' }),
      event('e2', '', { kind: 'pose', agent: 'Paul DURAND' }),
      event('e3', '01/02/2024', { kind: 'depose', description: 'Tronçon T2' }),
      event('e4', '2023-05-07', { kind: 'autre', description: '' }),
    ],
  };
  const signature = (agent: string) => (agent === 'Paul DURAND' ? 'data:image/png;base64,AAAA' : null);
  const rows = life_rows(cable, signature);
  // Undated first (the check, then the intervention); a date not written YYYY-MM-DD takes its place by text.
  expect(rows.map((r) => [r.date, r.label])).toEqual([
    ['', 'Pose'],
    ['', 'Pose'],
    ['', 'Dépose - Tronçon T2'],
    ['07/05/2023', 'Autre'],
    ['01/03/2024', 'Mise en service - RAS'],
    ['01/03/2024', 'Raccordement - Boîte BJ1'],
  ]);
  expect(rows[4]).toMatchObject({ wires: '120', earth: '', agent: 'Paul DURAND', entity: 'EIV', signature: 'data:image/png;base64,AAAA' });
  expect(rows[5]).toMatchObject({ agent: 'Léa PETIT', entity: 'Infrapôle', signature: null });
  // A blank agent has no signature to look for.
  expect(rows[0].signature).toBeNull();
  for (const [dates, order] of [
    [['2024-01-01', '2023-01-01'], ['01/01/2023', '01/01/2024']],
    [['2023-01-01', '2024-01-01'], ['01/01/2023', '01/01/2024']],
    [['2024-01-01', '', '2023-01-01'], ['', '01/01/2023', '01/01/2024']],
  ] as [string[], string[]][]) {
    const only = life_rows({ checks: [], events: dates.map((d, i) => event(String(i), d)) });
    expect(only.map((r) => r.date), dates.join('|')).toEqual(order);
  }
  expect(LIFE_ROWS_PER_PAGE).toBe(17);
  for (const [text, day] of [['2026-12-31', '31/12/2026'], ['2026-2-3', ''], ['', ''], ['31/12/2026', ''], ['2026-12-31T10:00', '']])
    expect(printed_day(text), text).toBe(day);
});

test('a cable is to complete while anything is missing, with reserves while a warning stands, else conforming', () => {
  const cases: [{ missing?: string[]; warnings?: string[] }, string][] = [
    [{ missing: ['Longueur'], warnings: ['Isolement'] }, 'missing'], [{ missing: ['Longueur'], warnings: [] }, 'missing'],
    [{ missing: [], warnings: ['Isolement'] }, 'reserves'], [{ missing: [], warnings: [] }, 'complete'], [{}, 'complete'],
  ];
  for (const [item, status] of cases) expect(cable_status(item as { missing: string[]; warnings: string[] }), JSON.stringify(item)).toBe(status);
});

test('the insulation matrix counts pairs, two pairs a quad, or conductors; the hint counts conductors; a bad count is none', () => {
  const cases: [string, unknown, number, number][] = [
    ['paire', 7, 7, 14], ['quarte', 5, 10, 20], ['conducteur', 4, 4, 4], ['quarte', 2.7, 4, 8], ['paire', 0, 0, 0], ['paire', -3, 0, 0], ['quarte', 'abc', 0, 0], ['paire', '', 0, 0],
  ];
  for (const [kind, count, units, conductors] of cases) {
    const type = { kind, count: count as number };
    expect([matrix_units(type), conductor_count(type)], `${kind} ${count}`).toEqual([units, conductors]);
  }
  expect([matrix_units(null), matrix_units(undefined)]).toEqual([0, 0]);
});

test('matrix cells are labelled "i/j" and "n/terre"; a PK reads with one to three metre digits after "+"', () => {
  expect(['T-3', 'T-12', '4-2', '12-11', 'x', 'T-', '3-'].map(cell_label)).toEqual(['3/terre', '12/terre', '4/2', '12/11', 'x', 'T-', '3-']);
  const pks: [string, number | null][] = [['12+5', 12.005], ['12+34', 12.034], ['12+345', 12.345], ['12+3456', null], ['12+', null], [' 12 + 345 ', 12.345], ['12,5', 12.5], ['', null]];
  for (const [typed, km] of pks) expect(parse_pk(typed), typed).toBe(km);
});

test('an intervention\'s description takes 4,000 characters, its agent and entity 120 each', () => {
  // The journal's fields are cut at these lengths as they are typed.
  expect([EVENT_DESCRIPTION_MAX, EVENT_PARTY_MAX]).toEqual([4000, 120]);
});
