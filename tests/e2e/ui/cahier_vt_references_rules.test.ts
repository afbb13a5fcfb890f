// Rules of piece 1 read from a diagram folder, and of the journal a shared book's PDF prints, that need no
// browser: which rows of the E00 page are kept, how the footers date and index them, which documents start
// unticked, what an odd reply reads as; which statements the journal lists, in which order and words.
import { test, expect } from '@playwright/test';
import { folder_and_folio, footer_date, proposals } from '../../../web/src/cahier_vt/diagram_references';
import { journal_lines, journal_part } from '../../../web/src/cahier_vt/outputs';
import type { ActEvent, Collaboration, PointState, TargetEntry } from '../../../web/src/cahier_vt/collaboration';
import type { CahierVt } from '../../../web/src/cahier_vt/model';

const reply = (annotation: unknown) => ({ results: [{ annotation, pages: [{ index: 0, markdown: '' }] }] });
const book = (references: { document: string }[] = [], fiches: unknown[] = []) =>
  ({ references: references.map((r, i) => ({ id: `r${i}`, editionDate: '', index: '', rectificatif: '', ...r })), fiches }) as unknown as CahierVt;

test('only a folder number followed by its folio is kept', () => {
  const cases: [string, string | null][] = [
    ['V23.33.226.026 E02', 'V23.33.226.026 E02'],
    ['  v23.33.226.026   e105 ', 'V23.33.226.026 E105'],
    ['12.4 E01', '12.4 E01'],
    ['E02 V23.33.226.026', null],
    ['E02', null],
    ['V23.33.226.026', null],
    ['V23 E02', null],
    ['V23.33.226.026 E2', null],
    ['V23.33.226.026 E02 bis', null],
    ['V23.33.226.026-E02', null],
  ];
  for (const [numero, kept] of cases) {
    const ref = folder_and_folio(numero.replace(/\s+/g, ' ').trim());
    expect(ref ? `${ref.dossier} ${ref.folio}` : null, numero).toBe(kept);
  }
});

test('a footer date is a day of the calendar, in the book’s form', () => {
  const cases: [string, string][] = [
    ['14/03/2024', '2024-03-14'],
    ['1.3.24', '2024-03-01'],
    ['29-02-2024', '2024-02-29'],
    ['2024-03-14', '2024-03-14'],
    ['29/02/2023', ''],
    ['31/04/2024', ''],
    ['14/13/2024', ''],
    ['mars 2024', ''],
    ['', ''],
  ];
  for (const [printed, stored] of cases) expect(footer_date(printed), printed).toBe(stored);
});

test('the documents proposed: kept rows dated and indexed from their own footer, present ones unticked', () => {
  const bordereau = reply({
    lignes: [
      { numero: 'V23.33.226.026 E02', designation: 'Plan de signalisation', indice: 'C' },
      { numero: 'V23.33.226.027 E03', designation: 'Schémas de principe', indice: '' },
      { numero: 'V23.33.226.028 E02', designation: 'Câblage des châssis', indice: 'A' },
      { numero: 'E05', designation: 'Notice de montage', indice: 'B' },
      { numero: 'V23.33.226.026  E02', designation: 'Plan de signalisation (suite)', indice: 'C' },
      { numero: 'V23.33.226.029 E04', designation: '', indice: 7 },
      { numero: '', designation: '' },
      'une ligne illisible',
    ],
  });
  const footers = reply({
    pieds: [
      // The same folio in another folder does not date this one.
      { dossier: 'V23.33.226.999', folio: 'E02', indice: 'Z', date: '01/01/2020' },
      { dossier: 'V23.33.226.026', folio: 'E02', indice: 'C', date: '14/03/2024' },
      { dossier: '', folio: 'e03', indice: 'D', date: '2.5.23' },
      { dossier: 'V23.33.226.028', folio: 'E02', indice: 'A', date: '31/02/2024' },
    ],
  });
  const out = proposals(book([{ document: 'v23.33.226.028   e02 — Câblage (indice A)' }]), bordereau, footers);
  expect(out.dropped).toBe(1);
  expect(out.proposals.map((p) => [p.key, p.document, p.index, p.editionDate, p.present, p.ticked])).toEqual([
    ['V23.33.226.026 E02', 'V23.33.226.026 E02 — Plan de signalisation', 'C', '2024-03-14', false, true],
    ['V23.33.226.027 E03', 'V23.33.226.027 E03 — Schémas de principe', 'D', '2023-05-02', false, true],
    ['V23.33.226.028 E02', 'V23.33.226.028 E02 — Câblage des châssis', 'A', '', true, false],
    ['V23.33.226.029 E04', 'V23.33.226.029 E04', '', '', false, true],
  ]);
});

test('a reply of another shape proposes nothing and breaks nothing', () => {
  for (const odd of [null, 'ok', [], { results: 'x' }, { results: [{}] }, reply('texte'), reply({ lignes: 'x' }), reply([])]) {
    expect(proposals(book(), odd, odd), JSON.stringify(odd)).toEqual({ proposals: [], dropped: 0 });
  }
  // Without footers the documents stay undated.
  const out = proposals(book(), reply({ lignes: [{ numero: 'V23.33.226.026 E02', designation: 'Plan' }] }), null);
  expect(out.proposals.map((p) => [p.editionDate, p.index])).toEqual([['', '']]);
});

// ---- The journal of a shared book ----

const DEF = 'a'.repeat(64);
const entry = (fiche: string, operation: string, label: string, installation = ''): TargetEntry => ({
  target: { fiche, installation, operation }, sheet: '', label, tolerance: '', measure: false, applicable: true, definition: DEF,
});
const statement = (id: string, target: TargetEntry, record: Record<string, unknown>): ActEvent => ({
  event: { id, actor: 'u', actorName: 'x', at: '2026-03-02T08:00:00Z', action: { type: 'statement', data: { target: target.target, record } } },
  receivedAt: '2026-03-02T08:00:01Z',
  late: false,
});
const point = (t: TargetEntry, retained: string | null, candidates = retained ? [retained] : []): PointState => ({
  target: t.target, candidates, retained, needsReview: false, reason: null,
});

test('the journal lists the retained statements in the book’s order, with their location, record and signature', () => {
  const shared = book([], [
    { id: 'f1', kind: 'unit', identification: 'Torche T12' },
    { id: 'f2', kind: 'group', identification: 'Signaux du poste', installations: [{ id: 'i1', label: 'Carré C12' }, { id: 'i2', label: 'Carré C14' }] },
  ]);
  const t1 = entry('f1', 'o1', 'Distance au point protégé');
  const t2 = entry('f1', 'o2', 'Type de torche');
  const t3 = entry('f2', 'g1', 'Allumage des feux', 'i2');
  const t4 = entry('f2', 'g2', 'Plombage', 'i1');
  const signed = new Date(2026, 2, 2, 9, 5).toISOString();
  const events = [
    statement('a3', t3, { value: 'R2', name: 'Y. BENALI', visa: 'YBE', date: '2026-03-02', signedName: 'Yanis Benali', signedAt: signed }),
    statement('a1', t1, { value: 'C', measure: '12 m', name: 'H. FABRE', visa: 'HFA', date: '2026-03-01' }),
    statement('a2', t2, { value: 'NC', name: 'H. FABRE', visa: 'HFA', date: '2026-03-01' }),
    statement('a4', t4, { value: 'C', name: 'Y. BENALI', visa: 'YBE', date: '2026-03-03' }),
  ];
  const view = {
    targets: [t1, t2, t3, t4],
    events,
    // t2 disagrees (nothing retained); t4 was retained only with a statement received after closing.
    points: [point(t3, 'a3'), point(t1, 'a1'), point(t2, null, ['a2', 'a5']), point(t4, 'a4')],
    exportPoints: [point(t3, 'a3'), point(t1, 'a1'), point(t2, null, ['a2', 'a5']), point(t4, null)],
  } as unknown as Collaboration;

  const lines = journal_lines(shared, view, 'all').map((l) => l.text);
  expect(lines).toEqual([
    'Journal des constats retenus',
    'Fiche · emplacement · opération : pointage — signature',
    'F1 · Torche T12 · fiche entière · Distance au point protégé : C · valeur 12 m — H. FABRE · visa HFA · 01/03/2026',
    'F2 · Signaux du poste · Carré C14 · Allumage des feux : R2 — Yanis Benali · visa YBE · 02/03/2026 09:05',
  ]);
  expect(journal_lines(shared, view, { fiche: 'f2' }).slice(2).map((l) => l.text)).toEqual([lines[3]]);
  expect(journal_lines(shared, view, { fiche: 'absente' }).slice(2).map((l) => l.text)).toEqual(['Aucun constat retenu.']);

  // The whole book and its fiches carry it; the cover and the pieces do not.
  expect(['all', 'F', 'PG', 'P1', 'P5', { fiche: 'f1' }].map((p) => journal_part(p as never))).toEqual(['all', 'all', null, null, null, { fiche: 'f1' }]);
});
