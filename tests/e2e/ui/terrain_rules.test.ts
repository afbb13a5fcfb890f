// "Mon travail" rules by tables: work rows and their order, progress of unit, group and survey fiches, the
// texts of the list, the mission and the fiche, provisional reserves, pointing, and the entry's saving.
import { test, expect } from '@playwright/test';
import {
  badge, can_transmit, fiche_of, generic_of, card_status, cited_numbers, code_of, drop_uncited, entry_to_save, fiche_kind_label, first_open_point, late,
  list_subtitle, needs_reason, next_provisional, pending_all, pending_mission, procedure_reference, progress, read_only,
  REASON_MAX, locked_by_other, point_value, reserve_reference, row_summary, set_measure, set_point, slot_end, slot_start, slot_text, sync_line, target_label, transmit_line, work_rows,
  type ProjectWork,
} from '../../../web/src/terrain/rules';
import { EntrySaver, save_line, type SaveState } from '../../../web/src/terrain/entry_saver';
import { linked_procedure, sheet_procedure } from '../../../web/src/nav/procedure_match';
import type { CahierVt, Fiche, Reserve, Stamp } from '../../../web/src/cahier_vt/model';
import type { MissionItem, MissionListing, Target } from '../../../web/src/api/missions';
import type { PlanningItem } from '../../../web/src/api/planning';

const ME = 'acc-lea';
const BOOK = 'book-1';
const stamp: Stamp = { me: ME, fullName: 'Léa Petit', name: 'PETIT', function: 'Technicien VT', visa: 'LPE', date: '2026-03-02', at: '2026-03-02T09:00:00Z' };

const op = (id: string, applicable = true, value = false) => ({ id, label: `Point ${id}`, value, applicable, tolerance: '', added: false });
function unit(id: string, ids: string[], struck: string[] = []): Fiche {
  return {
    id, kind: 'unit', template: 12, templateTitle: 'Signal lumineux', identification: `Cm ${id}`, genericId: null,
    sections: [{ title: 'Contrôles', operations: ids.map((o) => op(o, !struck.includes(o))) }], records: {}, installations: [], material: [],
  };
}
const generic: Fiche = { id: 'g1', kind: 'generic', template: 20, templateTitle: 'Aiguille', identification: 'FG (V20)', sections: [{ title: 'S', operations: [op('a'), op('b'), op('c', false)] }] };
const group: Fiche = {
  id: 'grp', kind: 'group', template: 100, templateTitle: 'Regroupement', identification: 'Aiguilles', genericId: 'g1', sections: [], records: {},
  installations: [
    { id: 'i1', label: 'Aig 1', cells: { a: 'C' }, name: '', date: '', visa: '' },
    { id: 'i2', label: '', cells: { a: 'C', b: 'NC' }, name: '', date: '', visa: '' },
  ],
  material: [],
};
const survey: Fiche = { id: 'rel', kind: 'releve', template: 39, templateTitle: 'Relevé du matériel de signalisation · DDI', identification: '', sections: [], records: {}, installations: [], material: [] };

function book(fiches: Fiche[], reserves: Reserve[] = []): CahierVt {
  return {
    state: 'execution', trashedAt: null, creator: 'm', creatorName: 'M', responsible: null, createdAt: '', updatedAt: '', previousEdition: null,
    header: { title: 'Poste 2', number: '12', indice: '0' } as CahierVt['header'], references: [], aideMemoire: [], generics: [generic], fiches, reserves,
  };
}

function mission(id: string, targets: Target[], over: Partial<MissionItem> = {}, state = 'attribuee'): MissionItem {
  return {
    id,
    mission: { number: Number(id.slice(-1)) || 1, assignee: ME, assigneeName: 'Léa', targets, state, createdBy: 'm', createdByName: 'M', createdAt: '', updatedAt: '' },
    active: true,
    ...over,
  };
}

function slot(missionId: string, start: string, end: string, allDay = false, extra: Partial<PlanningItem['event']> = {}): PlanningItem {
  const id = missionId.slice(0, 14) + '8' + missionId.slice(15);
  return { id, revision: 1, changed: false, event: { kind: 'intervention', title: '', start, end, allDay, location: '', assignees: [], faIds: [], notes: '', equipment: '', authorization: '', contact: '', cancelled: false, cancelReason: '', deleted: false, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '', ...extra } };
}

const project = (id: string, name: string) => ({ id, name }) as ProjectWork['project'];
const view = (b: CahierVt, id = BOOK) => ({ id, revision: 1, cahier: b, permissions: { manager: false, creator: false, export: false }, collaboration: false, collaborationEvents: [], issues: [], sync: null });

test('work rows: my active or refused missions, one row per book, slots first and earliest first', () => {
  const ids = { m1: '11111111-1111-4111-8111-111111111111', m2: '22222222-2222-4222-8222-222222222222', m3: '33333333-3333-4333-8333-333333333333', m4: '44444444-4444-4444-8444-444444444444', m5: '55555555-5555-4555-8555-555555555555' };
  const t = (cahierId: string, fiche: string): Target => ({ cahierId, fiche });
  const listing: MissionListing = {
    me: ME,
    missions: [
      mission(ids.m1, [t(BOOK, 'f1'), t('book-2', 'x'), t(BOOK, 'f2')]),
      mission(ids.m2, [t(BOOK, 'f1')], { active: false }),
      mission(ids.m3, [t(BOOK, 'f1')], { active: false, syncError: 'mission_purged' }),
      { ...mission(ids.m4, [t(BOOK, 'f1')]), mission: { ...mission(ids.m4, []).mission, assignee: 'other', targets: [t(BOOK, 'f1')] } },
      mission(ids.m5, [t(BOOK, 'f2')]),
    ],
    saisies: [],
  };
  const work: ProjectWork = {
    project: project('p1', 'Poste 12'),
    books: [],
    listing,
    planning: [slot(ids.m5, '2026-03-03T08:00', '2026-03-03T12:00'), slot(ids.m3, '2026-03-02', '2026-03-02', true), slot(ids.m1, '2026-03-01T08:00', '2026-03-01T09:00', false, { deleted: true })],
  };
  expect(work_rows([work]).map((r) => `${r.item.id.slice(0, 1)}:${r.bookId}`)).toEqual(['3:book-1', '5:book-1', '1:book-1', '1:book-2']);
  // The slots' times order the rows, whatever the missions' order in the listing.
  const later: ProjectWork = { ...work, planning: [slot(ids.m5, '2026-03-03T08:00', '2026-03-03T12:00'), slot(ids.m1, '2026-03-04T08:00', '2026-03-04T09:00')] };
  expect(work_rows([later]).map((r) => `${r.item.id.slice(0, 1)}:${r.bookId}`)).toEqual(['5:book-1', '1:book-1', '1:book-2', '3:book-1']);
  expect([list_subtitle(true, 0), list_subtitle(false, 0), list_subtitle(false, 1), list_subtitle(false, 3)]).toEqual([
    'Chargement…', 'Aucune mission en cours', '1 mission en cours', '3 missions en cours',
  ]);
  // A read that failed or a mission not read: never "Aucune", what was read a floor.
  expect([list_subtitle(false, 0, true), list_subtitle(false, 2, true)]).toEqual(['— mission en cours', 'au moins 2 missions en cours']);
  const s = slot(ids.m5, '2026-03-03T08:00', '2026-03-03T12:00');
  expect(slot_text(s)).toBe('mar. 3 mars · 08:00 – 12:00');
  expect(slot_text(slot(ids.m5, '2026-03-03', '2026-03-04', true))).toBe('mar. 3 mars · journée');
});

test('a target\'s fiche is the book\'s of that id, a group\'s generic fiche the one it names', () => {
  const other = { ...generic, id: 'g0', identification: 'Autre' };
  const b = { ...book([unit('f1', ['a']), unit('f2', ['b']), group]), generics: [other, generic] };
  expect(fiche_of(b, undefined, { cahierId: BOOK, fiche: 'f2' })?.id).toBe('f2');
  expect(fiche_of(b, undefined, { cahierId: BOOK, fiche: 'gone' })).toBeNull();
  expect(generic_of(b, group)?.id).toBe('g1');
});

test('a cell signed by another on its own line is locked; the other lines are not', () => {
  const g = { ...group, installations: [
    { id: 'i1', label: 'Aig 1', cells: { a: 'C' }, name: '', date: '', visa: '', signedBy: 'other' },
    { id: 'i2', label: 'Aig 2', cells: { a: 'C' }, name: '', date: '', visa: '', signedBy: ME },
  ] };
  expect([locked_by_other(g, 'a', 'i1', ME), locked_by_other(g, 'a', 'i2', ME), locked_by_other(g, 'b', 'i1', ME)]).toEqual([true, false, false]);
});

test('a slot starts at its local date and time; all day, or without a time, at midnight; an unreadable date is none', () => {
  const id = '77777777-7777-4777-8777-777777777777';
  const cases: [string, boolean, number | null][] = [
    ['2026-03-05T09:30', false, new Date(2026, 2, 5, 9, 30).getTime()], ['2026-11-25T17:05:00', false, new Date(2026, 10, 25, 17, 5).getTime()],
    ['2026-03-05T09:30', true, new Date(2026, 2, 5).getTime()], ['2026-03-05', false, new Date(2026, 2, 5).getTime()],
    ['2026-3-05T09:30', false, null], ['2026-03-5', false, null], ['26-03-05', false, null], ['', false, null],
  ];
  for (const [start, allDay, at] of cases) expect(slot_start(slot(id, start, start, allDay)), `${start} ${allDay}`).toBe(at);
  expect(slot_start(null)).toBeNull();
  // Its end: the end time, 23:59 of the last day when all day; without an end, the start stands for it.
  const ends: [string, string, boolean, number | null][] = [
    ['2026-03-05T09:30', '2026-03-05T11:00', false, new Date(2026, 2, 5, 11, 0).getTime()], ['2026-03-05T09:30', '', false, new Date(2026, 2, 5, 9, 30).getTime()],
    ['2026-03-05', '2026-03-06', true, new Date(2026, 2, 6, 23, 59).getTime()], ['2026-03-05', '', true, new Date(2026, 2, 5, 23, 59).getTime()], ['x', '', false, null],
  ];
  for (const [start, end, allDay, at] of ends) expect(slot_end(slot(id, start, end, allDay)), `${start} ${end} ${allDay}`).toBe(at);
});

test('late: an all-day slot ending yesterday marks a mission still to start, not one in progress', () => {
  const id = '66666666-6666-4666-8666-666666666666';
  const item = mission(id, [{ cahierId: BOOK, fiche: 'f1' }]);
  const yesterday = slot(id, '2026-03-01', '2026-03-01', true);
  const now = new Date(2026, 2, 2, 7, 0).getTime();
  const listing: MissionListing = { me: ME, missions: [item], saisies: [] };
  expect(late(listing, item, yesterday, now)).toBe(true);
  expect(late(listing, item, yesterday, new Date(2026, 2, 1, 23, 58).getTime())).toBe(false);
  expect(late(listing, item, yesterday, new Date(2026, 2, 1, 23, 59).getTime())).toBe(false);
  expect(late(listing, item, yesterday, new Date(2026, 2, 1, 23, 59, 0, 1).getTime())).toBe(true);
  const started: MissionListing = { ...listing, saisies: [{ id: 'e', saisie: { missionId: id, cahierId: BOOK, author: ME, authorName: 'Léa', fiche: unit('f1', ['a']), updatedAt: '' } }] };
  expect(late(started, item, yesterday, now)).toBe(false);
  expect(late(listing, item, null, now)).toBe(false);
});

test('progress: applicable points answered; cells over points × installations; a survey once it has a line', () => {
  const f = unit('f1', ['a', 'b', 'c'], ['c']);
  const b = book([f, group, survey]);
  expect(progress(b, f)).toEqual({ done: 0, total: 2 });
  expect(progress(b, set_point(f, 'a', 'C', stamp, null))).toEqual({ done: 1, total: 2 });
  expect(progress(b, group)).toEqual({ done: 3, total: 4 });
  expect(progress(b, group, 'i1')).toEqual({ done: 1, total: 2 });
  expect(progress(b, survey)).toEqual({ done: 0, total: 1 });
  expect(progress(b, { ...survey, material: [{}] })).toEqual({ done: 1, total: 1 });
  expect([fiche_kind_label(f), fiche_kind_label(group), fiche_kind_label(survey), fiche_kind_label({ ...survey, templateTitle: 'Relevé du matériel' })]).toEqual([
    'F12 · Signal lumineux', 'F100 · Regroupement', 'F39 · Relevé du matériel · DDI', 'F39 · Relevé du matériel · Relais NS1',
  ]);
  expect(target_label(b, group, { cahierId: BOOK, fiche: 'grp', installation: 'i2' })).toBe('Aiguilles · Sans nom');
  expect(target_label(b, group, { cahierId: BOOK, fiche: 'grp', installation: 'gone' })).toBe('Aiguilles · installation supprimée');
  expect(target_label(b, null, { cahierId: BOOK, fiche: 'x' })).toBe('Fiche supprimée du cahier');
  expect(target_label(b, { ...f, identification: ' ' }, { cahierId: BOOK, fiche: 'f1' })).toBe('Sans identification');
});

test('a row: open targets in book order, the entry’s copy counting, three fiches then the others', () => {
  const fiches = ['f1', 'f2', 'f3', 'f4', 'f5'].map((id) => unit(id, ['a', 'b']));
  const b = book(fiches);
  const id = '77777777-7777-4777-8777-777777777777';
  const targets: Target[] = ['f5', 'f1', 'f3', 'f4', 'f2'].map((fiche) => ({ cahierId: BOOK, fiche }));
  targets[4].withdrawn = { by: 'm', byName: 'Resp', at: '', kept: false };
  const item = mission(id, targets);
  const entryFiche = set_point(set_point(fiches[0], 'a', 'C', stamp, null), 'b', 'NA', stamp, null);
  const listing: MissionListing = { me: ME, missions: [item], saisies: [{ id: 'e1', saisie: { missionId: id, cahierId: BOOK, author: ME, authorName: 'Léa', fiche: entryFiche, updatedAt: '' }, unsent: true }] };
  const work: ProjectWork = { project: project('p', 'P'), books: [view(b)], listing, planning: [] };
  const [row] = work_rows([work]);
  const sum = row_summary(row);
  expect([sum.open, sum.done, sum.total, sum.others]).toEqual([4, 2, 8, 1]);
  expect(sum.fiches.map((x) => x.position)).toEqual([1, 3, 4]);
  expect(badge(listing, item)).toBe('En cours');
  expect(badge(listing, { ...item, syncError: 'refus' })).toBe('Refusée');
  expect(pending_all([work])).toBe(1);
  expect(pending_mission(listing, { ...item, unsent: true })).toBe(2);
  // Only this mission's entries not yet sent, and itself when unsent.
  const others: MissionListing = { ...listing, saisies: [...listing.saisies!, { ...listing.saisies![0], id: 'e2', unsent: false }, { ...listing.saisies![0], id: 'e3', saisie: { ...listing.saisies![0].saisie, missionId: 'other' } }] };
  expect([pending_mission(others, item), pending_mission({ ...listing, saisies: [] }, item)]).toEqual([1, 0]);
});

test('a row\'s fiches: one a fiche targeted twice, the first of the book included; unnamed, or from entries while the book is not there', () => {
  const fiches = [unit('f1', ['a']), { ...unit('f2', ['b']), identification: ' ' }];
  const id = '88888888-8888-4888-8888-888888888888';
  const item = mission(id, [{ cahierId: BOOK, fiche: 'f1', installation: 'i1' }, { cahierId: BOOK, fiche: 'f1', installation: 'i2' }, { cahierId: BOOK, fiche: 'f2' }]);
  const listing: MissionListing = { me: ME, missions: [item], saisies: [] };
  const [row] = work_rows([{ project: project('p', 'P'), books: [view(book(fiches))], listing, planning: [] }]);
  expect(row_summary(row).fiches.map((x) => [x.position, x.identification])).toEqual([[1, 'Cm f1'], [2, 'Sans identification']]);
  expect(row_summary(row).others).toBe(0);
  // Without the book, the entries' own copies count, each apart and without a place in the book.
  const saisie = (fiche: Fiche) => ({ id: `e-${fiche.id}`, saisie: { missionId: id, cahierId: BOOK, author: ME, authorName: 'Léa', fiche, updatedAt: '' }, unsent: true });
  const alone = mission(id, [{ cahierId: BOOK, fiche: 'f1' }, { cahierId: BOOK, fiche: 'f3' }]);
  const away: MissionListing = { me: ME, missions: [alone], saisies: [saisie(unit('f1', ['a'])), saisie(unit('f3', ['c']))] };
  const [bare] = work_rows([{ project: project('p', 'P'), books: [], listing: away, planning: [] }]);
  expect(row_summary(bare).fiches.map((x) => [x.position, x.identification])).toEqual([[0, 'Cm f1'], [0, 'Cm f3']]);
  // A fiche gone from the book but kept in an entry comes after those of the book.
  const mixed = mission(id, [{ cahierId: BOOK, fiche: 'f9' }, { cahierId: BOOK, fiche: 'f2' }, { cahierId: BOOK, fiche: 'f1' }]);
  const kept: MissionListing = { me: ME, missions: [mixed], saisies: [saisie(unit('f9', ['z']))] };
  const [row2] = work_rows([{ project: project('p', 'P'), books: [view(book(fiches))], listing: kept, planning: [] }]);
  expect(row_summary(row2).fiches.map((x) => x.identification)).toEqual(['Cm f1', 'Sans identification', 'Cm f9']);
});

test('sync line, card status, transmission and read-only rules', () => {
  const cases: [boolean, number, boolean, string][] = [
    [true, 0, true, 'Réception en attente'],
    [true, 0, false, 'À jour'],
    [true, 1, true, '1 envoi en cours'],
    [true, 3, false, '3 envois en cours'],
    [false, 0, true, 'Hors ligne'],
    [false, 1, false, 'Hors ligne — 1 envoi en attente'],
    [false, 2, false, 'Hors ligne — 2 envois en attente'],
  ];
  for (const [online, p, incoming, text] of cases) expect(sync_line(online, p, incoming)).toBe(text);

  const t: Target = { cahierId: BOOK, fiche: 'f1' };
  const item = mission('88888888-8888-4888-8888-888888888888', [t]);
  const sent = { ...item, mission: { ...item.mission, state: 'transmise' } };
  const full = { done: 2, total: 2 };
  const none = { done: 0, total: 2 };
  expect(card_status(item, { ...t, withdrawn: { by: '', byName: 'R', at: '', kept: false } }, full)).toBe('Retirée');
  expect(card_status(item, { ...t, review: { by: '', byName: 'R', at: '', decision: 'validee' } }, none)).toBe('Validée');
  expect(card_status(sent, t, none)).toBe('Transmise');
  expect(card_status({ ...sent, unsent: true }, t, none)).toBe('Envoi en attente');
  expect(card_status(item, { ...t, review: { by: '', byName: 'R', at: '', decision: 'a_reprendre', reason: 'photo' } }, full)).toBe('À reprendre');
  expect(card_status(item, t, full)).toBe('Complète');
  expect(card_status(item, t, { done: 1, total: 2 })).toBe('À faire');

  // A mission with one complete fiche and one not started asks for a reason.
  expect([transmit_line(full), transmit_line(none), transmit_line({ done: 1, total: 3 }), transmit_line({ done: 2, total: 3 })]).toEqual([
    'Complète', 'Non commencée', '2 points à faire', '1 point à faire',
  ]);
  expect(needs_reason([full, none])).toBe(true);
  expect(needs_reason([full, full])).toBe(false);
  // A target without any point is never complete.
  const empty = { done: 0, total: 0 };
  expect([card_status(item, t, empty), transmit_line(empty), needs_reason([empty])]).toEqual(['À faire', 'Non commencée', true]);
  // A target of a single point is complete once that point is done.
  const single = { done: 1, total: 1 };
  expect([card_status(item, t, single), transmit_line(single), needs_reason([single])]).toEqual(['Complète', 'Complète', false]);
  expect(REASON_MAX).toBe(500);

  const elsewhere = { ...item, heldElsewhere: true };
  expect([read_only(elsewhere, t, false), read_only(elsewhere, t, true), read_only(sent, t, false)]).toEqual(['elsewhere', null, 'transmitted']);
  expect(read_only(item, { ...t, withdrawn: { by: '', byName: '', at: '', kept: false } }, false)).toBe('withdrawn');
  expect([can_transmit(item, false), can_transmit(elsewhere, false), can_transmit(elsewhere, true), can_transmit(sent, false), can_transmit({ ...item, active: false }, false)]).toEqual([
    true, false, true, false, false,
  ]);
  expect([procedure_reference(unit('x', []), false), procedure_reference({ ...unit('x', []), template: 7 }, true), procedure_reference(group, false), procedure_reference({ ...unit('x', []), template: 200 }, false)]).toEqual([
    'INS-312', 'INS-407', null, null,
  ]);
});

test('provisional reserves: R ? and R ?2, uncited ones dropped, low numbers renumbered on save', () => {
  const b = book([], [{ id: 'r1', number: 3, identification: 'x', observations: '', lift: null }]);
  const r = (number: number): Reserve => ({ id: `r${number}`, number, identification: `R${number}`, observations: '', lift: null });
  expect(next_provisional(b, [])).toBe(9001);
  expect(next_provisional(b, [r(9001)])).toBe(9002);
  expect(next_provisional(book([], [r(9500)]), [])).toBe(9501);
  expect([reserve_reference(3), reserve_reference(9001), reserve_reference(9002), reserve_reference(9010)]).toEqual(['R3', 'R ?', 'R ?2', 'R ?10']);
  expect(reserve_reference(9000)).toBe('R9000');

  let f = unit('f1', ['a', 'b']);
  f = set_point(f, 'a', 'R9001', stamp, null);
  f = set_point(f, 'b', 'R9002', stamp, null);
  const reserves = [r(9001), r(9002)];
  expect([...cited_numbers(f)]).toEqual([9001, 9002]);
  // Clearing the only point that cites the first drops it; book reserves are never dropped.
  const cleared = set_point(f, 'a', '', stamp, null);
  expect(drop_uncited(cleared, [...reserves, r(3)]).map((x) => x.number)).toEqual([9002, 3]);
  expect(drop_uncited(cleared, [r(9000)]).map((x) => x.number)).toEqual([9000]);
  // A group's cells cite too.
  const cells = set_point(group, 'b', 'R9003', stamp, 'i1');
  expect([...cited_numbers(cells)]).toEqual([9003]);
  // Saving: only cited created reserves, low numbers moved above the highest, references rewritten.
  let g = set_point(unit('f2', ['a', 'b', 'c']), 'a', 'R5', stamp, null);
  g = set_point(g, 'b', 'R9004', stamp, null);
  const saved = entry_to_save(g, [r(5), r(9004), r(9006)]);
  expect(saved.reserves.map((x) => x.number)).toEqual([9005, 9004]);
  expect([saved.fiche.records!.a.value, saved.fiche.records!.b.value]).toEqual(['R9005', 'R9004']);
  expect(entry_to_save(g, [r(9004)]).fiche).toBe(g);
  // 9 000 itself is a book's number: moved above it like any low one.
  const at_base = entry_to_save(set_point(unit('f3', ['a']), 'a', 'R9000', stamp, null), [r(9000)]);
  expect([at_base.reserves.map((x) => x.number), at_base.fiche.records!.a.value]).toEqual([[9001], 'R9001']);
});

test('pointing: stamped records, NA without name, measures beside the code, cells stamp the installation, others’ points locked', () => {
  let f = unit('f1', ['a', 'b', 'c']);
  f = set_point(f, 'a', 'C', stamp, null);
  expect(f.records!.a).toEqual({ value: 'C', name: 'PETIT', date: '2026-03-02', visa: 'LPE', signedBy: ME, signedName: 'Léa Petit', signedAt: '2026-03-02T09:00:00Z' });
  f = set_point(f, 'b', 'NA', stamp, null);
  expect([f.records!.b.name, f.records!.b.visa, f.records!.b.signedBy]).toEqual(['', '', ME]);
  f = set_measure(f, 'a', '12,5', stamp);
  f = set_point(f, 'a', 'NC', stamp, null);
  expect([f.records!.a.value, f.records!.a.measure]).toEqual(['NC', '12,5']);
  f = set_point(f, 'a', '', stamp, null);
  expect(f.records!.a).toBeUndefined();
  expect(set_measure(f, 'c', '', stamp).records!.c).toBeUndefined();
  // Clearing a measure keeps the code; a record signed by another is locked, one of mine is not.
  const coded = set_measure(set_measure(set_point(f, 'c', 'C', stamp, null), 'c', '3 V', stamp), 'c', '', stamp);
  expect([coded.records!.c.value, coded.records!.c.measure]).toEqual(['C', undefined]);
  expect([locked_by_other({ ...f, records: { x: { value: 'C', name: '', date: '', visa: '', signedBy: 'other' } } }, 'x', null, ME), locked_by_other(coded, 'c', null, ME), locked_by_other(coded, 'zz', null, ME)])
    .toEqual([true, false, false]);
  expect([point_value(group, 'b', 'i2'), point_value(group, 'b', 'i1'), point_value(coded, 'c', null)]).toEqual(['NC', '', 'C']);
  expect([code_of('R9001'), code_of('NA'), code_of(''), code_of('X')]).toEqual(['R', 'NA', null, null]);

  const g = set_point(group, 'b', 'NA', stamp, 'i1');
  const line = (g.installations as { id: string; cells: Record<string, string>; visa: string; signedBy?: string }[])[0];
  expect([line.cells.b, line.visa, line.signedBy]).toEqual(['NA', 'LPE', ME]);
  const someoneElse = { ...unit('f3', ['a', 'b', 'c']), records: { a: { value: 'C', name: 'X', date: '', visa: '', signedBy: 'acc-other' } } };
  expect(first_open_point(someoneElse, someoneElse.sections![0].operations, null, ME)).toBe('b');
  expect(first_open_point(unit('f4', ['a', 'b'], ['a']), unit('f4', ['a', 'b'], ['a']).sections![0].operations, null, ME)).toBe('b');
});

test('entry saving: 600 ms after the last change, one save at a time, changes during a save saved after, failures kept', async () => {
  let clock = 0;
  const timers: { at: number; f: () => void; id: number }[] = [];
  let nextId = 0;
  const advance = async (ms: number) => {
    clock += ms;
    for (const t of [...timers].sort((a, b) => a.at - b.at)) {
      if (t.at <= clock) {
        timers.splice(timers.indexOf(t), 1);
        t.f();
      }
    }
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const saves: { fiche: Fiche; reserves: Reserve[] }[] = [];
  let release: (() => void) | null = null;
  let fail = false;
  const states: SaveState[] = [];
  const saver = new EntrySaver(unit('f1', ['a']), [], {
    save: (fiche, reserves) => {
      saves.push({ fiche, reserves });
      if (fail) return Promise.reject({ message: 'Cette mission est ouverte sur un autre de vos appareils.' });
      return new Promise<void>((r) => (release = r));
    },
    onState: (s) => states.push(s),
    onSaved: () => {},
    message: (e) => (e as { message: string }).message,
    setTimer: (f, ms) => {
      const id = ++nextId;
      timers.push({ at: clock + ms, f, id });
      return id;
    },
    clearTimer: (h) => {
      const i = timers.findIndex((t) => t.id === h);
      if (i >= 0) timers.splice(i, 1);
    },
  });
  const f1 = set_point(unit('f1', ['a']), 'a', 'C', stamp, null);
  saver.change(f1, []);
  await advance(599);
  expect(saves.length).toBe(0);
  saver.change(set_point(f1, 'a', 'NC', stamp, null), []);
  await advance(599);
  expect(saves.length).toBe(0);
  await advance(1);
  expect(saves.length).toBe(1);
  expect(saver.state).toBe('saving');
  // A change during the save waits for it, then goes.
  saver.change(set_point(f1, 'a', 'NA', stamp, null), []);
  await advance(600);
  expect(saves.length).toBe(1);
  release!();
  await advance(0);
  expect(saves.length).toBe(2);
  expect(states).toContain('changed');
  expect(saves[1].fiche.records!.a.value).toBe('NA');
  release!();
  await advance(0);
  expect([saver.state, saver.dirty]).toEqual(['saved', false]);
  // A failure keeps the entry and says so; the next change tries again.
  fail = true;
  saver.change(set_point(f1, 'a', 'C', stamp, null), []);
  expect(await saver.flush()).toBe(false);
  expect([saver.state, saver.message, save_line(saver.state, true)]).toEqual(['error', 'Cette mission est ouverte sur un autre de vos appareils.', 'Non enregistré']);
  fail = false;
  saver.change(set_point(f1, 'a', 'C', stamp, null), []);
  expect(save_line(saver.state, true)).toBe('Enregistrement…');
  const flushed = saver.flush();
  await advance(0);
  release!();
  expect(await flushed).toBe(true);
  expect([save_line('saved', true), save_line('saved', false)]).toEqual(['Enregistré', 'Hors ligne — enregistré sur l’appareil']);
});

test('a sheet’s procedure: its own reference or a sub-reference, published, the first in French numeric order', () => {
  const item = (id: string, reference: string, state = 'published') => ({ id, reference, state });
  const items = [
    item('a', 'INS-3571'), item('b', 'INS-357-10'), item('c', 'INS-357-2'), item('d', 'INS-357.0', 'withdrawn'), item('e', 'INS-35'),
  ];
  const cases: [typeof items, string, string | null][] = [
    [items, 'INS-357', 'c'], // "-2" before "-10"; INS-3571 and INS-35 are other procedures; a withdrawn one is never opened
    [[...items, item('f', 'INS-357')], 'INS-357', 'f'],
    [[item('g', 'INS-357.1'), item('h', 'ins-357-1')], 'INS-357', 'g'],
    [[item('i', 'INS-3571')], 'INS-357', null],
    [[], 'INS-357', null],
  ];
  for (const [list, reference, want] of cases) expect(sheet_procedure(list, reference)?.id ?? null, JSON.stringify(list.map((i) => i.reference))).toBe(want);
});

test('a procedure link: the reference written any way, the newest published by effective date then version', () => {
  const item = (id: string, reference: string, effectiveDate: string | null, version: string, state = 'published') => ({ id, reference, effectiveDate, version, state });
  const items = [
    item('a', 'MO-CDV-12', '2025-01-05', '3'),
    item('b', 'mo cdv 12', '2026-01-05', '2'),
    item('c', 'MO_CDV.12', '2026-01-05', '10'),
    item('d', 'MO–CDV–12', '2027-01-05', '1', 'withdrawn'),
    item('e', 'MO-CDV-120', '2028-01-05', '1'),
  ];
  expect(linked_procedure(items, 'MO-CDV-12')?.id).toBe('c');
  expect(linked_procedure(items, 'mocdv12')?.id).toBe('c');
  expect(linked_procedure(items.slice(0, 2), 'MO CDV 12')?.id).toBe('b');
  expect(linked_procedure(items, 'MO-CDV-13')).toBeNull();
});
