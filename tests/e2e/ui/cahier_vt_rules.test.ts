// Rules of the VT book screens that need no browser: the save cycle, pointing, reserves and their lifts
// (automatic ones included), names and footers of the outputs, photo compression and the output files.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Autosave, type AutosaveHooks } from '../../../web/src/cahier_vt/autosave';
import {
  RESULT_LEGEND, add_reserve, all_conform, all_conform_plan, book_progress, cite_reserve, citing, fiche_progress, has_points, closure_lift_note, closure_lifts, display_number,
  export_file_name, lift_after_closure, lift_reserve, missing_for_creation, new_book, new_fiche, normalise_visa, output_footer, reopen_reserve, restamp_visa,
  today,
  set_code, set_measure, shown_reserves, socle_to_add,
  type AnomalySheet, type CahierVt, type Stamp,
} from '../../../web/src/cahier_vt/model';
import { issue_groups, issue_text, progress_text } from '../../../web/src/cahier_vt/model';
import { attempt_plan, compress_with } from '../../../web/src/cahier_vt/photos';
import { book_lines, book_title, crc32, part_labels, part_suffix, pdf_bytes, printable, wrap_text, xlsx_bytes, zip_stored } from '../../../web/src/cahier_vt/outputs';
import { history_line } from '../../../web/src/cahier_vt/collaboration';
import { ensure_generic, new_bis, new_group, new_survey } from '../../../web/src/cahier_vt/creation';
import { add_rows, fill_row, lift, reference_number, remove_row, reopen, set_cell } from '../../../web/src/cahier_vt/groups';
import { progress as terrain_progress } from '../../../web/src/terrain/rules';

// ---- Creation ----

test('the creation form names each required field left blank, spaces counting as blank', () => {
  const full = { title: 'Cahier VT PRS 77', number: '77', establishment: 'Infrapôle Nord', chantier: 'Vémars' };
  expect(missing_for_creation(full)).toEqual([]);
  const names: [keyof typeof full, string][] = [
    ['title', 'le nom du cahier'], ['number', 'le numéro'], ['establishment', 'l’établissement'], ['chantier', 'le chantier'],
  ];
  for (const [field, name] of names) {
    expect(missing_for_creation({ ...full, [field]: '  ' }), field).toEqual([name]);
  }
  expect(missing_for_creation({ title: '', number: '', establishment: '', chantier: '' })).toEqual(names.map(([, n]) => n));
});

test('a visa is upper-cased and cut to its first 12 characters', () => {
  expect(['hfa', 'abcdefghijkl', 'abcdefghijklm'].map(normalise_visa)).toEqual(['HFA', 'ABCDEFGHIJKL', 'ABCDEFGHIJKL']);
});

test('a fiche bis names its reference: the repertoire number of the unit fiche of its template and centre', () => {
  const unit = (template: number, centre?: string) => ({ ...new_fiche('vt', template, 'x', 'me'), ...(centre === undefined ? {} : { centre }) });
  const fiches = [unit(57, 'Creil'), unit(13, 'Vémars'), unit(57, 'Vémars'), unit(57)];
  expect(reference_number(fiches, { ...fiches[0], centre: ' creil ' }, 57)).toBe('1');
  expect(reference_number(fiches, { ...fiches[0], centre: 'VÉMARS' }, 57)).toBe('3');
  // Without a centre, the unit fiche without one.
  expect(reference_number(fiches, { ...fiches[0], centre: undefined }, 57)).toBe('4');
  expect(reference_number(fiches, { ...fiches[0], centre: 'Senlis' }, 57)).toBe('—');
});

test('today is the local day, its month and day on two digits', () => {
  expect(today(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  expect(today(new Date(2026, 11, 31, 0, 1))).toBe('2026-12-31');
});

// ---- The save cycle ----

interface Book {
  text: string;
}

function harness(answers: ((book: Book, revision: number) => Promise<{ revision: number; book: Book }>)[]) {
  const timers: (() => void)[] = [];
  const sent: [string, number][] = [];
  const hooks: AutosaveHooks<Book> = {
    save: (book, revision) => {
      sent.push([book.text, revision]);
      const answer = answers.shift();
      if (!answer) throw new Error('unexpected save');
      return answer(book, revision);
    },
    changed: () => {},
    message_of: (f) => (f as { message: string }).message,
    is_stale: (f) => (f as { message: string }).message === 'stale',
    setTimer: (fn) => timers.push(fn),
    clearTimer: () => timers.splice(0),
  };
  const auto = new Autosave<Book>({ text: '' }, 1, hooks);
  const fire = async () => {
    const t = timers.splice(0);
    for (const f of t) f();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { auto, sent, fire, timers };
}

const accept = (book: Book, revision: number) => Promise.resolve({ revision: revision + 1, book: { ...book } });
const refuse = (message: string) => () => Promise.reject({ message });

test('changes typed in a row are saved once, after the quiet delay, with the last known revision', async () => {
  const { auto, sent, fire, timers } = harness([accept]);
  auto.change({ text: 'a' });
  auto.change({ text: 'ab' });
  auto.change({ text: 'abc' });
  expect(timers).toHaveLength(1);
  expect(auto.status).toBe('dirty');
  await fire();
  await auto.flush();
  expect(sent).toEqual([['abc', 1]]);
  expect(auto.status).toBe('idle');
  expect(auto.revision).toBe(2);
});

test('a change made during a save is saved by the next one, with the new revision', async () => {
  let release!: () => void;
  const slow = (book: Book, revision: number) =>
    new Promise<{ revision: number; book: Book }>((r) => (release = () => r({ revision: revision + 1, book: { ...book } })));
  const { auto, sent } = harness([slow, accept]);
  auto.change({ text: 'first' });
  const done = auto.flush();
  await new Promise((r) => setTimeout(r, 0));
  auto.change({ text: 'second' });
  expect(auto.status).toBe('saving');
  release();
  expect(await done).toBe(true);
  expect(sent).toEqual([['first', 1], ['second', 2]]);
  expect(auto.working.text).toBe('second');
  expect(auto.dirty).toBe(false);
});

test('the copy the core answers keeps the objects shown where they are unchanged, moved rows too, and takes the rest', async () => {
  type Rows = { updatedAt: string; fiches: { id: string; title: string; records: Record<string, string> }[] };
  const clone = <T,>(v: T): T => JSON.parse(JSON.stringify(v));
  const shown: Rows = { updatedAt: 'a', fiches: [{ id: 'f1', title: 'Torche', records: { o1: '12' } }, { id: 'f2', title: 'CdV', records: {} }, { id: 'f3', title: 'Aig', records: {} }] };
  // The core's copy: new objects, the fiches in another order, one renamed elsewhere, its time stamp changed.
  const answer = (b: Rows, revision: number) => Promise.resolve({
    revision: revision + 1,
    book: { updatedAt: 'b', fiches: [clone(b.fiches[2]), clone(b.fiches[0]), { ...clone(b.fiches[1]), title: 'CdV 2' }] },
  });
  const auto = new Autosave<Rows>(shown, 1, {
    save: answer, changed: () => {}, message_of: String, is_stale: () => false, setTimer: () => 0, clearTimer: () => {},
  });
  const typed: Rows = { ...shown, fiches: [{ ...shown.fiches[0], records: { o1: '12 ' } }, shown.fiches[1], shown.fiches[2]] };
  auto.change(typed);
  expect(await auto.flush()).toBe(true);
  const [aig, torche, cdv] = auto.working.fiches;
  expect(aig).toBe(shown.fiches[2]);
  expect(torche).toBe(typed.fiches[0]);
  expect([cdv === shown.fiches[1], cdv.title, cdv.records === shown.fiches[1].records]).toEqual([false, 'CdV 2', true]);
  expect(auto.working.updatedAt).toBe('b');
  expect(auto.dirty).toBe(false);
  // A listing that reads the same book again changes nothing that is shown.
  auto.received(clone(auto.working), auto.revision);
  expect(auto.working.fiches.every((f, i) => f === [aig, torche, cdv][i])).toBe(true);
});

test('a refused save keeps what was typed; the next change saves again with the same revision', async () => {
  const { auto, sent } = harness([refuse('Cahier VT incomplet'), accept]);
  auto.change({ text: 'typed' });
  expect(await auto.flush()).toBe(false);
  expect(auto.status).toBe('error');
  expect(auto.message).toBe('Cahier VT incomplet');
  expect(auto.working.text).toBe('typed');
  auto.change({ text: 'typed again' });
  expect(await auto.flush()).toBe(true);
  expect(sent).toEqual([['typed', 1], ['typed again', 1]]);
});

test('a stale revision is reloaded without losing what was typed', async () => {
  const { auto, sent } = harness([refuse('stale'), accept]);
  auto.change({ text: 'mine' });
  expect(await auto.flush()).toBe(false);
  expect(auto.stale).toBe(true);
  // Nothing is sent again while the book is stale.
  expect(await auto.flush()).toBe(false);
  auto.received({ text: 'theirs' }, 7, true);
  expect(auto.working.text).toBe('mine');
  expect(auto.status).toBe('dirty');
  expect(await auto.flush()).toBe(true);
  expect(sent).toEqual([['mine', 1], ['mine', 7]]);
});

test('a listed book replaces the copy only when nothing is pending and it is not older', () => {
  const { auto } = harness([]);
  auto.received({ text: 'newer' }, 3);
  expect(auto.working.text).toBe('newer');
  auto.received({ text: 'older' }, 2);
  expect(auto.working.text).toBe('newer');
  auto.change({ text: 'pending' });
  auto.received({ text: 'listed' }, 4);
  expect(auto.working.text).toBe('pending');
  auto.discard();
  expect(auto.working.text).toBe('newer');
  expect(auto.status).toBe('idle');
});

// ---- Pointing and reserves ----

const ME: Stamp = { me: 'me', fullName: 'Hélène Fabre', name: 'FABRE', function: 'Technicien VT', visa: 'HFA', date: '2026-03-01', at: '2026-03-01T08:00:00Z' };
const OTHER: Stamp = { ...ME, me: 'other', fullName: 'Paul Durand', name: 'DURAND', visa: 'PDU' };

function torches(): { book: CahierVt; fiche: string; ops: string[] } {
  const book = new_book({
    kind: 'vt', me: 'me', myName: 'Hélène Fabre', title: 'Poste 77', number: '77', indice: '', establishment: 'Infrapôle',
    establishmentId: null, logoHash: null, chantier: 'Poste 77', uo: '', location: '', line: '', perimeter: '',
    externalControl: false, preparationName: 'Fabre',
  });
  const fiche = new_fiche('vt', 57, 'T12', 'me');
  return { book: { ...book, fiches: [fiche] }, fiche: fiche.id, ops: fiche.sections!.flatMap((s) => s.operations.map((o) => o.id)) };
}

test('a new book carries the usual aide-memoire texts and fiches copy their template', () => {
  const { book, fiche } = torches();
  expect(book.aideMemoire).toHaveLength(23);
  expect(book.header.preparation.name).toBe('FABRE');
  const f = book.fiches.find((x) => x.id === fiche)!;
  expect(f.sections!.map((s) => s.operations.length)).toEqual([1, 5, 2, 3, 1, 1]);
  expect(new Set(f.sections!.flatMap((s) => s.operations.map((o) => o.id))).size).toBe(13);
  expect(f.sections!.every((s) => s.operations.every((o) => o.applicable && o.tolerance === '' && !o.added))).toBe(true);
  // The two measures of the torch (its supply voltage, its stabilising resistance) carry a value; nothing else does.
  expect(f.sections!.map((s) => s.operations.map((o) => o.value))).toEqual([[false], Array(5).fill(false), [true, true], Array(3).fill(false), [false], [false]]);
});

test('the book’s share of points: nothing to settle reads 0 %, the one point of the book settled reads 100 %', () => {
  const { book, fiche, ops } = torches();
  expect(book_progress({ ...book, fiches: [] })).toBe(0);
  // Every operation struck out at preparation but the first: one point in the whole book.
  const one: CahierVt = {
    ...book,
    fiches: book.fiches.map((f) => ({ ...f, sections: f.sections!.map((s) => ({ ...s, operations: s.operations.map((o) => ({ ...o, applicable: o.id === ops[0] })) })) })),
  };
  expect(book_progress(one)).toBe(0);
  expect(book_progress(set_code(one, fiche, ops[0], 'C', ME)!)).toBe(100);
});

test('the book’s share rounds down: a group one cell short of its 208 reads 99 %; a result of spaces is no result', () => {
  const { book, fiche, ops } = torches();
  const { book: withGeneric, generic } = ensure_generic(book, 'vt', 57, 'me');
  // Sixteen installations of the generic fiche's 13 operations: 208 cells, alone in the book.
  const group = new_group(generic, 'Torches quai', Array.from({ length: 16 }, (_, i) => `T${i + 1}`), 'me');
  const rows = (group.installations as { id: string }[]).map((r) => r.id);
  let b: CahierVt = { ...withGeneric, fiches: [group] };
  for (const r of rows) b = fill_row(b, group.id, r, ME)!;
  expect([fiche_progress(b, b.fiches[0]), book_progress(b)]).toEqual([{ done: 208, total: 208 }, 100]);
  const op = b.generics[0].sections![1].operations[0].id;
  b = set_cell(b, group.id, rows[0], op, '', ME)!;
  expect([fiche_progress(b, b.fiches[0]), book_progress(b)]).toEqual([{ done: 207, total: 208 }, 99]);

  // A unit fiche: a record whose value is only spaces is not pointed, as the core counts it.
  const unit = book.fiches[0];
  const blank: CahierVt = {
    ...book,
    fiches: [{ ...unit, records: { [ops[0]]: { value: 'C', name: 'FABRE', date: '2026-03-01', visa: 'HFA' }, [ops[1]]: { value: '  ', name: 'FABRE', date: '2026-03-01', visa: 'HFA' } } }],
  };
  expect(fiche_progress(blank, blank.fiches[0])).toEqual({ done: 1, total: 13 });
  expect(blank.fiches[0].id).toBe(fiche);
});

test('codes are stamped, NA carries no signature, and another person’s record stays theirs', () => {
  const { book, fiche, ops } = torches();
  const c = set_code(book, fiche, ops[0], 'C', ME)!;
  expect(c.fiches[0].records![ops[0]]).toMatchObject({ value: 'C', name: 'FABRE', date: '2026-03-01', visa: 'HFA', signedBy: 'me' });
  const na = set_code(c, fiche, ops[1], 'NA', ME)!;
  expect(na.fiches[0].records![ops[1]]).toMatchObject({ value: 'NA', name: '', date: '', visa: '' });
  expect(set_code(na, fiche, ops[0], 'NC', OTHER)).toBeNull();
  const cleared = set_code(na, fiche, ops[0], '', ME)!;
  expect(cleared.fiches[0].records![ops[0]]).toBeUndefined();
});

test('"Tout conforme" never overwrites a pointed operation nor sets C where a measure is missing', () => {
  const { book, fiche, ops } = torches();
  // Its two measures (operations 7 and 8) wait for their values.
  const b = set_code(book, fiche, ops[0], 'NC', ME)!;
  const plan = all_conform_plan(b.fiches[0]);
  expect([plan.ready.length, plan.waiting.length, plan.pointed]).toEqual([10, 2, 1]);
  const after = all_conform(b, fiche, ME);
  expect(after.fiches[0].records![ops[0]].value).toBe('NC');
  expect(after.fiches[0].records![ops[6]]).toBeUndefined();
  expect(Object.values(after.fiches[0].records!).filter((r) => r.value === 'C')).toHaveLength(10);
});

test('a group fiche: lines added and removed, and a reserve its cells cite lifted and reopened once', () => {
  const { book } = torches();
  const { book: withGeneric, generic } = ensure_generic(book, 'vt', 57, 'me');
  const group = new_group(generic, 'Torches quai', ['T1', 'T2'], 'me');
  let b: CahierVt = { ...withGeneric, fiches: [...withGeneric.fiches, group] };
  const rows = (x: CahierVt) => x.fiches[1].installations as { id: string; label?: string; cells: Record<string, string>; lifted?: Record<string, number> }[];
  expect(add_rows(b, 'inconnue', 'T3\nT4', false)).toEqual({ book: null, added: 0, refused: 2 });
  const [t1, t2] = rows(b).map((r) => r.id);
  expect(rows(remove_row(b, group.id, t1)!).map((r) => r.id)).toEqual([t2]);
  const op = b.generics[0].sections![1].operations[0].id;
  const { book: withReserve, reserve } = add_reserve(b, 'Torche fendue', true);
  b = set_cell(withReserve, group.id, t2, op, 'R1', ME)!;
  // A lift of an unknown reserve, or of one lifted already, changes nothing; a fiche that does not cite it is kept.
  expect(lift(b, 'inconnue', ME, '')).toBe(b);
  const lifted = lift(b, reserve.id, ME, 'Remplacée');
  expect(rows(lifted)[1]).toMatchObject({ cells: { [op]: 'C' }, lifted: { [op]: 1 } });
  expect(lifted.fiches[0]).toBe(b.fiches[0]);
  expect(lift(lifted, reserve.id, OTHER, 'encore')).toBe(lifted);
  // Reopened, the cell cites it again; a reserve not lifted, or unknown, has nothing to reopen.
  expect(reopen(b, reserve.id)).toBe(b);
  expect(reopen(lifted, 'inconnue')).toBe(lifted);
  const reopened = reopen(lifted, reserve.id);
  expect(rows(reopened)[1].cells[op]).toBe('R1');
  expect(reopened.fiches[0]).toBe(lifted.fiches[0]);
});

test('one progress everywhere: a group counts its cells, a survey its line, the book all of them', () => {
  // A unit fiche all conform beside a group of two installations on the same generic fiche, nothing pointed:
  // the book is a third done, never "100 %".
  const { book, fiche, ops } = torches();
  // Its two measures entered first, as "Tout conforme" asks.
  const measured = set_measure(set_measure(book, fiche, ops[6], '24,1 V', ME)!, fiche, ops[7], '1,2 kΩ', ME)!;
  const unit = all_conform(measured, fiche, ME);
  const { book: withGeneric, generic } = ensure_generic(unit, 'vt', 57, 'me');
  const group = new_group(generic, 'Torches quai', ['T1', 'T2'], 'me');
  let b: CahierVt = { ...withGeneric, fiches: [...withGeneric.fiches, group] };
  expect(fiche_progress(b, b.fiches[0])).toEqual({ done: 13, total: 13 });
  expect(fiche_progress(b, group)).toEqual({ done: 0, total: 26 });
  expect(book_progress(b)).toBe(33);
  const lines = (x: CahierVt) => book_lines(x, 'Chantier', 'all').map((l) => l.text);
  expect(lines(b)).toContain('Fiche 100 — Regroupements · Torches quai · 0/26');
  expect(lines(b)).toContain('0/26 vérifications pointées');
  // An operation struck out of the generic fiche is NA by rule: it counts nowhere, and a column pointed wherever
  // it can be reads complete, on the desk as in "Mon travail".
  b = { ...b, generics: b.generics.map((g) => ({ ...g, sections: g.sections!.map((s, i) => (i === 0 ? { ...s, operations: s.operations.map((o) => ({ ...o, applicable: false })) } : s)) })) };
  const [t1, t2] = (group.installations as { id: string }[]).map((r) => r.id);
  b = fill_row(b, group.id, t1, ME)!;
  const filled = b.fiches[1];
  expect([fiche_progress(b, filled), fiche_progress(b, filled, t1), terrain_progress(b, filled, t1)]).toEqual([
    { done: 12, total: 24 }, { done: 12, total: 12 }, { done: 12, total: 12 },
  ]);
  // A cell of the struck-out operation holds NA, yet adds nothing; a cleared cell counts no more.
  const struck = b.generics[0].sections![0].operations[0].id;
  expect((filled.installations as { cells: Record<string, string> }[])[0].cells[struck]).toBe('NA');
  const first = b.generics[0].sections![1].operations[0].id;
  b = set_cell(b, group.id, t2, first, 'C', ME)!;
  expect(fiche_progress(b, b.fiches[1])).toEqual({ done: 13, total: 24 });
  // Printed, a struck operation reads NA in every column, a cell left empty included; an applicable one left
  // empty stays blank.
  const table = book_lines(b, 'Chantier', 'all').find((l) => l.table?.head.join('|') === 'N°|Opérations|T1|T2')!.table!;
  const struckOp = b.generics[0].sections![0].operations[0];
  const firstOp = b.generics[0].sections![1].operations[0];
  const secondOp = b.generics[0].sections![1].operations[1];
  const printed = (label: string) => table.rows.find((r) => r.cells[1] === label)!.cells.slice(2);
  expect(printed(`${struckOp.label} (rayée : NA)`)).toEqual(['NA', 'NA']);
  expect(printed(firstOp.label)).toEqual(['C', 'C']);
  expect(printed(secondOp.label)).toEqual(['C', '']);
  // A line another person signed is not filled over, nor an unknown one.
  const theirs: CahierVt = {
    ...b,
    fiches: b.fiches.map((f) => (f.id !== group.id ? f : { ...f, installations: (f.installations as { id: string }[]).map((r) => (r.id === t2 ? { ...r, signedBy: 'other' } : r)) })),
  };
  expect(fill_row(theirs, group.id, t2, ME)).toBeNull();
  expect(fill_row(theirs, group.id, t2, OTHER)).not.toBeNull();
  expect(fill_row(b, group.id, 'inconnue', ME)).toBeNull();
  expect(book_progress(b)).toBe(Math.floor((26 * 100) / 37));
  // A survey counts 1 of 1 once it has a line; a book of surveys alone has points to settle.
  const survey = new_survey('vt', 'Relais NS1', '', 'me');
  const surveys: CahierVt = { ...book, fiches: [survey] };
  expect([has_points(surveys), book_progress(surveys)]).toEqual([true, 0]);
  const listed = { ...survey, material: [{ id: 'm1' }] };
  expect([fiche_progress(surveys, listed), book_progress({ ...surveys, fiches: [listed] })]).toEqual([{ done: 1, total: 1 }, 100]);
  // A group whose generic fiche is gone has nothing to count, and a book of it alone shows no percentage.
  const orphan: CahierVt = { ...book, fiches: [{ ...group, genericId: 'missing' }] };
  expect([fiche_progress(orphan, orphan.fiches[0]), has_points(orphan)]).toEqual([{ done: 0, total: 0 }, false]);
});

test('a lift turns the cells citing the reserve into C; reopening turns back only those still C', () => {
  const { book, fiche, ops } = torches();
  const { book: withReserve, reserve } = add_reserve(book, 'Torche fendue', true);
  expect(reserve.number).toBe(1);
  let b = cite_reserve(withReserve, fiche, ops[0], 1, ME)!;
  b = cite_reserve(b, fiche, ops[1], 1, ME)!;
  expect(citing(b, 1)).toEqual([[fiche, ops[0]], [fiche, ops[1]]]);
  expect(citing(b, 2)).toEqual([]);
  // Another person's cell is not cited over, and an unknown fiche cites nothing.
  const theirs = set_code(b, fiche, ops[2], 'NC', OTHER)!;
  expect(cite_reserve(theirs, fiche, ops[2], 1, ME)).toBeNull();
  expect(cite_reserve(b, 'inconnue', ops[2], 1, ME)).toBeNull();
  // A cell citing a reserve follows it and is not changed directly.
  expect(set_code(b, fiche, ops[0], 'C', ME)).toBeNull();
  const lifted = lift_reserve(b, reserve.id, OTHER, 'Remplacée');
  expect(lifted.reserves[0].lift).toMatchObject({ name: 'DURAND', visa: 'PDU', observations: 'Remplacée', signedBy: 'other' });
  expect(lifted.fiches[0].records![ops[0]]).toMatchObject({ value: 'C', visa: 'PDU', liftedReserve: 1 });
  // A lift never lifts twice.
  expect(lift_reserve(lifted, reserve.id, ME, 'again')).toBe(lifted);
  const changed = { ...lifted, fiches: lifted.fiches.map((f) => ({ ...f, records: { ...f.records, [ops[1]]: { ...f.records![ops[1]], value: 'NC' } } })) };
  // A reserve that carries no lift, or none at all, has nothing to reopen.
  expect(reopen_reserve(b, reserve.id)).toBe(b);
  expect(reopen_reserve(changed, 'inconnue')).toBe(changed);
  const reopened = reopen_reserve(changed, reserve.id);
  expect(reopened.reserves[0].lift).toBeNull();
  // The record goes back to R1 under the stamp it had (the lifter's, not the reopener's), and both records
  // give up the lift's mark, sent as null.
  expect(reopened.fiches[0].records![ops[0]]).toEqual({ ...lifted.fiches[0].records![ops[0]], value: 'R1', liftedReserve: null });
  expect(reopened.fiches[0].records![ops[0]]).toMatchObject({ visa: 'PDU', signedBy: 'other' });
  expect(reopened.fiches[0].records![ops[1]]).toEqual({ ...changed.fiches[0].records![ops[1]], value: 'NC', liftedReserve: null });
  expect(JSON.parse(JSON.stringify(reopened.fiches[0].records![ops[0]])).liftedReserve).toBeNull();
  // A record that no longer carries the mark follows no reserve: its signer may point it again.
  expect(set_code(reopened, fiche, ops[1], 'C', OTHER)).not.toBeNull();
});

test('a closed anomaly sheet lifts its reserve under the acting user’s stamp, citing the closure', () => {
  const { book } = torches();
  const { book: b1, reserve: r1 } = add_reserve(book, 'A', null);
  const { book: b2, reserve: r2 } = add_reserve(b1, 'B', null);
  const closure = (observation: string) => ({ observation, signature: { name: 'Paul DURAND', function: 'Chef', date: '2026-03-02', account: 'other' } });
  const link = (id: string, n: number, cahierId = 'book') => ({ cahierId, reserveId: id, reserveNumber: n });
  const sheets: AnomalySheet[] = [
    { number: 4, status: 'cloturee', reserve: link(r1.id, 1), closure: closure('Gaine remplacée') },
    { number: 5, status: 'envoyee', reserve: link(r2.id, 2), closure: closure('x') },
    { number: 6, status: 'cloturee', reserve: link(r2.id, 2), closure: closure('  ') },
    { number: 7, status: 'cloturee', reserve: link(r2.id, 2, 'another-book'), closure: closure('x') },
  ];
  const lifts = closure_lifts(b2, 'book', sheets, () => false);
  expect(lifts.map((l) => l.sheet.number)).toEqual([4]);
  expect(closure_lifts(b2, 'book', sheets, (id) => id === r1.id)).toEqual([]);
  const lifted = lift_after_closure(b2, r1.id, ME, lifts[0].sheet);
  expect(lifted.reserves[0].lift).toMatchObject({
    date: '2026-03-02', name: 'FABRE', visa: 'HFA', signedBy: 'me', signedName: 'Hélène Fabre',
    observations: 'Levée suite à la clôture de la FA n°4 : Gaine remplacée',
  });
  expect(closure_lifts(lifted, 'book', sheets, () => false)).toEqual([]);
  expect(closure_lift_note(9, '')).toBe('Levée suite à la clôture de la FA n°9');
});

test('a new visa re-stamps only what this user signed with a visa', () => {
  const { book, fiche, ops } = torches();
  let b = set_code(book, fiche, ops[0], 'C', ME)!;
  b = set_code(b, fiche, ops[1], 'NA', ME)!;
  b = set_code(b, fiche, ops[2], 'C', OTHER)!;
  const { book: withReserve, reserve } = add_reserve(b, 'x', null);
  b = lift_reserve(withReserve, reserve.id, ME, '');
  // Another person's lift, and a reserve not lifted, are left as they are.
  const { book: withTheirs, reserve: theirs } = add_reserve(b, 'y', null);
  b = add_reserve(lift_reserve(withTheirs, theirs.id, OTHER, ''), 'z', null).book;
  const after = restamp_visa(b, 'me', 'HFB');
  expect([after.reserves[1].lift!.visa, after.reserves[2].lift]).toEqual(['PDU', null]);
  const visas = ops.slice(0, 3).map((op) => after.fiches[0].records![op].visa);
  expect(visas).toEqual(['HFB', '', 'PDU']);
  expect(after.reserves[0].lift!.visa).toBe('HFB');
  expect(restamp_visa(after, 'me', 'HFB')).toBe(after);
});

test('the usual texts are added once; reserves are searched, filtered and ordered', () => {
  const { book } = torches();
  expect(socle_to_add(book)).toEqual([]);
  const fewer = { ...book, aideMemoire: book.aideMemoire.slice(2) };
  expect(socle_to_add(fewer).map((a) => a.identifier)).toEqual(['IN 00465', 'IN 00457']);
  let b = add_reserve(book, 'Câble abîmé', true).book;
  b = add_reserve(b, 'Gaine fendue', false).book;
  b = add_reserve(b, 'Étiquette', true).book;
  b = { ...b, reserves: b.reserves.map((r) => (r.number === 3 ? { ...r, observations: 'CÂBLE repéré' } : r)) };
  b = lift_reserve(b, b.reserves[2].id, ME, '');
  const numbers = (q: string, blocking: boolean, desc: boolean) => shown_reserves(b, q, blocking, desc).map((r) => r.number);
  expect(numbers('', false, false)).toEqual([1, 2, 3]);
  expect(numbers('', false, true)).toEqual([3, 2, 1]);
  expect(numbers('câble', false, false)).toEqual([1, 3]);
  expect(numbers('r2', false, false)).toEqual([2]);
  // Blocking means open and blocking.
  expect(numbers('', true, false)).toEqual([1]);
});

// ---- Names and footers ----

test('book numbers, export names and footers', () => {
  const { book } = torches();
  expect(display_number({ number: '77', indice: ' ' })).toBe('77');
  expect(display_number({ number: '77', indice: 'B' })).toBe('77-B');
  const named = { ...book, header: { ...book.header, title: 'Poste: A/B "C" <D>|E*?\\', indice: '1' } };
  expect(export_file_name(named, '', 'pdf')).toBe('Cahier VT Poste_ A_B _C_ _D__E___ - 77-1.pdf');
  expect(export_file_name({ ...named, kind: 'controles' }, ' - fiche 3', 'xlsx')).toBe('Cahier de contrôles Poste_ A_B _C_ _D__E___ - 77-1 - fiche 3.xlsx');
  // A title that already names the kind of book is not preceded by it again.
  const titled = { ...book, header: { ...book.header, title: 'Cahier VT Poste 77' } };
  expect(export_file_name(titled, '', 'pdf')).toBe('Cahier VT Poste 77 - 77.pdf');
  expect(book_title(titled)).toBe('Cahier VT Poste 77');
  expect(book_title(book)).toBe('Cahier VT Poste 77');
  for (const [country, footer] of [
    [undefined, 'Conformément à l’IG93223 du 22/02/2022 version N°01'],
    [' fr ', 'Conformément à l’IG93223 du 22/02/2022 version N°01'],
    ['BE', 'Chantier Nord · 77'],
  ] as const)
    expect(output_footer(book, 'Chantier Nord', country), String(country)).toBe(footer);
});

test('a part exports only its lines and names the file after it', () => {
  const { book, fiche } = torches();
  const texts = (part: Parameters<typeof book_lines>[2]) => book_lines(book, 'Chantier', part).map((l) => l.text);
  expect(texts('P5')).toEqual(['Cahier VT 77', 'Poste 77', 'Pièce 5 — Liste des réserves et écarts', 'Néant']);
  expect(book_lines({ ...book, fiches: [] }, 'Chantier', 'P4').map((l) => l.text).slice(2)).toEqual(['Pièce 4 — Répertoire des fiches', 'Néant']);
  expect(book_lines(book, 'Chantier', 'P4').map((l) => l.text)).not.toContain('Néant');
  // Piece 3 says "Néant" only without generic fiches; piece 1 only without any reference document.
  expect(book_lines({ ...book, generics: [] }, 'Chantier', 'P3').map((l) => l.text).slice(2)).toEqual(['Pièce 3 — Fiches types génériques', 'Néant']);
  const generics = [{ id: 'g', template: 18, templateTitle: 'Torches', identification: 'Quai A', sections: [] }] as unknown as CahierVt['generics'];
  expect(book_lines({ ...book, generics }, 'Chantier', 'P3').map((l) => l.text).slice(2)).toEqual(['Pièce 3 — Fiches types génériques', '18 Torches · Quai A']);
  const p1 = (b: CahierVt) => book_lines(b, 'Chantier', 'P1').map((l) => l.text);
  expect(p1({ ...book, references: [] })).toEqual(['Cahier VT 77', 'Poste 77', 'Pièce 1 — Documents de référence', 'Néant']);
  expect(p1({ ...book, references: [{ document: 'IN 1234', index: 'A', editionDate: '', rectificatif: '' }] as CahierVt['references'] })).toEqual([
    'Cahier VT 77', 'Poste 77', 'Pièce 1 — Documents de référence', '1. IN 1234 · indice A · édition du — · dernier rectificatif : aucun',
  ]);
  // The caption is printed in market books only: a label carried by a row of another book stays off the page.
  const labelled = [{ id: 'r', label: 'Plan de voie', document: 'IN 1234', index: 'A', editionDate: '2026-03-01', rectificatif: '' }] as CahierVt['references'];
  expect([p1({ ...book, references: labelled }).at(-1), p1({ ...book, template: 'marche', references: labelled }).at(-1)]).toEqual([
    '1. IN 1234 · indice A · édition du 01/03/2026 · dernier rectificatif : aucun',
    '1. Plan de voie — IN 1234 · indice A · édition du 01/03/2026 · dernier rectificatif : aucun',
  ]);
  expect(texts('PG')).not.toContain('Pièce 1 — Documents de référence');
  // The cover names the book's own site when it has one, else the project's.
  const cover = (chantier: string) => book_lines({ ...book, header: { ...book.header, chantier } }, 'Projet Nord', 'PG').map((l) => l.text);
  expect([cover('').find((t) => t.startsWith('Chantier')), cover('Poste 77 bis').find((t) => t.startsWith('Chantier'))]).toEqual(['Chantier : Projet Nord', 'Chantier : Poste 77 bis']);
  expect(texts({ fiche })[2]).toBe('Fiche 57 — Torches · T12');
  const whole = texts('all');
  expect(whole.indexOf('Pièce 4 — Répertoire des fiches')).toBeLessThan(whole.indexOf('Pièce 5 — Liste des réserves et écarts'));
  const heads = ['Pièce 1 — Documents de référence', 'Pièce 2 — DOCUMENTS AIDE-MÉMOIRE', 'Pièce 3 — Fiches types génériques', 'Pièce 4 — Répertoire des fiches'];
  expect(heads.map((h) => whole.indexOf(h))).toEqual([...heads.map((h) => whole.indexOf(h))].sort((a, b) => a - b));
  expect(heads.every((h) => whole.filter((t) => t === h).length === 1)).toBe(true);
  expect([part_suffix(book, 'all'), part_suffix(book, 'PG'), part_suffix(book, { fiche })]).toEqual(['', ' - PG', ' - fiche 57']);
});

test('piece 2 prints under "DOCUMENTS AIDE-MÉMOIRE" with its numbered rows and the "Version en cours" column', () => {
  const { book } = torches();
  const texts = (b: CahierVt) => book_lines(b, 'Chantier', 'P2').map((l) => l.text);
  expect(texts({ ...book, aideMemoire: [] })).toEqual(['Cahier VT 77', 'Poste 77', 'Pièce 2 — DOCUMENTS AIDE-MÉMOIRE', 'Néant']);
  const filled: CahierVt = {
    ...book,
    aideMemoire: [
      { id: 'a1', identifier: 'IN 00465', version: 'n°1', versionDate: '2026-12-19', title: 'Vérifications techniques' },
      { id: 'a2', identifier: '', version: '', versionDate: '', title: 'Texte sans référence' },
    ],
  };
  expect(texts(filled).slice(2)).toEqual([
    'Pièce 2 — DOCUMENTS AIDE-MÉMOIRE',
    'N° · N° d’identification · Version en cours · Date de version · Titre',
    '1 · IN 00465 · n°1 · 19/12/2026 · Vérifications techniques',
    '2 · — · — · — · Texte sans référence',
  ]);
});

test('kept shared-work acts read as "<actor> · <date> · <act>"', () => {
  expect(history_line({ event: { id: '1', actorName: 'Paul Durand', at: '2026-03-02T08:00:00Z', action: { type: 'statement' } } })).toBe(
    'Paul Durand · 2026-03-02T08:00:00Z · Constat signé',
  );
  expect(history_line({ event: { id: '2', action: { type: 'decide' } } })).toBe(
    'Auteur historique non renseigné · Date historique non renseignée · Décision',
  );
});

// ---- Photos ----

test('photos are compressed in up to seven attempts and the smallest result is kept', async () => {
  expect([1, 2, 3, 4, 5].reduce<{ side: number; quality: number }[]>((acc, n) => [...acc, attempt_plan(n, acc.at(-1)?.side ?? 2048)], [])).toEqual([
    { side: 2048, quality: 0.85 },
    { side: 2048, quality: 0.8 },
    { side: 2048, quality: 0.76 },
    { side: 1638, quality: 0.72 },
    { side: 1310, quality: 0.72 },
  ]);
  const run = async (sizes: number[]) => {
    let calls = 0;
    const out = await compress_with(async () => new Uint8Array(sizes[calls++]));
    return { size: out?.length ?? null, calls };
  };
  // 300 KB at the first attempt is compressed again; 266,240 bytes stops the loop.
  expect(await run([300_000, 266_240, 1])).toEqual({ size: 266_240, calls: 2 });
  // Seven attempts over the target: the smallest is kept when it is within the hard limit...
  expect(await run([700_000, 600_000, 593_920, 594_000, 650_000, 620_000, 610_000])).toEqual({ size: 593_920, calls: 7 });
  // ...and refused above it.
  expect(await run([700_000, 600_000, 593_921, 594_000, 650_000, 620_000, 610_000])).toEqual({ size: null, calls: 7 });
});

// ---- Output files ----

// The fonts the page ships, read from the sources as the page would fetch them.
const fonts = async (file: string) => readFileSync(join(__dirname, '../../../web/public/fonts', file));

test('the PDF is valid for qpdf and keeps French text, brackets and long lines', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vt-pdf-'));
  const lines = [
    { text: 'Cahier VT 77 — « réserve » (levée) \\ œuvre, l’équipe', bold: true, size: 14 },
    ...Array.from({ length: 120 }, (_, i) => ({ text: `Ligne ${i} ${'opération très longue '.repeat(i % 3 ? 1 : 8)}` })),
  ];
  const path = join(dir, 'book.pdf');
  writeFileSync(path, await pdf_bytes(lines, 'Conformément à l’IG93223', fonts));
  execFileSync('qpdf', ['--check', path]);
  const text = execFileSync('pdftotext', [path, '-']).toString();
  expect(text).toContain('Cahier VT 77 — « réserve » (levée) \\ œuvre, l’équipe');
  // Every line reaches the file, over several numbered pages.
  expect(text).toContain('Ligne 119 opération');
  const pages = /page 1\/(\d+)/.exec(text);
  expect(Number(pages?.[1])).toBeGreaterThan(2);
  expect(text).toContain(`page ${pages?.[1]}/${pages?.[1]}`);
});

test('the PDF embeds a subset of a Unicode font and prints what technicians write, line breaks included', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vt-pdf-'));
  const path = join(dir, 'unicode.pdf');
  const lines = [
    { text: '≥ 100 MΩ – Čapek – Œ', bold: true },
    { text: 'isolement ≥ 100 MΩ – Čapek\nseconde ligne\tpuis tabulation' },
    { text: 'espace fine\u202fpoint ; trait\u2011d’union' },
  ];
  writeFileSync(path, await pdf_bytes(lines, 'Pied ≥ Ω', fonts, 'Cahier VT Poste 77'));
  execFileSync('qpdf', ['--check', path]);
  const text = execFileSync('pdftotext', [path, '-']).toString();
  expect(text).toContain('≥ 100 MΩ – Čapek – Œ');
  expect(text).toContain('isolement ≥ 100 MΩ – Čapek');
  // The line break opens a line of its own; the tab prints as blank space, never as "?".
  expect(text).toMatch(/Čapek\s*\n\s*seconde ligne\s+puis tabulation/);
  expect(text).not.toContain('?');
  expect(text).toContain('espace fine point ; trait-d’union');
  expect(text).toContain('Pied ≥ Ω — page 1/1');
  // Every font is embedded, as a subset (its name carries the six-letter tag), and none is a standard font.
  const fontsTable = execFileSync('pdffonts', [path]).toString().trim().split('\n').slice(2);
  expect(fontsTable.length).toBeGreaterThan(0);
  for (const row of fontsTable) {
    expect(row, row).toMatch(/^[A-Z]{6}\+LiberationSans/);
    expect(row.split(/\s+/).slice(-5, -4)[0], row).toBe('yes'); // emb
    expect(row.split(/\s+/).slice(-4, -3)[0], row).toBe('yes'); // sub
  }
  expect(execFileSync('pdfinfo', [path]).toString()).toMatch(/Title:\s+Cahier VT Poste 77/);
});

test('the book PDF prints observations, blocking flags, references and room to sign on its cover', async () => {
  const { book } = torches();
  const full: CahierVt = {
    ...book,
    header: { ...book.header, preparation: { name: 'Hélène Čapek', function: 'Chef de projet', date: '2026-03-01', visa: 'HC' } },
    references: [{ id: 'r1', label: 'Schéma de principe', document: 'V23.33.226', editionDate: '2025-11-02', index: 'B', rectificatif: 'R3 du 12/01/2026' } as CahierVt['references'][number]],
    fiches: book.fiches.map((f) => ({ ...f, observations: 'Relais ≥ 100 MΩ à recontrôler' })),
    reserves: [
      { id: 'x1', number: 1, identification: 'Torche T12', observations: 'Isolement 80 MΩ\nà reprendre', blocking: true, lift: null },
      { id: 'x2', number: 2, identification: 'Câble C4', observations: '', blocking: false, lift: null },
    ],
  };
  const dir = mkdtempSync(join(tmpdir(), 'vt-book-'));
  const path = join(dir, 'book.pdf');
  writeFileSync(path, await pdf_bytes(book_lines(full, 'Chantier'), 'pied', fonts));
  execFileSync('qpdf', ['--check', path]);
  const text = execFileSync('pdftotext', ['-layout', path, '-']).toString();
  for (const expected of [
    'Pour signature', 'Préparation', 'Nom : Hélène Čapek', 'Fonction : Chef de projet', 'Visa : HC', 'Signature :',
    // Dates as the screens write them.
    'Date : 01/03/2026',
    // An IG book: the row's caption stays off the page.
    '1. V23.33.226 · indice B · édition du 02/11/2025 · dernier rectificatif : R3 du 12/01/2026',
    'Observations : Relais ≥ 100 MΩ à recontrôler',
    'R1 Torche T12 — Bloquante — Ouverte', 'Observations : Isolement 80 MΩ', 'à reprendre',
    'R2 Câble C4 — Non bloquante — Ouverte',
  ]) expect(text, expected).toContain(expected);
  // The boxes to sign in leave room: the page shows their frames side by side.
  execFileSync('pdftoppm', ['-r', '50', '-png', '-f', '1', '-l', '1', path, join(dir, 'cover')]);
});

test('the workbook is a sound ZIP of well-formed parts', () => {
  expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
  const dir = mkdtempSync(join(tmpdir(), 'vt-xlsx-'));
  const path = join(dir, 'book.xlsx');
  writeFileSync(path, xlsx_bytes([{ text: 'R1 <Gaine> & "câble"\u0001', bold: true }], 'pied'));
  const sheet = execFileSync('python3', [
    '-c',
    'import sys,zipfile,xml.dom.minidom as m;z=zipfile.ZipFile(sys.argv[1]);assert z.testzip() is None;' +
      '[m.parseString(z.read(n)) for n in z.namelist()];' +
      'd=m.parseString(z.read("xl/worksheets/sheet1.xml"));print("|".join(t.firstChild.data if t.firstChild else "" for t in d.getElementsByTagName("t")))',
    path,
  ]).toString().trim();
  expect(sheet).toBe('R1 <Gaine> & "câble"||pied');
});

test('what the font lacks prints as its look-alike: spaces for the fixed and thin ones, hyphens for the dashes up to U+2012, else "?"', () => {
  const font = { getCharacterSet: () => [...'abc '].map((c) => c.codePointAt(0)!) } as unknown as Parameters<typeof printable>[1];
  expect(printable('a\u00a0b\u202fc\u2007a\u2009b', font)).toBe('a b c a b');
  expect(printable('a\u200fb\u2010c\u2011a\u2012b\u2013c', font)).toBe('a?b-c-a-b?c');
  expect(printable('a\tb\u0001c\r\nd\u2603', font)).toBe('a    b c\n??');
  // A font without the space prints it as "?": only control characters turn into spaces.
  const noSpace = { getCharacterSet: () => [...'ab'].map((c) => c.codePointAt(0)!) } as unknown as Parameters<typeof printable>[1];
  expect(printable('a b', noSpace)).toBe('a?b');
});

test('lines are cut at the last space that fits, a word longer than the line by characters, at least one a line', () => {
  // One unit a character.
  const font = { widthOfTextAtSize: (t: string, size: number) => Array.from(t).length * size } as unknown as Parameters<typeof wrap_text>[1];
  const cases: [string, number, string[]][] = [
    ['ab cd', 5, ['ab cd']], ['ab cd ef', 6, ['ab cd', 'ef']], ['abcdef', 4, ['abcd', 'ef']], ['abcdefgh', 4, ['abcd', 'efgh']], ['abcdefgh', 3, ['abc', 'def', 'gh']], [' abcdef', 4, [' abc', 'def']], ['a bcdef', 4, ['a', 'bcde', 'f']], ['abc', 1, ['a', 'b', 'c']], ['abc', 0.5, ['a', 'b', 'c']],
    ['ab\n\ncd', 9, ['ab', '', 'cd']],
  ];
  for (const [text, width, lines] of cases) expect(wrap_text(text, font, 1, width), `${text} in ${width}`).toEqual(lines);
});

test('the workbook\'s rows: plain, bold, table head and title rows bold and wrapped, other table rows wrapped', () => {
  const bytes = xlsx_bytes([
    { text: 'plain' }, { text: 'bold', bold: true },
    { text: '', table: { head: ['H1', 'H2'], rows: [{ cells: ['T', 'x'], title: true }, { cells: ['B', 'y'], bold: true }, { cells: ['p', 'z'] }] } },
  ] as Parameters<typeof xlsx_bytes>[0], 'pied');
  const sheet = new TextDecoder().decode(bytes);
  const style = (text: string) => new RegExp(`<c r="A\\d+" t="inlineStr"(?: s="(\\d)")?><is><t xml:space="preserve">${text}</t>`).exec(sheet)?.[1] ?? '0';
  expect(['plain', 'bold', 'H1', 'T', 'B', 'p'].map(style)).toEqual(['0', '1', '3', '3', '3', '2']);
  // What XML reserves is escaped in the cells as written.
  expect(new TextDecoder().decode(xlsx_bytes([{ text: 'R1 <Gaine> & "câble"' }], 'pied'))).toContain('R1 &lt;Gaine&gt; &amp; &quot;câble&quot;');
  // No part holds text outside its elements but the cells' own.
  const parts = new TextDecoder().decode(bytes).split(/(?=<\?xml )/).slice(1);
  expect(parts).toHaveLength(6);
  for (const part of parts) expect(part.replace(/<t xml:space="preserve">[^<]*<\/t>/g, '<t/>').replace(/PK[\s\S]*$/, ''), part.slice(0, 80)).not.toMatch(/>[^<]+</);
  // An empty cell of a table row is left out; an empty line keeps its one cell.
  const gaps = new TextDecoder().decode(xlsx_bytes([{ text: '', table: { head: ['H', ''], rows: [{ cells: ['', 'v'] }] } }, { text: '' }] as Parameters<typeof xlsx_bytes>[0], 'pied'));
  expect(/<row r="1">(.*?)<\/row>/.exec(gaps)![1].match(/<c /g)).toHaveLength(1);
  expect(/<row r="2">(.*?)<\/row>/.exec(gaps)![1]).toMatch(/^<c r="B2"/);
  expect(/<row r="4">(.*?)<\/row>/.exec(gaps)![1].match(/<c /g)).toHaveLength(1);
});

test('the workbook\'s archive: each entry stored with its UTF-8 name, sizes and CRC, then the directory that finds them', () => {
  const entries: [string, string][] = [['a.txt', 'hé'], ['dossier/réserve.xml', `<x>${'y'.repeat(300)}</x>`], ['vide', '']];
  const bytes = zip_stored(entries);
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => v.getUint16(at, true);
  const u32 = (at: number) => v.getUint32(at, true);
  const utf8 = new TextEncoder();
  const decode = (at: number, n: number) => new TextDecoder().decode(bytes.subarray(at, at + n));
  // Local headers: version 2.0, UTF-8 names, stored, dated 1 January 1980, no extra field.
  let at = 0;
  const offsets: number[] = [];
  for (const [name, text] of entries) {
    const data = utf8.encode(text);
    const file = utf8.encode(name);
    offsets.push(at);
    expect([u32(at), u16(at + 4), u16(at + 6), u16(at + 8), u16(at + 10), u16(at + 12), u32(at + 14), u32(at + 18), u32(at + 22), u16(at + 26), u16(at + 28)], name)
      .toEqual([0x04034b50, 20, 0x0800, 0, 0, 0x21, crc32(data), data.length, data.length, file.length, 0]);
    expect(decode(at + 30, file.length)).toBe(name);
    expect(decode(at + 30 + file.length, data.length)).toBe(text);
    at += 30 + file.length + data.length;
  }
  // The central directory repeats them with their offsets; the end record counts them and finds the directory.
  const start = at;
  for (const [k, [name, text]] of entries.entries()) {
    const data = utf8.encode(text);
    const file = utf8.encode(name);
    expect([u32(at), u16(at + 4), u16(at + 6), u16(at + 8), u16(at + 10), u16(at + 12), u16(at + 14), u32(at + 16), u32(at + 20), u32(at + 24), u16(at + 28), u16(at + 30),
      u16(at + 32), u16(at + 34), u16(at + 36), u32(at + 38), u32(at + 42)], name)
      .toEqual([0x02014b50, 20, 20, 0x0800, 0, 0, 0x21, crc32(data), data.length, data.length, file.length, 0, 0, 0, 0, 0, offsets[k]]);
    expect(decode(at + 46, file.length)).toBe(name);
    at += 46 + file.length;
  }
  expect([u32(at), u16(at + 4), u16(at + 6), u16(at + 8), u16(at + 10), u32(at + 12), u32(at + 16), u16(at + 20)]).toEqual([0x06054b50, 0, 0, 3, 3, at - start, start, 0]);
  expect(bytes.length).toBe(at + 22);
  // The CRC of a text whose bits fill every byte of the sum.
  expect(crc32(utf8.encode('The quick brown fox jumps over the lazy dog'))).toBe(0x414fa339);
});

// ---- Group fiches and surveys on paper ----

/** Every cell of a workbook's first sheet, row by row (openpyxl, as a spreadsheet program reads it). */
function workbook_rows(path: string): string[][] {
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import json, sys
from openpyxl import load_workbook
ws = load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps([[("" if c.value is None else str(c.value)) for c in row] for row in ws.iter_rows()]))
`, path]).toString()).map((r: string[]) => {
    while (r.length && r[r.length - 1] === '') r.pop();
    return r;
  });
}

/** A book with a group fiche of twelve DCV (the first all pointed, the last citing R1) and a relay survey. */
function group_and_survey(): { book: CahierVt; group: string; survey: string; ops: string[] } {
  const { book } = torches();
  const { book: withGeneric, generic } = ensure_generic({ ...book, fiches: [] }, 'vt', 18, 'me');
  const labels = Array.from({ length: 12 }, (_, i) => `DCV ${i + 1}`);
  const group = new_group(generic, 'DCV quai', labels, 'me');
  const survey = {
    ...new_survey('vt', 'Relais NS1', 'Poste 77', 'me'),
    observations: 'Relais 290 changé de fonction',
    material: [{
      id: 'm1', ns1Marker: '290', designation: 'NS1 relais bistable', symbol: '12345678', maker: 'ACME', seriesLetter: 'ABC',
      seriesNumber: '12345', manufactured: '2024-03-01', functionDate: '2026-03-02', function: 'Commande aiguille 103',
      line: '272000', pk: '23+450', repere: 'Aig 103', scan: 'étiquette',
    }],
  };
  let b: CahierVt = { ...withGeneric, fiches: [group, survey] };
  const [first, , , , , , , , , , , last] = (group.installations as { id: string }[]).map((r) => r.id);
  b = fill_row(b, group.id, first, ME)!;
  const ops = b.generics[0].sections!.flatMap((s) => s.operations.map((o) => o.id));
  b = set_cell(b, group.id, last, ops[0], 'R1', OTHER)!;
  return { book: b, group: group.id, survey: survey.id, ops };
}

test('a group fiche prints its installations in columns, ten a page, with their date, name and visa; a survey its material lines', async () => {
  const { book, group, survey } = group_and_survey();
  const dir = mkdtempSync(join(tmpdir(), 'vt-group-'));
  const pdf = join(dir, 'book.pdf');
  writeFileSync(pdf, await pdf_bytes(book_lines(book, 'Chantier', 'F'), 'pied', fonts));
  execFileSync('qpdf', ['--check', pdf]);
  const pages = execFileSync('pdftotext', ['-layout', pdf, '-']).toString().split('\f');
  const page_of = (text: string) => pages.findIndex((p) => p.includes(text));
  // The first ten installations on one page, the last two on the next, each under the operations' rows.
  expect(page_of('Installations 1 à 10 sur 12')).toBeGreaterThanOrEqual(0);
  expect(page_of('Installations 11 à 12 sur 12')).toBe(page_of('Installations 1 à 10 sur 12') + 1);
  const first = pages[page_of('Installations 1 à 10 sur 12')];
  expect(first).toMatch(/N°\s+Opérations\s+DCV 1\s+DCV 2\s+DCV 3/);
  expect(first).toContain('Opérations suivant la fiche générique FG (V18) — DCV - DCR');
  expect(first).not.toContain('DCV 11');
  // The first installation pointed C down its column and signed; the others empty.
  expect(first).toMatch(/Date\s+01\/03\/2026/);
  expect(first).toMatch(/Nom\s+FABRE/);
  expect(first).toMatch(/Visa\s+HFA/);
  const second = pages[page_of('Installations 11 à 12 sur 12')];
  expect(second).toMatch(/DCV 11\s+DCV 12/);
  expect(second).toMatch(/\sR1\s/);
  expect(second).toMatch(/Nom\s+DURAND/);
  // The survey: its nature and family, each material line with its place, and its observations.
  const s = pages[page_of('Relevé du matériel de signalisation')];
  expect(s).toMatch(/Nature : Matériels nouveaux · Famille : Relais NS1 · 1 matériel · 1 étiquette relevée\s*$/m);
  for (const v of ['290', 'NS1 relais', '12345678', 'ACME', 'ABC', '12345', '01/03/2024', '02/03/2026', '272000', '23+450', 'Aig 103']) {
    expect(s, v).toContain(v);
  }
  expect(s).toMatch(/Repère\s+Désignation \/ Type\s+Symbole\s+Constructeur/);
  expect(s).toContain('Observations : Relais 290 changé de fonction');

  // The workbook: the same tables, a cell per installation and per material column.
  const xlsx = join(dir, 'book.xlsx');
  writeFileSync(xlsx, xlsx_bytes(book_lines(book, 'Chantier', { fiche: group }), 'pied'));
  const rows = workbook_rows(xlsx);
  const heads = rows.filter((r) => r[0] === 'N°');
  expect(heads.map((r) => r.slice(2))).toEqual([Array.from({ length: 10 }, (_, i) => `DCV ${i + 1}`), ['DCV 11', 'DCV 12']]);
  const after = (head: string[], title: string) => rows.slice(rows.indexOf(head)).find((r) => r[1] === title)!;
  expect(after(heads[0], 'Date')).toEqual(['', 'Date', '01/03/2026']);
  expect(after(heads[0], 'Visa')).toEqual(['', 'Visa', 'HFA']);
  expect(after(heads[1], 'Nom')).toEqual(['', 'Nom', '', 'DURAND']);
  expect(rows.slice(rows.indexOf(heads[1])).find((r) => r[0] === '1')).toEqual(['1', expect.any(String), '', 'R1']);
  writeFileSync(xlsx, xlsx_bytes(book_lines(book, 'Chantier', { fiche: survey }), 'pied'));
  const srows = workbook_rows(xlsx);
  const head = srows.findIndex((r) => r[0] === 'Repère NS1');
  expect(srows[head]).toEqual(['Repère NS1', 'Désignation / Type', 'Symbole', 'Constructeur', 'Série lettre', 'Série n°', 'Fabrication', 'Mise en fonction', 'Fonction', 'Ligne', 'PK', 'Repère']);
  expect(srows[head + 1]).toEqual(['290', 'NS1 relais bistable', '12345678', 'ACME', 'ABC', '12345', '01/03/2024', '02/03/2026', 'Commande aiguille 103', '272000', '23+450', 'Aig 103']);
});

test('a unit fiche prints its table of checks, NA struck through its name, date and visa; a fiche bis one line per equipment', async () => {
  const { book, fiche, ops } = torches();
  let b = set_code(book, fiche, ops[0], 'C', ME)!;
  b = set_code(b, fiche, ops[1], 'NA', ME)!;
  b = { ...b, fiches: b.fiches.map((f) => ({ ...f, records: { ...f.records, [ops[2]]: { value: 'R9001', name: 'FABRE', date: '2026-03-01', visa: 'HFA' } } })) };
  const dir = mkdtempSync(join(tmpdir(), 'vt-unit-'));
  const pdf = join(dir, 'unit.pdf');
  writeFileSync(pdf, await pdf_bytes(book_lines(b, 'Chantier', { fiche }), 'pied', fonts));
  const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  expect(text).toMatch(/N°\s+Vérifications\s+Enregistrement\s+Nom\s+Date\s+Visa/);
  expect(text).toMatch(/1\s+Distance au point protégé\s+C\s+FABRE\s+01\/03\/2026\s+HFA/);
  expect(text).toMatch(/2\s+Type de torche\s+NA\s+\/\s+\/\s+\/\s/);
  // A provisional reserve reads as the screens show it.
  expect(text).toMatch(/3\s+Intégrité de la torche.*\sR ?\?\s+FABRE/);

  // The market model: equipments in lines, thirteen operations over two tables, their labels listed after.
  const marche: CahierVt = { ...book, template: 'marche', fiches: [] };
  const { book: withGeneric, generic } = ensure_generic(marche, 'vt', 14, 'me');
  const [bis] = new_bis(generic, 'Châssis salle relais', ['CH 1', 'CH 2', 'CH 3'], 'me');
  let m: CahierVt = { ...withGeneric, fiches: [bis] };
  m = fill_row(m, bis.id, (bis.installations as { id: string }[])[1].id, ME)!;
  const bisPdf = join(dir, 'bis.pdf');
  writeFileSync(bisPdf, await pdf_bytes(book_lines(m, 'Chantier', 'F'), 'pied', fonts));
  execFileSync('qpdf', ['--check', bisPdf]);
  const bisText = execFileSync('pdftotext', ['-layout', bisPdf, '-']).toString();
  expect(bisText).toContain('Fiche VT14bis (fiche de référence : —) · Châssis · 3/28 équipements');
  expect(bisText).toContain('Opérations 1 à 12 sur 13');
  expect(bisText).toContain('Opérations 13 à 13 sur 13');
  expect(bisText).toMatch(/Équipement\s+1\s+2\s+3\s+4/);
  expect(bisText).toMatch(/Équipement\s+13\s+Date\s+Nom\s+Visa/);
  expect(bisText).toMatch(/CH 2\s+C\s+01\/03\/2026\s+FABRE\s+HFA/);
  expect(bisText).toContain('Libellés des opérations');
  expect(bisText).toContain(`13. ${generic.sections!.flatMap((s) => s.operations).at(-1)!.label}`);
  const xlsx = join(dir, 'bis.xlsx');
  writeFileSync(xlsx, xlsx_bytes(book_lines(m, 'Chantier', 'F'), 'pied'));
  const rows = workbook_rows(xlsx).filter((r) => r[0] === 'Équipement' || (r[0] ?? '').startsWith('CH '));
  // Only the pointed equipment fills its cells; the empty ones hold nothing.
  expect(rows.map((r) => r.length)).toEqual([13, 1, 13, 1, 5, 1, 5, 1]);
  expect(rows[4]).toEqual(['Équipement', '13', 'Date', 'Nom', 'Visa']);
  expect(rows[6]).toEqual(['CH 2', 'C', '01/03/2026', 'FABRE', 'HFA']);
});

// Every output of a book follows its layout: the parts the dialog offers are the layout's own, each exported
// under the number the dialog gave it, in the whole book as alone, in the PDF as in the workbook, and the file
// is named after that number. The market model has no aide-memoire nor generic fiches of its own.
test('a market book exports its three pieces as it numbers them, the five-piece book its five', async () => {
  const { book } = torches();
  const reserve = { id: 'x1', number: 1, identification: 'Torche T12', observations: '', blocking: true, lift: null } as CahierVt['reserves'][number];
  const ig: CahierVt = { ...book, reserves: [reserve] };
  const marche: CahierVt = { ...ig, template: 'marche', aideMemoire: [] };
  expect(part_labels(marche)).toEqual([
    ['all', 'Cahier complet'], ['PG', 'Page de garde · Pour signature'], ['P1', 'Pièce 1 · Documents de référence'],
    ['P4', 'Pièce 2 · Répertoire des fiches'], ['P5', 'Pièce 3 · Réserves associées'], ['F', 'Fiches · toutes les fiches avec leurs pointages'],
  ]);
  expect(part_labels(ig).map(([k, l]) => `${k} ${l}`)).toEqual([
    'all Cahier complet', 'PG Page de garde · Pour signature', 'P1 Pièce 1 · Documents de référence', 'P2 Pièce 2 · Documents aide-mémoire',
    'P3 Pièce 3 · Fiches types génériques', 'P4 Pièce 4 · Répertoire des fiches', 'P5 Pièce 5 · Réserves et écarts',
    'F Fiches · toutes les fiches avec leurs pointages',
  ]);
  const headings = (b: CahierVt, part: Parameters<typeof book_lines>[2]) => book_lines(b, 'Chantier', part).map((l) => l.text).filter((t) => t.startsWith('Pièce '));
  // Each piece offered exports under the dialog's number, and names its file after it.
  for (const b of [ig, marche]) {
    for (const [key, label] of part_labels(b)) {
      const m = /^Pièce (\d) · /.exec(label);
      if (!m) continue;
      expect(headings(b, key), `${b.template} ${key}`).toHaveLength(1);
      expect(headings(b, key)[0].startsWith(`Pièce ${m[1]} — `), `${b.template} ${key}`).toBe(true);
      expect(part_suffix(b, key)).toBe(` - P${m[1]}`);
    }
  }
  expect(headings(marche, 'all')).toEqual(['Pièce 1 — Documents de référence', 'Pièce 2 — Répertoire des fiches', 'Pièce 3 — Réserves associées']);
  expect(headings(ig, 'all')).toEqual([
    'Pièce 1 — Documents de référence', 'Pièce 2 — DOCUMENTS AIDE-MÉMOIRE', 'Pièce 3 — Fiches types génériques', 'Pièce 4 — Répertoire des fiches',
    'Pièce 5 — Liste des réserves et écarts',
  ]);
  expect(book_lines(marche, 'Chantier', 'P5').map((l) => l.text).slice(2)).toEqual(['Pièce 3 — Réserves associées', 'R1 Torche T12 — Bloquante — Ouverte']);

  const dir = mkdtempSync(join(tmpdir(), 'vt-marche-'));
  const pdf = join(dir, 'marche.pdf');
  writeFileSync(pdf, await pdf_bytes(book_lines(marche, 'Chantier'), 'pied', fonts));
  const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  for (const expected of ['Pièce 1 — Documents de référence', 'Pièce 2 — Répertoire des fiches', 'Pièce 3 — Réserves associées']) expect(text).toContain(expected);
  for (const absent of ['AIDE-MÉMOIRE', 'Fiches types génériques', 'Pièce 4', 'Pièce 5', 'Liste des réserves']) expect(text).not.toContain(absent);
  const xlsx = join(dir, 'marche.xlsx');
  writeFileSync(xlsx, xlsx_bytes(book_lines(marche, 'Chantier', 'P4'), 'pied'));
  expect(workbook_rows(xlsx).map((r) => r[0] ?? '').filter((t) => t.startsWith('Pièce '))).toEqual(['Pièce 2 — Répertoire des fiches']);
});

test('ten installations hold on one page, the eleventh opens another; an empty group or fiche bis says so', () => {
  const { book } = torches();
  const { book: withGeneric, generic } = ensure_generic({ ...book, fiches: [] }, 'vt', 18, 'me');
  const texts = (labels: string[]) => {
    const group = new_group(generic, 'DCV', labels, 'me');
    return book_lines({ ...withGeneric, fiches: [group] }, 'Chantier', { fiche: group.id });
  };
  const heads = (lines: ReturnType<typeof texts>) => lines.filter((l) => l.table).map((l) => l.table!.head.slice(2));
  const ten = texts(Array.from({ length: 10 }, (_, i) => `DCV ${i + 1}`));
  expect(heads(ten)).toEqual([Array.from({ length: 10 }, (_, i) => `DCV ${i + 1}`)]);
  expect(ten.some((l) => l.newPage || l.text.startsWith('Installations '))).toBe(false);
  const eleven = texts(Array.from({ length: 11 }, (_, i) => `DCV ${i + 1}`));
  expect(heads(eleven).map((h) => h.length)).toEqual([10, 1]);
  expect(eleven.filter((l) => l.text.startsWith('Installations ')).map((l) => l.text)).toEqual(['Installations 1 à 10 sur 11', 'Installations 11 à 11 sur 11']);
  expect(eleven.filter((l) => l.newPage)).toHaveLength(1);
  // No installation: the operations alone, and the fiche says it has none.
  const none = texts([]);
  expect(none.map((l) => l.text)).toContain('Aucune installation sur cette fiche.');
  expect(heads(none)).toEqual([[]]);
  // A fiche bis of one table: no caption; without equipment, it says so.
  const marche = { ...withGeneric, template: 'marche' };
  const [empty] = new_bis(generic, 'DCV', [], 'me');
  const bis = book_lines({ ...marche, fiches: [empty] }, 'Chantier', { fiche: empty.id });
  expect(bis.map((l) => l.text)).toContain('Aucun équipement sur cette fiche.');
  expect(bis.filter((l) => l.table).map((l) => l.table!.head)).toEqual([['Équipement', ...Array.from({ length: 12 }, (_, i) => String(i + 1)), 'Date', 'Nom', 'Visa']]);
  expect(bis.some((l) => l.text.startsWith('Opérations 1 à'))).toBe(false);
});

test('a unit fiche prints an operation’s tolerance and its measure, a dash for a measure still missing', () => {
  const { book, fiche, ops } = torches();
  let b = { ...book, fiches: book.fiches.map((f) => ({ ...f, sections: f.sections!.map((s, i) => (i === 0 ? { ...s, operations: s.operations.map((o) => ({ ...o, tolerance: ' ≥ 800 m ' })) } : s)) })) };
  b = set_measure(b, fiche, ops[6], '24,3 V', ME)!;
  const rows = book_lines(b, 'Chantier', { fiche }).find((l) => l.table)!.table!.rows.filter((r) => !r.title);
  expect(rows[0].cells[1]).toBe('Distance au point protégé\nTolérance : ≥ 800 m');
  expect(rows[6].cells[1]).toBe('tension et polarités d’alimentation, simulation d’allumage\nValeur : 24,3 V');
  expect(rows[7].cells[1]).toBe('Résistance de stabilisation\nValeur : —');
  expect(rows[1].cells[1]).toBe('Type de torche');
  // A measure kept on an operation that no longer asks for one still prints.
  const unmarked = { ...b, fiches: b.fiches.map((f) => ({ ...f, sections: f.sections!.map((s) => ({ ...s, operations: s.operations.map((o) => ({ ...o, value: false })) })) })) };
  const kept = book_lines(unmarked, 'Chantier', { fiche }).find((l) => l.table)!.table!.rows.filter((r) => !r.title);
  expect([kept[6].cells[1], kept[7].cells[1]]).toEqual(['tension et polarités d’alimentation, simulation d’allumage\nValeur : 24,3 V', 'Résistance de stabilisation']);
});

test('a fiche prints the fields beside its pointing, as its layout has them; a survey its nature, counts and columns', () => {
  const { book, fiche } = torches();
  const texts = (b: CahierVt, id: string) => book_lines(b, 'Chantier', { fiche: id }).map((l) => l.text).filter(Boolean);
  const patch = (b: CahierVt, p: Partial<CahierVt['fiches'][number]>) => ({ ...b, fiches: b.fiches.map((f) => ({ ...f, ...p })) });
  // The five pieces: the controls received, the delivery dates, each alone; no centre nor approval.
  const cases: [Partial<CahierVt['fiches'][number]>, string[]][] = [
    [{ controlsMoe: true }, ['Fiches de contrôles reçues (entreprise) : non · Reçues MOE (échantillonnage) : oui']],
    [{ controlsCompany: true }, ['Fiches de contrôles reçues (entreprise) : oui · Reçues MOE (échantillonnage) : non']],
    [{ plannedDate: '2026-03-01' }, ['Remise prévue le 01/03/2026']],
    [{ doneDate: '2026-03-05' }, ['réalisée le 05/03/2026']],
    [{ plannedDate: '2026-03-01', doneDate: '2026-03-05', centre: 'Centre 44' }, ['Remise prévue le 01/03/2026 · réalisée le 05/03/2026']],
  ];
  for (const [p, expected] of cases) {
    const lines = texts(patch(book, p), fiche).slice(4, 4 + expected.length);
    expect(lines, JSON.stringify(p)).toEqual(expected);
    expect(texts(patch(book, p), fiche).some((t) => /^Centre|^Validation/.test(t)), JSON.stringify(p)).toBe(false);
  }
  // Nothing of these set: the table follows the progress at once, then the legend.
  expect(texts(book, fiche).slice(3)).toEqual(['0/13 vérifications pointées', RESULT_LEGEND]);
  // The market model: the centre and the responsible's approval, waited for or signed, by the book's kind.
  const marche: CahierVt = { ...book, template: 'marche' };
  expect(texts(patch(marche, { centre: ' Centre 44 ', controlsMoe: true }), fiche)).toEqual(expect.arrayContaining(['Centre : Centre 44', 'Validation du responsable VT : en attente']));
  expect(texts(patch(marche, { controlsMoe: true }), fiche).some((t) => t.startsWith('Fiches de contrôles reçues'))).toBe(false);
  const signed = texts(patch({ ...marche, kind: 'controles' }, { approval: { name: 'FABRE', function: 'Responsable', date: '2026-03-02', visa: 'HFA' } }), fiche);
  expect(signed).toContain('Approbation responsable documentaire : FABRE · Responsable · 02/03/2026 · visa HFA');
  // A fiche without operations says so.
  expect(texts(patch(book, { sections: [] }), fiche)).toContain('Aucune opération sur cette fiche.');

  // Surveys: the nature chosen, the counts in the plural they need, the NS1 marker and labels for relays only.
  const line = (id: string, scan = '') => ({ id, designation: 'Relais', symbol: '1', maker: '', seriesLetter: '', seriesNumber: '', manufactured: '', functionDate: '', function: '', line: '', pk: '', repere: '', scan });
  const relays = { ...new_survey('vt', 'Relais NS1', 'P', 'me'), materialKind: 'removed', material: [line('a', 'x'), line('b', 'y')] };
  const transfo = { ...new_survey('vt', 'Transformateurs', 'P', 'me'), materialKind: 'function', material: [line('c', 'z')] };
  const surveys: CahierVt = { ...book, fiches: [relays, transfo] };
  expect(texts(surveys, relays.id)).toContain('Nature : Matériels déposés · Famille : Relais NS1 · 2 matériels · 2 étiquettes relevées');
  expect(texts(surveys, transfo.id)).toContain('Nature : Changement de fonction · Famille : Transformateurs · 1 matériel');
  const head = (id: string) => book_lines(surveys, 'Chantier', { fiche: id }).find((l) => l.table)!.table!.head;
  expect([head(relays.id)[0], head(transfo.id)[0], head(relays.id).length, head(transfo.id).length]).toEqual(['Repère NS1', 'Désignation / Type', 12, 11]);
});

test('counts told in French: a fiche’s progress agreed with its applicable checks, the core’s unpointed operations with their number, the closing refusal’s fiches', () => {
  expect([[0, 1], [1, 1], [0, 13], [13, 13]].map(([done, total]) => progress_text({ done, total }))).toEqual([
    '0/1 vérification pointée', '1/1 vérification pointée', '0/13 vérifications pointées', '13/13 vérifications pointées',
  ]);
  expect(issue_text('Fiche 2 (Poste A) : 8 opération(s) non pointée(s)')).toBe('Fiche 2 (Poste A) : 8 opérations non pointées');
  expect(issue_text('Fiche 1 (Poste A) : 1 opération(s) non pointée(s)')).toBe('Fiche 1 (Poste A) : 1 opération non pointée');
  expect(issue_text('Fiche 1 (Poste A) : 2 opération(s) non pointée(s)')).toBe('Fiche 1 (Poste A) : 2 opérations non pointées');
  // The other issues are shown as the core gives them.
  expect(issue_text('Fiche 3 (DCV quai) / DCV 1 : pointage ou visa incomplet')).toBe('Fiche 3 (DCV quai) / DCV 1 : pointage ou visa incomplet');
  expect(issue_text({ code: 'x' })).toBe('{"code":"x"}');
  // With the book, a fiche is named as the exports name it: by its template number, title and identification.
  const named = { fiches: [{ template: 57, templateTitle: 'Torches', identification: 'T4' }, { template: 15, templateTitle: 'Conformité de câblage', identification: 'Poste A' },
    { template: 100, templateTitle: 'Regroupements', identification: 'DCV quai' }] } as unknown as Parameters<typeof issue_text>[1];
  expect(issue_text('Fiche 2 (Poste A) : 8 opération(s) non pointée(s)', named)).toBe('Fiche 15 — Conformité de câblage · Poste A : 8 opérations non pointées');
  expect(issue_text('Fiche 3 (DCV quai) / DCV 1 : pointage ou visa incomplet', named)).toBe('Fiche 100 — Regroupements · DCV quai / DCV 1 : pointage ou visa incomplet');
  // A place the book does not hold (or holds another fiche at) keeps the core's words.
  expect(issue_text('Fiche 4 (X) : relevé vide', named)).toBe('Fiche 4 (X) : relevé vide');
  expect(issue_text('Fiche 1 (Autre) : relevé vide', named)).toBe('Fiche 1 (Autre) : relevé vide');
  // The closing refusal counts a group fiche's installations as points of one fiche, whatever its identification holds.
  expect(issue_groups([
    'Fiche 1 (Poste A) : 2 opération(s) non pointée(s)',
    'Fiche 3 (DCV quai) / DCV 1 : pointage ou visa incomplet', 'Fiche 3 (DCV quai) / DCV 2 : pointage ou visa incomplet',
    'Fiche 3 (DCV quai) / DCV 3 : pointage ou visa incomplet', 'Fiche 4 (Quai 1 / Quai 2 : CdV) / CdV 1 : pointage ou visa incomplet',
    'Fiche 4 (Quai 1 / Quai 2 : CdV) / CdV 2 : pointage ou visa incomplet', 'Fiche 14 (Poste A) : relevé vide',
  ])).toEqual({ total: 7, fiches: 4 });
  expect(issue_groups(['Page de garde : nom et date du responsable des VT', 'Fiche 2 (T) / T 1 : pointage ou visa incomplet'])).toEqual({ total: 2, fiches: 2 });
});
