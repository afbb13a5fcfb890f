// Rules of the field screens that need no browser: anomaly-sheet batches and signatures, missions,
// cable matrices and signatures, and the discharge bench's files, frames, recorder and autosave.
import { test, expect } from '@playwright/test';
import {
  after_sending, batch_body, batch_register, batch_subject, clean_file_name, normalise, number_ranges, save_in_turn,
  selectable, sender_signature, sheet_file_name, stopped_batch_message, to_chase, import_message, FILTERS, INDICE_MAX, SUBJECT_MAX,
  counters, is_open, matches_filter, plural_s, reserve_reminders, matches_query, sheet_from_reserve, close_sheet, cancel_sheet, CLOSE_MESSAGE, CANCEL_MESSAGE,
} from '../../../web/src/fa/rules';
import {
  SLOT_DAY_MESSAGE, SLOT_ORDER_MESSAGE, WITHDRAWAL_REASON_TOO_LONG, display_state, merge_entry, merge_message, slot_check, slot_event_id,
  withdraw_target, withdrawal_reason_problem, add_targets, send_back_problem, SEND_BACK_REASON_MISSING, with_state,
} from '../../../web/src/missions/rules';
import {
  agent_signature, check_minima, diagram_segments, flagged, form_number, format_pk, matrix_keys, matrix_units, minimum_insulation, parse_pk, paste_block,
  pdf_file_name,
} from '../../../web/src/cables/rules';
import {
  LiveAutosave, LiveRecorder, MAX_FILE_BYTES, current_range, decode_frame, duration_text, flagged_elements, hourly_alert, ints_prompt, mca_amount, mca_settings, mca_time,
  mca_timeline, parse_bench_file, summary, voltage_range, write_bench_file, expected_floating,
} from '../../../web/src/battery/bench';
import { ALARM_REPEAT_MS, ALARM_TONES, BenchAlarms } from '../../../web/src/battery/alarm';
import type { FaSheet } from '../../../web/src/api/fiches_anomalie';
import type { Recording } from '../../../web/src/battery/bench';
import type { Mission } from '../../../web/src/api/missions';
import type { CahierVt } from '../../../web/src/cahier_vt/model';

function fa(number: number, over: Partial<FaSheet> = {}): FaSheet {
  return {
    number, status: 'a_envoyer', origin: 'VT', orderNumber: '', poste: 'PRS 77', centre: '', installation: '', installationName: '',
    referenceDocs: '', indice: '', subject: `Sujet ${number}`, description: '', proposals: '', blocking: false, reprise: false,
    createdBy: 'me', createdAt: '2026-03-01T10:00:00Z', cancelReason: '', ...over,
  };
}

function book(over: Partial<CahierVt> = {}): CahierVt {
  return {
    state: 'execution', trashedAt: null, creator: 'a', creatorName: 'A', responsible: null, createdAt: '', updatedAt: '',
    previousEdition: null, header: { title: 'Cahier VT Poste 77', number: '1', indice: '0' } as CahierVt['header'], references: [],
    aideMemoire: [], generics: [], fiches: [], reserves: [], ...over,
  };
}

test('batch subjects write numbers as ranges and name the register, a chase first', () => {
  expect(number_ranges([3, 4, 5, 7, 9, 10])).toBe('3 à 5, 7, 9, 10');
  expect(number_ranges([1, 2, 3, 4, 8])).toBe('1 à 4, 8');
  // Plurals from two; one register alone, or none, is no mix.
  expect([plural_s(0, 'fiche'), plural_s(1, 'fiche'), plural_s(2, 'fiche')]).toEqual(['0 fiche', '1 fiche', '2 fiches']);
  expect([batch_register([fa(1), fa(2)]), batch_register([fa(1, { origin: 'Contrôles' })]), batch_register([])]).toEqual([{ register: 'vt' }, { register: 'controles' }, { register: 'vt' }]);
  expect(batch_subject([fa(1), fa(2)], 'N-1', false)).toBe('FA VT n°1, 2 – N-1 – 2 fiches d’anomalie');
  // A run that ends the list, numbers given twice or out of order.
  expect([number_ranges([9, 7, 8, 8]), number_ranges([5, 1, 2]), number_ranges([])]).toEqual(['7 à 9', '1, 2, 5', '']);
  const sheets = [3, 4, 5, 7, 9, 10].map((n) => fa(n));
  expect(batch_subject(sheets, 'N-1', false)).toBe('FA VT n°3 à 5, 7, 9, 10 – N-1 – 6 fiches d’anomalie');
  expect(batch_subject([fa(2, { origin: 'Contrôles' })], 'N-1', true)).toBe('Relance – FA Contrôles n°2 – N-1 – 1 fiche d’anomalie');
  expect(batch_register([fa(1), fa(2, { origin: 'Contrôles' })])).toEqual({ error: 'Envoyez les FA VT et les FA contrôles séparément.' });
});

test('a first sending lists each sheet, blocking ones and repairs, and asks for the decision unless all are repairs', () => {
  const body = batch_body(
    [fa(2, { blocking: true, installationName: 'Aiguille 12' }), fa(1, { reprise: true })],
    { name: 'Poste 12', number: 'N-1' }, { name: 'Léa PETIT', function: 'Responsable VT' }, false,
  ).split('\n');
  expect(body.slice(0, 5)).toEqual([
    'Bonjour,', '', 'Veuillez trouver ci-joint 2 fiches d’anomalie VT du chantier Poste 12 (N-1), avec le bordereau d’envoi :',
    '- FA VT n°1 – PRS 77 – Sujet 1 (REPRISE réalisée – pour information)', '- FA VT n°2 – PRS 77 – Aiguille 12 – Sujet 2 (BLOQUANTE)',
  ]);
  expect(body).toContain('Attention : FA bloquante pour l’avancement des VT : n°2.');
  expect(body).toContain('Reprise déjà réalisée par nos équipes VT, transmise pour information et clôturée : n°1.');
  const two = batch_body([fa(1, { blocking: true }), fa(2, { blocking: true })], { name: 'P', number: 'N' }, { name: 'x', function: 'y' }, false);
  // One controls sheet: the singular, its register; a blocking repair is not listed as blocking.
  const single = batch_body([fa(5, { origin: 'Contrôles', blocking: true, reprise: true })], { name: 'P', number: 'N' }, { name: 'x', function: 'y' }, false).split('\n');
  expect(single[2]).toBe('Veuillez trouver ci-joint 1 fiche d’anomalie Contrôles du chantier P (N), avec le bordereau d’envoi :');
  expect(single.some((l) => l.startsWith('Attention'))).toBe(false);
  expect(two).toContain('Attention : FA bloquantes pour l’avancement des VT : n°1, 2.');
  expect(body).toContain('Merci de compléter la partie « Décision MOE » de chaque fiche et de nous la retourner.');
  const repairsOnly = batch_body([fa(1, { reprise: true })], { name: 'P', number: 'N' }, { name: 'x', function: 'y' }, false);
  expect(repairsOnly).toContain('Aucune décision n’est attendue.');
});

test('a sheet is to chase only more than 15 days after sending without acknowledgement', () => {
  const today = new Date(2026, 2, 31);
  expect(to_chase(fa(1, { status: 'envoyee', sent: { name: 'a', function: 'b', date: '2026-03-16' } }), today)).toBe(false);
  expect(to_chase(fa(1, { status: 'envoyee', sent: { name: 'a', function: 'b', date: '2026-03-15' } }), today)).toBe(true);
  expect(to_chase(fa(1, { status: 'envoyee', sent: { name: 'a', function: 'b', date: '2026-03-01' }, acknowledged: { name: 'M', function: '', date: '2026-03-02' } }), today)).toBe(false);
  expect(selectable(fa(1))).toBe(true);
  expect(selectable(fa(1, { status: 'ar_moe' }))).toBe(false);
});

test('the register\'s filters, search and counters: open until closed or cancelled, each status alone, any field searched', () => {
  const statuses = ['a_envoyer', 'envoyee', 'ar_moe', 'cloturee', 'annulee'] as const;
  const sheets = statuses.map((status, i) => fa(i + 1, { status }));
  expect(sheets.map(is_open)).toEqual([true, true, true, false, false]);
  const shown = Object.fromEntries(FILTERS.map(([filter]) => [filter, sheets.filter((f) => matches_filter(f, filter)).map((f) => f.number)]));
  expect(shown).toEqual({ all: [1, 2, 3, 4, 5], open: [1, 2, 3], a_envoyer: [1], envoyee: [2], ar_moe: [3], cloturee: [4], annulee: [5] });
  const found = fa(12, { subject: 'Câble coupé', description: 'Gaine FENDUE', installation: 'A12', installationName: 'Aiguille', referenceDocs: 'IN 1234' });
  const queries: [string, boolean][] = [['', true], ['  ', true], ['12', true], [' câble ', true], ['fendue', true], ['a12', true], ['aiguille', true], ['in 1234', true], ['signal', false]];
  for (const [q, hit] of queries) expect(matches_query(found, q), q).toBe(hit);
  expect(matches_query(fa(3), 'signal')).toBe(false);
  const today = new Date(2026, 2, 31);
  const late = { status: 'envoyee' as const, sent: { name: 'a', function: 'b', date: '2026-03-01' } };
  expect(counters([fa(1, { blocking: true }), fa(2, { ...late, blocking: true }), fa(3, { status: 'cloturee', blocking: true }), fa(4, late)], today))
    .toEqual({ open: 3, chase: 2, blocking: 2 });
  // A sent sheet is picked again to chase it, unless acknowledged or a repair already done.
  expect([fa(1, late), fa(1, { ...late, acknowledged: { name: 'M', function: '', date: '' } }), fa(1, { ...late, reprise: true })].map(selectable)).toEqual([true, false, false]);
});

test('a sheet raised from a reserve keeps 600 characters of its identification as subject; the index field takes 40', () => {
  const reserve = (identification: string) => ({ id: 'r1', number: 4, identification, observations: 'obs' });
  const subject = (n: number) => sheet_from_reserve(book(), 'b1', reserve('x'.repeat(n)), 7, 'me', 'OT 1', 'PRS').subject.length;
  expect([subject(599), subject(600), subject(601)]).toEqual([599, 600, 600]);
  expect([SUBJECT_MAX, INDICE_MAX]).toEqual([600, 40]);
  const raised = (kind: string, blocking?: boolean | null) =>
    sheet_from_reserve(book({ kind } as Partial<CahierVt>), 'b1', { ...reserve('Câble coupé'), blocking }, 7, 'me', 'OT 1', 'PRS');
  expect([raised('controles').origin, raised('vt').origin]).toEqual(['Contrôles', 'VT']);
  expect([raised('vt', true).blocking, raised('vt', false).blocking, raised('vt', null).blocking, raised('vt').blocking]).toEqual([true, false, false, false]);
  const made = raised('vt');
  expect(made.subject).toBe('Câble coupé');
  expect(made.createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/);
});

test('saving normalises acknowledgement, decision, closure and the acknowledged state', () => {
  const sent = fa(1, { status: 'envoyee', acknowledged: { name: 'MOE', function: '', date: '2026-03-02' }, closure: { observation: 'x', signature: { name: 'a', function: '', date: '' } } });
  const n = normalise(sent);
  expect(n.status).toBe('ar_moe');
  expect(n.closure).toBeUndefined();
  const back = normalise(fa(1, { status: 'ar_moe', acknowledged: { name: '', function: '', date: '2026-03-02' }, decision: { studyRequired: null, studyDate: '', studyBy: '', observations: '', decision: '' } }));
  expect(back.status).toBe('envoyee');
  expect(back.acknowledged).toBeUndefined();
  expect(back.decision).toBeUndefined();
  // Closing needs an observation and a date; cancelling a reason.
  expect([close_sheet(fa(1), '', '2026-03-03', { name: 'L', function: 'F' }, 'acc'), close_sheet(fa(1), 'Fait', '', { name: 'L', function: 'F' }, 'acc'), close_sheet(fa(1), '  ', '', { name: 'L', function: 'F' }, 'acc')])
    .toEqual([CLOSE_MESSAGE, CLOSE_MESSAGE, CLOSE_MESSAGE]);
  expect((close_sheet(fa(1), ' Fait ', '2026-03-03', { name: 'L', function: 'F' }, 'acc') as FaSheet).closure).toEqual({ observation: 'Fait', signature: { name: 'L', function: 'F', date: '2026-03-03', account: 'acc' } });
  expect([cancel_sheet(fa(1), ''), cancel_sheet(fa(1), '  ')]).toEqual([CANCEL_MESSAGE, CANCEL_MESSAGE]);
  expect((cancel_sheet(fa(1), 'Doublon') as FaSheet).status).toBe('annulee');
  // A decision holding only whether a study is required is kept, either answer.
  for (const studyRequired of [false, true]) {
    const kept = normalise(fa(1, { status: 'ar_moe', acknowledged: { name: 'MOE', function: '', date: '2026-03-02' }, decision: { studyRequired, studyDate: '', studyBy: ' ', observations: '', decision: '' } }));
    expect(kept.decision?.studyRequired, String(studyRequired)).toBe(studyRequired);
  }
  expect(after_sending(fa(4, { reprise: true }), { name: 'L', function: 'F' }, '2026-03-02', 'acc').status).toBe('cloturee');
  // The closure stays on a closed sheet or a repair; an acknowledgement moves only a sent sheet.
  const closure = { observation: 'x', signature: { name: 'a', function: '', date: '2026-03-03' } };
  const ack = { name: 'MOE', function: '', date: '2026-03-02' };
  const kept: [Partial<FaSheet>, boolean, string][] = [
    [{ status: 'cloturee', closure }, true, 'cloturee'], [{ status: 'envoyee', reprise: true, closure }, true, 'envoyee'], [{ status: 'a_envoyer', closure }, false, 'a_envoyer'],
    [{ status: 'a_envoyer', acknowledged: ack }, false, 'a_envoyer'], [{ status: 'cloturee', acknowledged: ack }, false, 'cloturee'],
  ];
  for (const [over, hasClosure, status] of kept) {
    const n = normalise(fa(1, over));
    expect([n.closure !== undefined, n.status], JSON.stringify(over)).toEqual([hasClosure, status]);
  }
});

test('a sheet saved again follows its acknowledgement: "A/R MOE" while it is whole, sent again once it is not', () => {
  const ack = { name: 'MOE', function: 'Chef de projet', date: '2026-03-02' };
  const first = normalise(fa(1, { status: 'envoyee', acknowledged: ack }));
  expect(first.status).toBe('ar_moe');
  // Saved again as it is, and with another whole acknowledgement: still "A/R MOE".
  expect(normalise(first).status).toBe('ar_moe');
  expect(normalise({ ...first, acknowledged: { ...ack, name: 'Autre MOE', date: '2026-03-05' } }).status).toBe('ar_moe');
  // Each way the acknowledgement stops being whole sends the sheet back to "envoyée", the acknowledgement dropped.
  const broken: [string, FaSheet['acknowledged']][] = [
    ['removed', null], ['no name', { ...ack, name: '' }], ['a blank name', { ...ack, name: '   ' }],
    ['no date', { ...ack, date: '' }], ['neither', { name: '', function: 'Chef de projet', date: '' }],
  ];
  for (const [name, acknowledged] of broken) {
    const again = normalise({ ...first, acknowledged });
    expect([again.status, again.acknowledged], name).toEqual(['envoyee', undefined]);
    // And given whole again, "A/R MOE" once more.
    expect(normalise({ ...again, acknowledged: ack }).status, name).toBe('ar_moe');
  }
});

test('file names keep letters, digits and "°", and import counts say only what is not zero', () => {
  expect(sheet_file_name(fa(7, { subject: 'Câble / coupé : "boîte"' }), 'N-1')).toBe('FA VT n°7 N-1 PRS 77 Câble coupé boîte.pdf');
  expect(clean_file_name('x'.repeat(200)).length).toBe(120);
  expect(import_message({ imported: 3, skipped: 0, invalid: 1 })).toBe('3 FA reprises du suivi Excel, 1 ligne incomplète ignorée.');
  expect(import_message({ imported: 1, skipped: 1, invalid: 2 })).toBe('1 FA reprise du suivi Excel, 1 déjà présente, 2 lignes incomplètes ignorées.');
  expect(import_message({ imported: 2, skipped: 2, invalid: 0 })).toBe('2 FA reprises du suivi Excel, 2 déjà présentes.');
  expect(import_message({ imported: 0, skipped: 0, invalid: 0 })).toBe('0 FA reprise du suivi Excel.');
  // The reminders of a sheet whose reserve is still open in the book.
  const withReserve = fa(3, { reserve: { cahierId: 'b', reserveId: 'r', reserveNumber: 4, cahierTitle: 'Cahier VT 77' } });
  expect([reserve_reminders(withReserve, true, true), reserve_reminders({ ...withReserve, status: 'cloturee' }, true, false), reserve_reminders(withReserve, true, false)]).toEqual([
    ['La réserve R4 du Cahier VT 77 restera à lever dans le cahier.'], ['Pensez à lever la réserve R4 du Cahier VT 77.'], ['La réserve R4 est encore ouverte dans le cahier.'],
  ]);
  expect([reserve_reminders(withReserve, false, true), reserve_reminders(withReserve, null, true), reserve_reminders(fa(3), true, true)]).toEqual([[], [], []]);
});

test('the sender’s signature is found by account, never by a namesake’s initials, and none when ambiguous', () => {
  const mine = book({
    fiches: [{ id: 'f', kind: 'unit', template: 1, templateTitle: '', identification: '', records: { o: { value: 'C', name: 'PETIT', date: '', visa: 'LPE', signedBy: 'acc-lea' } } }],
    signatures: { LPE: 'data:lea' },
  });
  // A namesake (same initials, another account) signs in another book with the same visa.
  const other = book({
    fiches: [{ id: 'g', kind: 'unit', template: 1, templateTitle: '', identification: '', records: { o: { value: 'C', name: 'PERRIN', date: '', visa: 'LPE', signedBy: 'acc-luc' } } }],
    signatures: { LPE: 'data:luc' },
  });
  const books = [{ id: 'b2', cahier: other }, { id: 'b1', cahier: mine }];
  expect(sender_signature({ name: 'Léa PETIT', function: '', date: '', account: 'acc-lea' }, books, null)).toBe('data:lea');
  expect(sender_signature({ name: 'Luc PERRIN', function: '', date: '', account: 'acc-luc' }, books, 'b2')).toBe('data:luc');
  expect(sender_signature({ name: 'Léa PETIT', function: '', date: '' }, books, null)).toBeNull();
  // The reserve's own book decides between two images of the same account; a lift signed by another account is not this sender's.
  const elsewhere = book({ ...mine, signatures: { LPE: 'data:lea-b3' } });
  expect(sender_signature({ name: 'Léa PETIT', function: '', date: '', account: 'acc-lea' }, [{ id: 'b1', cahier: mine }, { id: 'b3', cahier: elsewhere }], 'b3')).toBe('data:lea-b3');
  const liftedByOther = book({ ...mine, reserves: [{ id: 'r', number: 1, identification: '', observations: '', lift: { date: '', name: '', function: '', visa: 'XX', observations: '', signedBy: 'acc-luc' } }], signatures: { LPE: 'data:lea', XX: 'data:luc' } });
  expect(sender_signature({ name: '', function: '', date: '', account: 'acc-lea' }, [{ id: 'b1', cahier: liftedByOther }], 'b1')).toBe('data:lea');
  // Two images in the reserve's own book: none, even when another book has a single one.
  const both = book({ ...mine, reserves: [{ id: 'r', number: 1, identification: '', observations: '', lift: { date: '', name: '', function: '', visa: 'LP2', observations: '', signedBy: 'acc-lea' } }], signatures: { LPE: 'data:lea', LP2: 'data:lea-2' } });
  expect(sender_signature({ name: '', function: '', date: '', account: 'acc-lea' }, [{ id: 'b1', cahier: both }, { id: 'b3', cahier: elsewhere }], 'b1')).toBeNull();
  const twice = book({ ...mine, signatures: { LPE: 'data:lea' } });
  twice.reserves = [{ id: 'r', number: 1, identification: '', observations: '', lift: { date: '', name: '', function: '', visa: 'LP2', observations: '', signedBy: 'acc-lea' } }];
  twice.signatures = { LPE: 'data:lea', LP2: 'data:lea-2' };
  expect(sender_signature({ name: '', function: '', date: '', account: 'acc-lea' }, [{ id: 'b1', cahier: twice }], 'b1')).toBeNull();
});

test('a stopped batch says which sheets were saved and which one failed', async () => {
  const sheets = [fa(1), fa(2), fa(3)];
  const r = await save_in_turn(sheets, async (s) => {
    if (s.number === 3) throw { message: 'La FA a été modifiée ailleurs : rechargez-la avant de continuer.' };
  });
  expect(r.saved.map((s) => s.number)).toEqual([1, 2]);
  expect(stopped_batch_message(r.saved, r.failed!, 'refus')).toBe('FA enregistrées : n°1, 2. Arrêt sur la FA n°3 : refus');
  expect([stopped_batch_message([fa(1)], fa(2), 'x'), stopped_batch_message([], fa(2), 'x')]).toEqual(['FA enregistrée : n°1. Arrêt sur la FA n°2 : x', 'Aucune FA enregistrée. Arrêt sur la FA n°2 : x']);
});

function mission(over: Partial<Mission> = {}): Mission {
  return {
    number: 1, assignee: 'a', assigneeName: 'A', targets: [{ cahierId: 'b', fiche: 'f1' }], state: 'attribuee', createdBy: 'm',
    createdByName: 'M', createdAt: '', updatedAt: '', ...over,
  };
}

test('a mission’s displayed state follows its targets, transmission and entries', () => {
  expect(display_state(mission(), false, false)).toBe('attribuee');
  expect(display_state(mission(), true, false)).toBe('en_cours');
  expect(display_state(mission({ state: 'transmise' }), true, true)).toBe('transmise');
  expect(display_state(mission({ state: 'transmise' }), true, false)).toBe('recue');
  expect(display_state(mission({ targets: [{ cahierId: 'b', fiche: 'f1', review: { by: 'm', byName: '', at: '', decision: 'a_reprendre' } }] }), true, false)).toBe('a_reprendre');
  expect(display_state(mission({ state: 'transmise', targets: [{ cahierId: 'b', fiche: 'f1', review: { by: 'm', byName: '', at: '', decision: 'validee' } }] }), true, false)).toBe('validee');
  expect(display_state(mission({ state: 'annulee' }), true, false)).toBe('annulee');
  expect(slot_event_id('7c9e6679-7425-40de-944b-e07fc1f90ae7')).toBe('7c9e6679-7425-80de-944b-e07fc1f90ae7');
  expect(slot_event_id('7c9e6679-7425-80de-944b-e07fc1f90ae7')).toBe('7c9e6679-7425-80de-944b-e07fc1f90ae7');
  // A slot needs its day, and an end after its start.
  expect([slot_check('', '08:00', '10:00'), slot_check('2026-03-02', '08:00', '08:00'), slot_check('2026-03-02', '10:00', '08:00'), slot_check('2026-03-02', '08:00', '08:01')])
    .toEqual([SLOT_DAY_MESSAGE, SLOT_ORDER_MESSAGE, SLOT_ORDER_MESSAGE, null]);
  // An identifier of 15 characters has a 15th to replace; a shorter one is kept as it is.
  expect([slot_event_id('abcdefghijklmno'), slot_event_id('abcdefghijklmn')]).toEqual(['abcdefghijklmn8', 'abcdefghijklmn']);
});

test('withdrawing a fiche signs it, keeps the entry only when there is one and never changes an earlier withdrawal', () => {
  const earlier = { by: 'm0', byName: 'M0', at: 'avant', kept: false };
  const m = mission({ targets: [{ cahierId: 'b', fiche: 'f1' }, { cahierId: 'b', fiche: 'f2' }, { cahierId: 'b', fiche: 'f3', withdrawn: earlier }] });
  const cases: { target: number; reason: string; keep: boolean; entry: boolean; withdrawn: object }[] = [
    { target: 0, reason: '  Poste fermé  ', keep: true, entry: true, withdrawn: { by: 'm', byName: 'M', at: 'maintenant', reason: 'Poste fermé', kept: true } },
    { target: 0, reason: '', keep: true, entry: false, withdrawn: { by: 'm', byName: 'M', at: 'maintenant', kept: false } },
    { target: 1, reason: '   ', keep: false, entry: true, withdrawn: { by: 'm', byName: 'M', at: 'maintenant', kept: false } },
  ];
  for (const c of cases) {
    const next = withdraw_target(m, m.targets[c.target], { by: 'm', byName: 'M' }, 'maintenant', c.reason, c.keep, c.entry);
    expect(next.targets[c.target].withdrawn).toEqual(c.withdrawn);
    expect(next.targets.filter((_, i) => i !== c.target)).toEqual(m.targets.filter((_, i) => i !== c.target));
    expect(next.updatedAt).toBe('maintenant');
  }
  // A fiche already withdrawn keeps its withdrawal.
  expect(withdraw_target(m, m.targets[2], { by: 'm', byName: 'M' }, 'maintenant', 'encore', true, true).targets[2].withdrawn).toEqual(earlier);
  // A fiche sent back needs the reason the agent will read; a withdrawal does not.
  expect([send_back_problem(''), send_back_problem(' \t '), send_back_problem('Photo floue'), withdrawal_reason_problem('')])
    .toEqual([SEND_BACK_REASON_MISSING, SEND_BACK_REASON_MISSING, null, null]);
  expect(send_back_problem('é'.repeat(1000) + 'x')).toBe(WITHDRAWAL_REASON_TOO_LONG);
  // The reason is counted in bytes, as the record holds it.
  expect([withdrawal_reason_problem('é'.repeat(1000)), withdrawal_reason_problem('é'.repeat(1000) + 'x'), withdrawal_reason_problem(` ${'x'.repeat(2000)} `)])
    .toEqual([null, WITHDRAWAL_REASON_TOO_LONG, null]);
});

test('fiches added to a mission come after its targets, open, each once, and never beside one the mission holds', () => {
  const validated = { by: 'm', byName: 'M', at: '', decision: 'validee' as const };
  const m = mission({ targets: [
    { cahierId: 'b', fiche: 'f1' }, { cahierId: 'b', fiche: 'f2', review: validated }, { cahierId: 'b', fiche: 'f4', installation: 'i1' },
    { cahierId: 'b', fiche: 'f5', installation: 'i1', review: validated },
  ] });
  const next = add_targets(m, 'b', ['f3', 'f1', 'f2', 'f3', 'f4', 'f5'], 'maintenant');
  expect(next.targets.slice(0, 4)).toEqual(m.targets);
  // f1 is entrusted, f2 was validated as a whole, f4 is entrusted for one installation: none comes again; f5 was
  // validated for one installation only, so the whole fiche may be entrusted.
  expect(next.targets.slice(4)).toEqual([{ cahierId: 'b', fiche: 'f3' }, { cahierId: 'b', fiche: 'f5' }]);
  expect(next.updatedAt).toBe('maintenant');
  // Another book's fiche of the same identifier is another fiche.
  expect(add_targets(m, 'autre', ['f1'], 'x').targets.slice(4)).toEqual([{ cahierId: 'autre', fiche: 'f1' }]);
});

test('a mission keeps its transmission only while transmitted: sent back or cancelled, it goes without it', () => {
  const transmission = { at: 't', saisies: [{ entityId: 'e', digest: 'd'.repeat(64) }] };
  const handed = mission({ state: 'transmise', transmission });
  expect(with_state(handed, 'transmise', 'x')).toEqual({ ...handed, updatedAt: 'x' });
  for (const state of ['attribuee', 'annulee'] as const) {
    const next = with_state(handed, state, 'x');
    expect(next.state).toBe(state);
    expect('transmission' in next).toBe(false);
    expect(next.updatedAt).toBe('x');
  }
  expect(with_state(mission(), 'annulee', 'x')).toEqual({ ...mission(), state: 'annulee', updatedAt: 'x' });
});

test('validating an entry copies only empty lines, counts the others and renumbers the agent’s reserves', () => {
  const b = book({
    fiches: [{ id: 'f1', kind: 'unit', template: 57, templateTitle: 'Torches', identification: '', records: { o2: { value: 'C', name: 'X', date: '', visa: 'X' } } }],
    reserves: [{ id: 'r1', number: 1, identification: 'existante', observations: '', lift: null }, { id: 'r2', number: 2, identification: '', observations: '', lift: null }],
  });
  const entry = {
    fiche: { id: 'f1', kind: 'unit', template: 57, templateTitle: 'Torches', identification: '', records: {
      o1: { value: 'R9001', name: 'A', date: '', visa: 'AG' }, o2: { value: 'NC', name: 'A', date: '', visa: 'AG' }, o3: { value: 'C', name: 'A', date: '', visa: 'AG' },
    } },
    reserves: [{ id: 'ra', number: 9001, identification: 'Torche absente', observations: '', lift: null }],
  };
  const r = merge_entry(b, entry);
  expect(r.skipped).toBe(1);
  expect(r.book.fiches[0].records!.o1.value).toBe('R3');
  expect(r.book.fiches[0].records!.o2.value).toBe('C');
  expect(r.book.reserves.map((x) => x.number)).toEqual([1, 2, 3]);
  // A book without reserves numbers the agent's from 1; a record the agent left blank is not copied.
  const blank = { ...entry, fiche: { ...entry.fiche, records: { ...entry.fiche.records, o4: { value: '', name: 'A', date: '', visa: 'AG' } } } };
  const first = merge_entry(book({ fiches: b.fiches, reserves: [] }), blank);
  expect(first.book.reserves.map((x) => x.number)).toEqual([1]);
  expect(first.book.fiches[0].records!.o1.value).toBe('R1');
  expect(first.book.fiches[0].records!.o4).toBeUndefined();
  expect(merge_message(r.skipped)).toBe('1 pointage de l’agent n’ont pas été reportés : la fiche contenait déjà une autre valeur sur ces lignes. Rien n’a été remplacé.');
});

test('the MCA amount follows a recording whose current changes: interpolated between points, held after the last', () => {
  const p = (t: number, c: number): [number, number, number, number] => [t, 52, 10, c];
  // 1 Ah at 180 s, 5 Ah at 380 s, 6 Ah at 980 s; the MCA's own current left out.
  const steps = [p(0, 0), p(180, 1), p(380, 5), p(980, 6)];
  const rounded = (x: number | null) => (x === null ? null : Math.round(x * 1e6) / 1e6);
  expect([179.5, 180, 180.5, 280, 380, 680, 980, 2000].map((t) => rounded(mca_amount(steps, 0, t)))).toEqual([0, 0, 0.01, 2, 4, 4.5, 5, 5]);
  // The moment each amount is reached, between the recording's times; 0 from 180 s; never past the last amount.
  expect([0, 2, 4, 5, 6].map((amount) => rounded(mca_time(steps, 0, amount)))).toEqual([180, 280, 380, 980, null]);
  // 180 s inside the first step of a recording.
  const late = [p(0, 0), p(360, 2), p(720, 3)];
  expect(mca_amount(late, 0, 360)).toBe(1);
  // A recording that starts after 180 s counts its first capacity until then.
  expect(mca_amount([p(200, 2), p(400, 6)], 0, 400)).toBe(4);
  // Without points, the MCA's own current alone; no moment to tell. One point: from 180 s.
  expect(mca_amount([], 2, 3780)).toBe(2);
  expect(mca_time([], 2, 0)).toBeNull();
  expect(mca_time([p(0, 0)], 3600, 0)).toBe(180);
});

test('validating a group entry adds the installations the book lacks and fills only the empty cells of the others', () => {
  const group = (installations: { id: string; cells: Record<string, string> }[]) =>
    ({ id: 'g1', kind: 'group', template: 100, templateTitle: 'Regroupement', identification: '', installations }) as unknown as CahierVt['fiches'][number];
  const b = book({
    fiches: [group([{ id: 'i1', cells: { o1: 'C', o2: '' } }, { id: 'i2', cells: { o1: 'NC', o4: 'NA' } }])],
    reserves: [{ id: 'r1', number: 1, identification: '', observations: '', lift: null }],
  });
  const entry = {
    fiche: group([
      { id: 'i2', cells: { o1: 'C', o2: 'R7', o3: '', o4: 'C' } },
      { id: 'i1', cells: { o1: 'C', o2: 'NA' } },
      { id: 'i3', cells: { o1: 'R7' } },
    ]),
    reserves: [{ id: 'ra', number: 7, identification: 'Câble coupé', observations: '', lift: null }],
  };
  const r = merge_entry(b, entry);
  const lines = r.book.fiches[0].installations as { id: string; cells: Record<string, string> }[];
  expect(lines).toEqual([
    { id: 'i1', cells: { o1: 'C', o2: 'NA' } },
    { id: 'i2', cells: { o1: 'NC', o4: 'NA', o2: 'R2' } },
    { id: 'i3', cells: { o1: 'R2' } },
  ]);
  // The two cells holding another value are counted, the same value and blanks are not.
  expect(r.skipped).toBe(2);
  expect(merge_message(2)).toBe('2 pointages de l’agent n’ont pas été reportés : la fiche contenait déjà une autre valeur sur ces lignes. Rien n’a été remplacé.');
});

test('the insulation matrix follows the cable type and the minimum follows state and length', () => {
  expect(matrix_units({ kind: 'quarte', count: 5 })).toBe(10);
  const keys = matrix_keys(10);
  expect(keys.pairs).toHaveLength(45);
  expect(keys.earth).toHaveLength(10);
  expect(minimum_insulation('neuf', 600)).toBe(166.7);
  expect(minimum_insulation('en_service', 600)).toBe(16.7);
  expect(flagged('>150', 166.7)).toBe(false);
  expect(flagged('150', 166.7)).toBe(true);
  expect(flagged('2 000,5', 166.7)).toBe(false);
  expect(check_minima({ '2-1': '500', '3-1': '>90', 'T-1': '300', 'T-2': '250,5' })).toEqual({ wires: 90, earth: 250.5 });
  expect(paste_block(10, '3-1', '10\t20\n30', {})).toEqual({ '3-1': '10', '3-2': '20', '4-1': '30' });
  expect(parse_pk('12+34')).toBeCloseTo(12.034);
  expect(format_pk(parse_pk('12,5'))).toBe('12+500');
  expect([0.999, 1, 12.05, 0.005, 1234.5678, null, Number.NaN].map(format_pk)).toEqual(['0+999', '1+000', '12+050', '0+005', '1234+568', '', '']);
  expect(['12,5', ' 1 000 ', '-3', '', '  ', 'abc', '1,2,3'].map(form_number)).toEqual([12.5, 1000, -3, null, null, null, null]);
  // The diagram's segments share 120 to 880 by length when every length is known, else equally.
  const segments: [(number | null)[], [number, number][]][] = [
    [[], []], [[5], [[120, 880]]], [[1, 3], [[120, 310], [310, 880]]], [[null, 2], [[120, 500], [500, 880]]], [[0, 2], [[120, 500], [500, 880]]],
  ];
  for (const [lengths, out] of segments) expect(diagram_segments(lengths).map((s) => [s.x1, s.x2]), JSON.stringify(lengths)).toEqual(out);
  expect(pdf_file_name('C’12/3', ['Page de garde', 'Fiche d’isolement', 'Fiche de vie'])).toBe("Dossier de vie - C'12_3.pdf");
});

test('a cable agent gets a signature only when the name matches one visa of the books', () => {
  const signatory = (name: string, visa: string) => ({ name, function: '', date: '', visa });
  const a = book({ header: { ...book().header, preparation: signatory('Léa  Petit', 'LPE') }, signatures: { LPE: 'img-lea' } });
  const b = book({ header: { ...book().header, preparation: signatory('LEA PETIT', 'LPT') }, signatures: { LPT: 'img-other' } });
  expect(agent_signature('lea petit', [a])).toBe('img-lea');
  expect(agent_signature('Léa Petit', [a, b])).toBeNull();
  expect(agent_signature('Paul Roux', [a])).toBeNull();
  // A visa in a record or a reserve's lift is the signer's when the signer's name was kept, else the name typed.
  const signed = book({
    fiches: [{ id: 'f', kind: 'unit', template: 1, templateTitle: '', identification: '', records: { o: { value: 'C', name: 'LP', date: '', visa: 'LPE', signedName: 'Léa Petit' } } }],
    signatures: { LPE: 'img-lea' },
  });
  expect([agent_signature('Léa Petit', [signed]), agent_signature('LP', [signed])]).toEqual(['img-lea', 'img-lea']);
  const lifted = book({ reserves: [{ id: 'r', number: 1, identification: '', observations: '', lift: { date: '', name: 'LP', function: '', visa: 'LPT', observations: '', signedName: 'Léa Petit' } }], signatures: { LPT: 'img-lift' } });
  expect([agent_signature('Léa Petit', [lifted]), agent_signature('LP', [lifted])]).toEqual(['img-lift', null]);
  const typed = book({ reserves: [{ id: 'r', number: 1, identification: '', observations: '', lift: { date: '', name: 'Léa Petit', function: '', visa: 'LPT', observations: '' } }], signatures: { LPT: 'img-lift' } });
  expect(agent_signature('Léa Petit', [typed])).toBe('img-lift');
  // Two visas of one image, or one visa with two images in two books: no single signature to take.
  const twoVisas = book({ ...typed, signatures: { LPT: 'img', LPE: 'img' }, header: { ...book().header, preparation: { name: 'Léa Petit', function: '', date: '', visa: 'LPE' } } });
  expect(agent_signature('Léa Petit', [twoVisas])).toBeNull();
  expect(agent_signature('Léa Petit', [typed, { ...typed, signatures: { LPT: 'img-other' } }])).toBeNull();
});

const enc = (s: string) => new TextEncoder().encode(s);

test('a bench file is read, its bad lines counted, and written back in the same layout', () => {
  const file = 'BANC V2.1 48V 50A 52.10V 42.00V 20.0A 36000s 60s 01/03/2026_08:00:00\r\nREM1 Courbe client: SNCF\r\nREM2 Testeur: Léa\r\nREM3 Remarque: ok\r\n0 52.10 20.0 0.0\r\n60 51.90 20.0 0.3\r\n30 51.00 20.0 0.4\r\nabc\r\n120 51.80 20.0 0.7\r\n';
  const r = parse_bench_file('essai.txt', enc(file));
  expect([r.banc, r.version, r.gammeV, r.vDebut, r.vMin, r.gammeI, r.iDecharge, r.dureeMax, r.pas, r.debut]).toEqual(
    ['BANC', 'V2.1', 48, 52.1, 42, 50, 20, 36000, 60, '2026-03-01T08:00:00']);
  expect([r.client, r.testeur, r.remarque, r.ignorees, r.points.length]).toEqual(['SNCF', 'Léa', 'ok', 2, 3]);
  expect(r.points).toEqual([[0, 52.1, 20, 0], [60, 51.9, 20, 0.3], [120, 51.8, 20, 0.7]]);
  // A value that is not a number is written as an empty field.
  expect(write_bench_file({ ...r, points: [[60, 52, Number.NaN, 0.5]] }).split('\n')[4]).toBe('60 52.00  0.5');
  const again = parse_bench_file('x.txt', enc(write_bench_file(r)));
  expect(again.points).toEqual(r.points);
  expect(write_bench_file(r).split('\n')[0]).toBe('BANC V2.1 48V 50A 52.10V 42.00V 20.0A 36000s 60s 01/03/2026_08:00:00');
  // Volts to two places, amperes and ampere-hours to one, the final line end included.
  expect(write_bench_file(r).split('\n').slice(1)).toEqual(['REM1 Courbe client: SNCF', 'REM2 Testeur: Léa', 'REM3 Remarque: ok', '0 52.10 20.0 0.0', '60 51.90 20.0 0.3', '120 51.80 20.0 0.7', '']);
  // A header value that is not a finite number is written as an empty field.
  expect(write_bench_file({ ...r, gammeV: Number.NaN, vMin: Number.POSITIVE_INFINITY }).split('\n')[0]).toBe('BANC V2.1  50A 52.10V  20.0A 36000s 60s 01/03/2026_08:00:00');
  expect(() => parse_bench_file('sans.txt', enc('BANC 48V 20A\n0 1 2 3\n'))).toThrow('« sans.txt » n’est pas un fichier de mesure du banc de décharge : en-tête du banc introuvable.');
  expect(() => parse_bench_file('vide.txt', enc('BANC 48V 60s\nREM1 x\n'))).toThrow('« vide.txt » ne contient aucune mesure lisible.');
  const win = new Uint8Array([...enc('BANC 48V 60s\nREM2 Testeur: L'), 0xe9, ...enc('a\n0 1 2 3\n')]);
  expect(parse_bench_file('w.txt', win).testeur).toBe('Léa');
  // A data line is four numbers, the first a whole number of seconds: any other is counted as ignored.
  const odd = parse_bench_file('o.txt', enc('BANC 48V 60s\n0 52 10 0\n1.5 52 10 0\n60 52 10\n60 52 x 0\n60 x 10 0\n60 52 10 0 1\n30 52 10 0\n30 51 10 0\n20 51 10 0\n120 51,9 10 0,3\n'));
  // Times go forward or stay: a point at the same second is kept, one earlier is ignored.
  expect([odd.points.map((x) => x[0]), odd.ignorees]).toEqual([[0, 30, 30, 120], 6]);
  // A header without the bench's name: its first token is a range, nothing before it is a name or version.
  const bare = parse_bench_file('n.txt', enc('48V 50A 36000s 60s 21/03/2026_08:15:42\n0 1 2 3\n'));
  expect([bare.banc, bare.version, bare.gammeV, bare.debut]).toEqual(['', '', 48, '2026-03-21T08:15:42']);
  const dated = parse_bench_file('d.txt', enc('01/03/2026_08:00:00 BANC 48V 60s\n0 1 2 3\n'));
  expect([dated.banc, dated.version]).toEqual(['', '']);
  expect(summary(r).end).toBe('Décharge interrompue avant la fin');
});

test('a bench file of 8 MiB is read, one byte more is refused with its message', () => {
  const head = 'BANC 48V 60s\n0 52.10 20.0 0.0\n';
  const file = (size: number) => enc(head + '\n'.repeat(size - head.length));
  expect(parse_bench_file('gros.txt', file(MAX_FILE_BYTES)).points).toHaveLength(1);
  expect(() => parse_bench_file('gros.txt', file(MAX_FILE_BYTES + 1))).toThrow('« gros.txt » est trop volumineux pour un fichier de décharge.');
});

test('a duration is written in hours, minutes and seconds, rounded to the second and never below zero', () => {
  const cases: [number, string][] = [
    [0, '00h00mn00s'], [-5, '00h00mn00s'], [0.4, '00h00mn00s'], [59.6, '00h01mn00s'], [3599, '00h59mn59s'], [3600, '01h00mn00s'],
    [3661, '01h01mn01s'], [36_000 + 59 * 60 + 59, '10h59mn59s'],
  ];
  for (const [seconds, text] of cases) expect(duration_text(seconds), `${seconds} s`).toBe(text);
});

test('a recording\'s summary: the capacity recalculated from the current between points, its mean, duration and end', () => {
  const rec = (points: [number, number, number, number][], over: Partial<Recording> = {}): Recording => ({
    id: 'r', fichier: 'f', banc: '', version: '', gammeV: null, gammeI: null, vDebut: null, vMin: null, iDecharge: null, dureeMax: null, pas: null,
    debut: '', client: '', testeur: '', remarque: '', points, ignorees: 0, ...over,
  });
  // 20 A then 10 A over the first minute, 10 A for two more: 900 + 1,200 A·s from the second point's start at 60 s.
  const s = summary(rec([[60, 52, 20, 0.1], [120, 51.9, 10, 0.3], [240, 51.8, 10, 0.7]]));
  expect([s.measured, s.duration, s.end]).toEqual([0.7, 180, 'Décharge interrompue avant la fin']);
  expect(s.recalculated).toBeCloseTo(2100 / 3600, 9);
  expect(s.meanCurrent).toBeCloseTo(2100 / 180, 9);
  // Without any point: nothing measured, nothing lasted.
  expect(summary(rec([]))).toEqual({ measured: 0, recalculated: 0, meanCurrent: 0, duration: 0, end: 'Décharge interrompue avant la fin' });
  expect(summary(rec([]), true).end).toBe('Arrêt à l’apparition de l’alarme C (69,9 %)');
  // One point alone: no time has passed, no mean current.
  expect(summary(rec([[0, 52, 10, 0.5]]))).toMatchObject({ measured: 0.5, recalculated: 0, meanCurrent: 0, duration: 0 });
  // Two points a second apart: the mean current over that second.
  expect(summary(rec([[0, 52, 10, 0], [1, 52, 10, 0]]))).toMatchObject({ meanCurrent: 10, duration: 1 });
  // Complete once the last voltage is within 0.05 V of the minimum; the maximum duration reached within one step (60 s at least).
  const ends: [number, Partial<Recording>, string][] = [
    [41.5, { vMin: 41.95 }, 'Décharge complète (tension min atteinte)'], [42, { vMin: 41.95 }, 'Décharge complète (tension min atteinte)'],
    [42.01, { vMin: 41.95 }, 'Décharge interrompue avant la fin'], [40, { vMin: null }, 'Décharge interrompue avant la fin'],
    [50, { dureeMax: 3660, pas: 60 }, 'Durée max atteinte'], [50, { dureeMax: 3661, pas: 60 }, 'Décharge interrompue avant la fin'],
    [50, { dureeMax: 3700, pas: 100 }, 'Durée max atteinte'], [50, { dureeMax: 3701, pas: 100 }, 'Décharge interrompue avant la fin'],
    [50, { dureeMax: 3660, pas: 10 }, 'Durée max atteinte'], [50, { dureeMax: 3661, pas: null }, 'Décharge interrompue avant la fin'],
    [50, { dureeMax: null }, 'Décharge interrompue avant la fin'],
  ];
  for (const [u, over, end] of ends) expect(summary(rec([[0, 52, 10, 0], [3600, u, 10, 10]], over)).end, `${u} V ${JSON.stringify(over)}`).toBe(end);
});

test('frames decode by offset, ranges follow the first frame, and two frames in one second make one point', () => {
  const frame = (state: string, i: number, u: number, cap = 0) =>
    `${state}000000${String(i).padStart(3, '0')}0${'1'}${'00'}${'0420'}000${String(Math.round(u * 10)).padStart(4, '0')}0${'0'}${'00'}${String(cap).padStart(4, '0')}0X`;
  const f = decode_frame(frame('2', 20, 52.1))!;
  expect([f.state, f.stateText, f.current, f.voltage, f.minVoltage, f.maxHours]).toEqual([2, 'Décharge en cours', 20, 52.1, 42, 1]);
  expect(decode_frame(frame('5', 20, 52.1))!.stateText).toBe('Défaut du banc');
  // Every field at its own offset: state, current, maximum time, minimum voltage, voltage, elapsed time, capacity.
  const all = '2' + '000000' + '123' + '0' + '7' + '45' + '0421' + '000' + '0525' + '0' + '3' + '27' + '0815' + '0' + 'X';
  expect(decode_frame(all)).toEqual({
    state: 2, stateText: 'Décharge en cours', current: 123, maxHours: 7, maxMinutes: 45, minVoltage: 42.1, voltage: 52.5, elapsedHours: 3, elapsedMinutes: 27, capacity: 815,
  });
  expect(decode_frame('2' + '0'.repeat(33) + 'XY')).toBeNull();
  // A reading started by that frame lasts at most its 7 h 45 min.
  const long = new LiveRecorder();
  long.frame(decode_frame(all)!, 1_000_000);
  expect(long.recording!.dureeMax).toBe(7 * 3600 + 45 * 60);
  expect(voltage_range(30)).toBe(36);
  // Each range from its own lower limit: 12, 24, 36, 48, 127, 230 and 450 V; 50, 100 and 200 A up to their limit.
  const volts: [number, number][] = [[17.9, 12], [18, 24], [29.9, 24], [30, 36], [41.9, 36], [42, 48], [87.4, 48], [87.5, 127], [178.4, 127], [178.5, 230], [339.9, 230], [340, 450]];
  for (const [u, range] of volts) expect(voltage_range(u), `${u} V`).toBe(range);
  expect([50, 50.1, 100, 100.1].map(current_range)).toEqual([50, 100, 100, 200]);
  expect(current_range(50)).toBe(50);
  const rec = new LiveRecorder();
  expect(rec.frame(f, 1_000_000)).toBe(true);
  expect(rec.frame(f, 1_000_400)).toBe(false);
  expect(rec.frame(f, 1_001_100)).toBe(true);
  expect(rec.recording!.points).toHaveLength(2);
  // Both intervals count in the running total: 20 A over 1.1 s.
  expect(rec.recording!.points[1][3]).toBe(0);
  rec.frame(decode_frame(frame('3', 0, 48))!, 1_002_000);
  expect(rec.finished).toBe(true);
});

test('a live reading: named and dated at its first frame, its capacity to a tenth, its step the median of all steps', () => {
  const frame = (i: number, cap = 0) => decode_frame(`2000000${String(i).padStart(3, '0')}0100042000005200000${String(cap).padStart(4, '0')}0X`)!;
  const start = new Date(2026, 0, 5, 7, 8, 9).getTime();
  const rec = new LiveRecorder();
  rec.frame(frame(200), start);
  expect([rec.recording!.fichier, rec.recording!.debut]).toEqual(['decharge_20260105_07h08m09s.txt', '2026-01-05T07:08:09']);
  expect([rec.recording!.dureeMax, rec.recording!.gammeV, rec.recording!.gammeI, rec.recording!.vMin]).toEqual([3600, 48, 200, 42]);
  expect([rec.recording!.points, rec.recording!.ignorees]).toEqual([[[0, 52, 200, 0]], 0]);
  // Frames of another state neither start nor end a reading.
  const idle = new LiveRecorder();
  expect([idle.frame(decode_frame(`1${'0'.repeat(33)}X`)!, start), idle.frame(decode_frame(`3${'0'.repeat(33)}X`)!, start), idle.recording, idle.finished]).toEqual([false, false, null, false]);
  // 200 A for a minute: 3.33 Ah, kept to a tenth; the bench's own count wins when higher.
  rec.frame(frame(200), start + 60_000);
  expect(rec.recording!.points[1][3]).toBe(3.3);
  rec.frame(frame(200, 9), start + 63_000);
  rec.frame(frame(200, 9), start + 66_000);
  expect(rec.recording!.points.map((p) => p[3])).toEqual([0, 3.3, 9, 9]);
  // After a lost link the time goes on from the last point, or from the bench's own count when later.
  const link = new LiveRecorder();
  link.frame(frame(10), start);
  link.frame(frame(10), start + 66_000);
  link.interrupted();
  expect(link.frame(frame(10), start + 500_000)).toBe(false);
  link.frame(frame(10), start + 502_000);
  expect(link.recording!.points.map((p) => p[0])).toEqual([0, 66, 68]);
  link.interrupted();
  link.frame(decode_frame(`2000000${'010'}0${'1'}${'00'}${'0420'}000${'0520'}0${'0'}${'02'}${'0000'}0X`)!, start + 900_000);
  link.frame(frame(10), start + 903_000);
  expect(link.recording!.points.map((p) => p[0])).toEqual([0, 66, 68, 123]);
  // The charge counted between frames: the mean current over the wall-clock time, in ampere-hours.
  const hour = new LiveRecorder();
  hour.frame(frame(999), start);
  hour.frame(frame(999), start + 3_600_000);
  hour.frame(frame(0), start + 7_200_000);
  expect(hour.recording!.points.map((p) => p[3])).toEqual([0, 999, 1498.5]);
  // Steps of 60, 3 and 3 s: the median is 3.
  expect(rec.recording!.pas).toBe(3);
  const steps = (gaps: number[]) => {
    const r = new LiveRecorder();
    let at = start;
    r.frame(frame(10), at);
    for (const g of gaps) r.frame(frame(10), (at += g * 1000));
    return r.recording!.pas;
  };
  expect([steps([1, 3, 3]), steps([1, 1, 2, 5]), steps([2, 1, 1, 1]), steps([5, 5, 1]), steps([4, 5]), steps([4, 1])]).toEqual([3, 1, 1, 5, 4, 1]);
  expect(write_bench_file(rec.recording!).split('\n')[0]).toContain(' 05/01/2026_07:08:09');
  // A reading resumed after an interruption goes on from its last point: its time and its capacity.
  const again = new LiveRecorder();
  again.resume({ ...rec.recording!, points: [[0, 52, 10, 0], [120, 52, 10, 2.5]] }, start);
  expect(again.frame(frame(0), start + 1000)).toBe(false);
  expect(again.frame(frame(0), start + 3000)).toBe(true);
  expect(again.recording!.points[2]).toEqual([122, 52, 0, 2.5]);
  // Once ended, frames add nothing.
  expect(again.frame(decode_frame(`3${'0'.repeat(33)}X`)!, start + 4000)).toBe(false);
  expect([again.finished, again.frame(frame(0), start + 9000), again.recording!.points.length]).toEqual([true, false, 3]);
});

test('a live autosave waits while one runs, is due again at once after a failure, and a forced one saves before its time', async () => {
  let calls = 0;
  let release = () => {};
  let fail = false;
  const auto = new LiveAutosave(() => { calls++; return new Promise<void>((ok, ko) => { release = () => (fail ? ko(new Error('x')) : ok()); }); }, () => {});
  const first = auto.tick(0);
  expect(auto.due(100_000)).toBe(false);
  await auto.tick(100_000, true);
  expect(calls).toBe(1);
  release();
  await first;
  expect(auto.due(10_000)).toBe(false);
  const forced = auto.tick(10_000, true);
  expect(calls).toBe(2);
  fail = true;
  release();
  await forced;
  expect([auto.failures, auto.due(10_001)]).toEqual([1, true]);
});

test('a failed live autosave is retried at the next frame and warns after two failures in a row', async () => {
  let fail = true;
  let saves = 0;
  const warnings: number[] = [];
  const auto = new LiveAutosave(async () => {
    saves++;
    if (fail) throw new Error('disque plein');
  }, (n) => warnings.push(n));
  await auto.tick(0);
  expect(auto.due(1000)).toBe(true); // retried long before 30 s
  await auto.tick(1000);
  expect(warnings).toEqual([2]);
  fail = false;
  await auto.tick(2000);
  expect(auto.failures).toBe(0);
  expect(auto.due(20_000)).toBe(false);
  expect(auto.due(32_000)).toBe(true);
  expect(saves).toBe(3);
  expect(flagged_elements(['2,20', '2,21', '2,40'])).toEqual([false, false, true]);
  expect([flagged_elements(['2,20', '3,00']), flagged_elements(['2,20', '', '3,00'])]).toEqual([[false, false], [false, false, false]]);
  // Exactly 5 % from the median is not flagged.
  expect(flagged_elements(['10', '10', '10,5', '9,5'])).toEqual([false, false, false, false]);
  // An even count: the median is the mean of the two middle values.
  expect(flagged_elements(['5', '10', '10,4', '11'])).toEqual([true, false, false, true]);
  expect(flagged_elements(['2,0', '2,0', '2,2', '2,2'])).toEqual([false, false, false, false]);
});

test('MCA alarm timeline, INTS prompt and hourly element reading', async () => {
  // 100 Ah at 10 A on the bench, 2 A on the MCA: the capacity grows by 10/3600 Ah a second.
  const points: [number, number, number, number][] = [];
  for (let t = 0; t <= 14_400; t += 60) points.push([t, 52, 10, (10 * t) / 3600]);
  const settings = mca_settings({ cnMca: '', capacite: '100', iMca: '2', iBanc: '10', iTotal: '', cpPct: '', seuilB: '3cn', modeEssai: 'modules' })!;
  expect(settings).toMatchObject({ cn: 100, iMca: 2, iTotal: 12, mode: 'modules' });
  expect(mca_settings({ capacite: '', cnMca: '' })).toBeNull();
  expect([mca_settings({ capacite: '0' }), mca_settings({ capacite: '-5' })]).toEqual([null, null]);
  expect([mca_settings({ capacite: '1' })!.cn, mca_settings({ capacite: '0,5' })!.cn]).toEqual([1, 0.5]);
  expect(mca_settings({ capacite: '100' })!.iMca).toBe(0);
  // The expected floating voltage: 2.23 V and -3 mV/°C an element by default, at 20 °C without a temperature.
  const floats: [number | null, number | null, number | null, number][] = [[null, null, null, 53.52], [null, null, 30, 52.8], [2.25, -4, 10, 54.96], [2.25, null, 20, 54]];
  for (const [u, k, temp, v] of floats) expect(expected_floating(24, u, k, temp), `${u} ${k} ${temp}`).toBeCloseTo(v, 9);
  // The total is typed, or both currents together: one current alone gives no theoretical time.
  for (const [iMca, iBanc, iTotal, total] of [['2', '', '', null], ['', '10', '', null], ['2', '10', '', 12], ['2', '10', '15,5', 15.5], ['0', '10', '', 10]] as const) {
    expect(mca_settings({ capacite: '100', iMca, iBanc, iTotal })!.iTotal, `${iMca}/${iBanc}/${iTotal}`).toBe(total);
  }
  expect(mca_timeline(points, { ...settings, iTotal: null }).every((a) => a.theoretical === null)).toBe(true);
  // Nothing counts before 180 s; afterwards 12 A.
  expect(mca_amount(points, 2, 120)).toBe(0);
  expect(mca_amount(points, 2, 180 + 3600)).toBeCloseTo(12, 6);
  const timeline = mca_timeline(points, settings);
  expect(timeline.map((a) => a.label)).toEqual([
    'Alarme B « Dech Batt sect pres »', 'Coupure secteur (INTS)', 'Alarme A « Absence secteur »', 'Alarme C « Dech>CP »',
  ]);
  // B at 3 Ah: 900 s after 180 s; C at 30 Ah: 9,000 s after 180 s; theoretical times agree at a steady current.
  expect(timeline[0].at).toBeCloseTo(1080, 6);
  expect(timeline[0].theoretical).toBeCloseTo(1080, 6);
  expect(timeline[2].at).toBeCloseTo(1100, 6);
  expect(timeline[2].theoretical).toBeCloseTo(1100, 6);
  expect(timeline[3].at).toBeCloseTo(9180, 6);
  // 6 % of CP (30 Ah) is 1.8 Ah; a CP never reached reads as null.
  const sixCp = mca_timeline(points, { ...settings, seuilB: '6cp', cpPct: 80 });
  expect(sixCp[0].at).toBeCloseTo(180 + ((0.06 * 80) / 12) * 3600, 6);
  expect(sixCp[3].at).toBeNull();
  const coupure = mca_timeline(points, { ...settings, mode: 'coupure' });
  expect(coupure.map((a) => [a.label, a.at, a.theoretical])).toEqual([
    ['Alarme A « Absence secteur »', 20, 20], ['Passage en décharge confirmé', 180, 180], ['Alarme C « Dech>CP »', expect.closeTo(9180, 6), expect.closeTo(9180, 6)],
  ]);
  // A total current under one ampere still gives theoretical times; none at all, or a negative one, gives none.
  expect(mca_timeline(points, { ...settings, iTotal: 0.5 })[0].theoretical).toBeCloseTo(180 + (3 / 0.5) * 3600, 6);
  expect(mca_timeline(points, { ...settings, iTotal: -5 }).every((a) => a.theoretical === null)).toBe(true);

  // Before alarm B: how long until it; for 600 s after it: cut now; then nothing. No prompt in coupure mode.
  const early = points.filter((p) => p[0] <= 600);
  expect(ints_prompt(early, settings, 600)).toBe('À 3 % de Cn (alarme B), coupez le secteur : ouvrez l’INTS · dans 8 min environ.');
  const atB = points.filter((p) => p[0] <= 1200);
  expect(ints_prompt(atB, settings, 1200)).toBe('Alarme B atteinte (3 % de Cn) : coupez le secteur maintenant, ouvrez l’INTS.');
  expect(ints_prompt(atB, settings, 1680)).toBeNull();
  // Cut now until 600 s after alarm B, the last second included.
  expect(ints_prompt(atB, settings, 1679)).toBe('Alarme B atteinte (3 % de Cn) : coupez le secteur maintenant, ouvrez l’INTS.');
  // Before 180 s the wait until counting starts is added; a few seconds before B still says one minute.
  expect(ints_prompt(points.filter((p) => p[0] <= 60), settings, 60)).toBe('À 3 % de Cn (alarme B), coupez le secteur : ouvrez l’INTS · dans 17 min environ.');
  expect(ints_prompt(points.filter((p) => p[0] <= 1020), settings, 1075)).toBe('À 3 % de Cn (alarme B), coupez le secteur : ouvrez l’INTS · dans 1 min environ.');
  expect(ints_prompt(early, { ...settings, seuilB: '6cp' }, 600)).toContain('À 1,8 % de Cn (alarme B)');
  expect(ints_prompt(early, { ...settings, seuilB: '6cp', cpPct: 100 }, 600)).toContain('À 6 % de Cn (alarme B)');
  expect(ints_prompt(early, { ...settings, mode: 'coupure' }, 600)).toBeNull();
  // The countdown needs a current: under one ampere it still counts, none or a negative one says nothing.
  expect(ints_prompt(early, { ...settings, iTotal: 0.5 }, 600)).toContain('coupez le secteur : ouvrez l’INTS · dans');
  expect([null, 0, -3].map((iTotal) => ints_prompt(early, { ...settings, iTotal }, 600))).toEqual([null, null, null]);

  // The first 600 s of each full hour; the palier is named for the first two hours only.
  expect(hourly_alert(3599)).toBeNull();
  expect(hourly_alert(300)).toBeNull();
  expect(hourly_alert(3600)).toEqual({ hour: 1, title: '1 h de décharge : relevé des éléments', text: 'Relevez la tension de chaque élément et la tension batterie (palier « Après 1 heure de décharge »)' });
  expect(hourly_alert(7200 + 599)!.text).toContain('(palier « Après 2 heures de décharge »)');
  expect(hourly_alert(7200 + 600)).toBeNull();
  expect(hourly_alert(10_800)!.text).toBe('Relevez la tension de chaque élément et la tension batterie');
});

test('bench alerts ring when they show; the link and INTS ones again every 30 s until dismissed, the hourly once', () => {
  expect(ALARM_TONES.map((t) => [t.at, t.hz, t.seconds])).toEqual([[0, 880, 0.25], [0.35, 880, 0.25]]);
  let rings = 0;
  const alarms = new BenchAlarms(() => rings++);
  const heard = (from: number, to: number) => {
    const before = rings;
    for (let t = from; t <= to; t += 1000) alarms.tick(t);
    return rings - before;
  };
  alarms.set('link', 'Le banc ne répond plus', true, 0);
  alarms.set('link', 'Le banc ne répond plus', true, 5_000);
  expect(rings).toBe(1);
  expect([heard(1_000, ALARM_REPEAT_MS - 1_000), heard(ALARM_REPEAT_MS, ALARM_REPEAT_MS), heard(31_000, 90_000)]).toEqual([0, 1, 2]);
  // The link lost meanwhile: the new alert is heard at once, then on its own 30 s.
  alarms.set('link', 'Lecture du banc interrompue', true, 95_000);
  expect(rings).toBe(5);
  expect(heard(96_000, 124_000)).toBe(0);
  expect(heard(125_000, 125_000)).toBe(1);
  // The hourly reading rings once; with the INTS cut due at the same second, one ring serves both.
  alarms.set('hour', '1', false, 130_000);
  alarms.set('ints', 'ints', true, 125_000 - 1);
  expect(rings).toBe(8);
  expect(heard(126_000, 155_000)).toBe(1);
  // Dismissed, nothing more is heard; an alert shown again is heard again.
  alarms.set('link', null, true, 156_000);
  alarms.set('ints', null, true, 156_000);
  expect(heard(156_000, 400_000)).toBe(0);
  alarms.set('link', 'Le banc ne répond plus', true, 401_000);
  expect(rings).toBe(10);
});
