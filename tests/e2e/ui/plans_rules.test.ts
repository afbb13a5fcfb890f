// Rules of the project documents and geographic plans that need no browser: version index, deadlines, PK
// texts, layers, editing (snapping, moving with attached objects, deleting, bridges), drawing, the plan reading
// (pages, tiles, duplicates, clipping, vector lines, the generic interpreter, merging) and the exports.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { PDFDocument, rgb } from 'pdf-lib';
import { asks_person, corrected_extract, deadline_alerts, deadlines, due_text, read_date, version_index } from '../../../web/src/management/rules';
import type { DocumentItem } from '../../../web/src/api/management';
import { format_pk, read_pk } from '../../../web/src/geo/pk';
import { UNNAMED_PLAN, category_of, keep_for_categories, new_object, new_plan, typed_name_problem, type Evidence, type GeoPlan, type PlanObject } from '../../../web/src/geo/model';
import { RECOVERY, copies_of_drafts, copies_of_entries, copy_standing, plan_of_copy } from '../../../web/src/geo/recovery_rules';
import type { RecoveryCopy } from '../../../web/src/api/geo';
import { evidence_area, evidence_location, evidence_method, evidence_scale, nearby_rows } from '../../../web/src/geo/evidence';
import {
  add_bend, bridge_route, delete_selection, drag_end, is_drawn, move_selection, remove_bend, resize, snap_track_shift, spread_joints,
  toggle_layer,
} from '../../../web/src/geo/editing';
import { plan_shapes, type Shape } from '../../../web/src/geo/drawing';
import { PAGE_LIMIT_MESSAGE, PDF_CHARACTER_MESSAGE, plan_pdf, plan_text, plan_svg } from '../../../web/src/geo/export';
import { SYMBOLS, FAMILIES, TRACK_SIDE, never_mirrored } from '../../../web/src/geo/catalogue';
import { glyph_of, writes_label } from '../../../web/src/geo/glyphs';
import {
  MESSAGES, check_tile_budget, clean_ocr_line, clip, crop_cache_key, dedupe, parse_pages, reused_words, tile_cache_key, tile_count,
  tile_scale, tiles_of, type Token,
} from '../../../web/src/geo/reading/words';
import { straight_curve, vectorLinesFromOperators, type Ops } from '../../../web/src/geo/reading/vector_lines';
import { complete_pk, interpret_page, pk_marks } from '../../../web/src/geo/reading/generic';
import { merge_proposals, summary_text } from '../../../web/src/geo/reading/merge';
import { WORKBOOK, page_hint, read_workbook } from '../../../web/src/geo/reading/inspect';
import { has_enough_text, items_of_words, ocr_cache_key } from '../../../web/src/pdf/text_provider';

const fonts = async (file: string) => new Uint8Array(readFileSync(join(__dirname, '../../../web/public/fonts', file)));

function doc(section: string, name: string, extract: Record<string, unknown> | null, person = 'Léa PETIT', archived = false): DocumentItem {
  return {
    id: `${section}-${name}`, revision: 1,
    document: { section, title: name, person: { name: person }, archived, versions: [{ id: 'v1', name, extract }] },
  };
}

test('a file name gives its version index only after a second hyphen, 1 to 3 letters or digits, in upper case', () => {
  const cases: [string, string][] = [
    ['Fiche-habilitation-b2.pdf', 'B2'], ['Plan-A.pdf', ''], ['Plan.pdf', ''], ['/tmp/Plan-de-pose-12a.PDF', '12A'],
    ['Plan-de-pose-1234.pdf', ''], ['Plan-de-pose-.pdf', ''], ['Plan-de-pose-b_2.pdf', ''],
    // The folder is left out, whichever separator it uses; a name that starts with its only dot has no stem.
    ['plans/-x-b1.pdf', 'B1'], ['C:\\plans\\Fiche-habilitation-b2.pdf', 'B2'], ['Fiche-habilitation-b2', 'B2'], ['.x-y-b1', ''], ['--b1.pdf', 'B1'], ['Plan-de-pose-A.pdf', 'A'], ['Plan-de-pose-9.pdf', '9'],
  ];
  for (const [name, index] of cases) expect(version_index(name), name).toBe(index);
});

test('a date read from a document: ISO, or day, month and year with one or two digits, else none', () => {
  const dates: [unknown, string | null][] = [
    ['2026-03-05', '2026-03-05'], ['2026-03-05T10:00', '2026-03-05'], ['5/3/2026', '2026-03-05'], ['05.03.2026', '2026-03-05'], ['15-11-2026', '2026-11-15'],
    [' 5/03/2026 ', '2026-03-05'], ['5/3/26', null], ['/3/2026', null], ['5//2026', null], ['005/3/2026', null], ['5/003/2026', null], ['mars 2026', null], [20260305, null], [null, null],
  ];
  for (const [value, date] of dates) expect(read_date(value), String(value)).toBe(date);
});

test('deadlines: expired before today, soon within 30 days, grouped by person and kind; archived documents ignored', () => {
  const items = [
    doc('105.00', 'h.pdf', { habilitations: [{ libelle: 'HT', finValidite: '2026-03-01' }, { libelle: 'S', finValidite: '2026-03-04' }], electriques: [{ symbole: 'B2', finValidite: '2026-04-20' }] }),
    doc('105.01', 'o.pdf', { appareils: [{ designation: 'Mégohmmètre', dateValidite: '15/03/2026' }] }, 'Outillage'),
    doc('105.00', 'old.pdf', { habilitations: [{ libelle: 'HT', finValidite: '2020-01-01' }] }, 'Jean MARTIN', true),
  ];
  const { expired, soon } = deadline_alerts(items, '2026-03-02');
  expect(expired.map((g) => [g.person, g.kind, g.labels])).toEqual([['Léa PETIT', 'Habilitation', ['HT']]]);
  expect(soon.map((g) => [g.person, g.kind, g.date])).toEqual([['Léa PETIT', 'Habilitation', '2026-03-04'], ['Outillage', 'Outillage', '2026-03-15']]);
  expect(due_text(soon[0])).toBe('dès le 04/03/2026 (J-2)');
  // Two tools of one designation are told apart by their inventory number, else their serial number.
  const tools = doc('105.01', 'p.pdf', { appareils: [{ designation: 'Pince', numeroInventaire: 'INV 7', numeroSerie: 'S0', dateValidite: '2026-03-10' }, { designation: 'Pince', numeroSerie: 'S1', dateValidite: '2026-03-10' }] }, 'Outillage');
  expect(deadlines([tools]).map((d) => d.label)).toEqual(['Pince (n° INV 7)', 'Pince (n° S1)']);
  // A suspended habilitation counts once its suspension date has passed, and not before.
  const suspended = doc('105.00', 's.pdf', { habilitations: [{ libelle: 'H0B0', finValidite: '2027-01-01', suspension: '2026-03-01' }, { libelle: 'BR', finValidite: '2027-01-01', suspension: '2026-03-10' }] });
  const alerts = deadline_alerts([suspended], '2026-03-02');
  expect([alerts.expired.map((g) => g.labels), alerts.soon]).toEqual([[['H0B0 (suspendue)']], []]);
});

test('deadline edges: today is not expired, 30 days ahead is soon and 31 not, a group takes its earliest date, J-0 at most', () => {
  const h = (libelle: string, finValidite: string) => ({ libelle, finValidite });
  const items = [doc('105.00', 'h.pdf', { habilitations: [h('A', '2026-03-02'), h('B', '2026-04-01'), h('C', '2026-04-02'), h('D', '2026-03-01')] })];
  const { expired, soon } = deadline_alerts(items, '2026-03-02');
  expect(expired.map((g) => g.labels)).toEqual([['D']]);
  expect(soon.map((g) => [g.labels, g.date, g.days])).toEqual([[['A', 'B'], '2026-03-02', 0]]);
  // The earliest of a group wins whatever the order of its entries; two on one day keep the first date.
  const later = deadline_alerts([doc('105.00', 'k.pdf', { habilitations: [h('X', '2026-03-20'), h('Y', '2026-03-10'), h('Z', '2026-03-10')] })], '2026-03-02');
  expect(later.soon.map((g) => [g.labels, g.date, g.days])).toEqual([[['X', 'Y', 'Z'], '2026-03-10', 8]]);
  expect(due_text({ ...later.soon[0], days: -3 })).toBe('dès le 10/03/2026 (J-0)');
  // Rows that are not objects are skipped; a tool without number keeps its designation, one without either is named by its kind; an extract that is not an object is none.
  const tools = doc('105.01', 't.pdf', { appareils: [null, 'x', { designation: 'Pince', dateValidite: '2026-03-10' }, { numeroSerie: 'S9', dateValidite: '2026-03-11' }] }, 'Outillage');
  expect(deadlines([tools]).map((d) => d.label)).toEqual(['Pince', 'Outillage']);
  expect(deadlines([doc('105.00', 'n.pdf', 'texte' as unknown as Record<string, unknown>)])).toEqual([]);
  expect(deadlines([doc('105.00', 'n.pdf', null)])).toEqual([]);
  expect((['habilitation', 'outillage', 'accueil', 'plan', 'qualite'] as Parameters<typeof asks_person>[0][]).map(asks_person)).toEqual([true, true, true, false, false]);
  // A corrected date goes to its row, rows added up to it; the other rows and keys are kept.
  const before = { habilitations: [{ libelle: 'A' }], autre: 1 };
  expect(corrected_extract(before, 'habilitations', 1, 'finValidite', '2026-01-01')).toEqual({ habilitations: [{ libelle: 'A' }, { finValidite: '2026-01-01' }], autre: 1 });
  expect(corrected_extract(before, 'habilitations', 0, 'finValidite', '2026-02-01')).toEqual({ habilitations: [{ libelle: 'A', finValidite: '2026-02-01' }], autre: 1 });
  expect(corrected_extract(null, 'appareils', 0, 'dateValidite', '2026-03-01')).toEqual({ appareils: [{ dateValidite: '2026-03-01' }] });
  expect(before.habilitations).toEqual([{ libelle: 'A' }]);
});

test('copies of unsaved plan work: read back, told unreadable or orphaned, and kept either way', () => {
  const drawn: GeoPlan = { ...new_plan('p1', 'Léa'), name: 'Faisceau nord', objects: [new_object('track'), new_object('joint')] };
  const saved: GeoPlan = { ...drawn, id: 'aaaaaaaa-0000-4000-8000-000000000001', name: 'Gare', revision: 3 };
  const entry = (id: string, payload: string, sheetId: string | null, revision: number | null): RecoveryCopy => ({
    id, projectId: 'p1', kind: 'geo', sheetId, revision, sequence: 1, inputs: { projectId: 'p1', form: 'geo', key: sheetId ?? '', label: 'Étiquette', payload }, recordedAt: '2026-03-12T08:00:00+00:00',
  });
  const copies = copies_of_entries([
    entry('c1', JSON.stringify(drawn), drawn.id, 0),
    entry('c2', JSON.stringify(saved), saved.id, 3),
    entry('c3', '{"id": "coupé', 'bbbbbbbb-0000-4000-8000-000000000002', 2),
    entry('c4', JSON.stringify({ ...saved, projectId: 'autre' }), saved.id, 3),
    entry('c5', JSON.stringify({ ...saved, id: 'cccccccc-0000-4000-8000-000000000003' }), 'cccccccc-0000-4000-8000-000000000003', 3),
  ], 'p1');
  expect(copies.map((c) => [c.id, c.planId, c.name, c.revision, c.plan ? c.plan.objects.length : null])).toEqual([
    ['c1', drawn.id, 'Faisceau nord', 0, 2],
    ['c2', saved.id, 'Gare', 3, 2],
    // Cut short, or of another project: nothing is taken from it but what names it.
    ['c3', 'bbbbbbbb-0000-4000-8000-000000000002', 'Étiquette', 2, null],
    ['c4', saved.id, 'Étiquette', 3, null],
    ['c5', 'cccccccc-0000-4000-8000-000000000003', 'Gare', 3, 2],
  ]);
  // A plan never saved needs no saved plan; a saved one needs its plan still listed.
  expect(copies.map((c) => copy_standing(c, [saved]))).toEqual(['resumable', 'resumable', 'unreadable', 'unreadable', 'gone']);
  expect(copy_standing(copies[1], [])).toBe('gone');
  expect([RECOVERY.unreadable, RECOVERY.gone]).toEqual([
    'Cette ancienne copie ne peut pas être relue. Elle reste conservée ; le plan enregistré n’a pas été modifié.',
    'Le plan associé à cette copie n’est plus disponible. La copie est conservée et aucun plan n’a été modifié.',
  ]);
  // The web view's drafts read the same way; a stray value is no plan.
  const local = copies_of_drafts([{ key: drawn.id, value: drawn, revision: 0, label: 'Faisceau nord', savedAt: '2026-03-12T08:00:00Z' }, { key: 'x', value: 'texte', revision: 1, label: '', savedAt: '' }], 'p1');
  expect(local.map((c) => [c.id, c.name, !!c.plan])).toEqual([[drawn.id, 'Faisceau nord', true], ['x', 'Situation sans nom', false]]);
  // The plan's own name comes first, then the draft's label; a copy drawn on revision 1 needs its plan too.
  const named = copies_of_drafts([
    { key: drawn.id, value: drawn, revision: 1, label: 'Ancienne étiquette', savedAt: '' },
    { key: 'y', value: null, revision: 0, label: 'Étiquette seule', savedAt: '' },
  ], 'p1');
  expect(named.map((c) => [c.name, copy_standing(c, [])])).toEqual([['Faisceau nord', 'gone'], ['Étiquette seule', 'unreadable']]);
  expect(copy_standing(named[0], [drawn])).toBe('resumable');
  // A copy the core kept without a revision takes its plan's, or 0 when the plan cannot be read.
  const unnumbered = copies_of_entries([entry('c6', JSON.stringify(saved), saved.id, null), entry('c7', 'coupé', null, null)], 'p1');
  expect(unnumbered.map((c) => [c.revision, c.planId])).toEqual([[3, saved.id], [0, null]]);
  // The revision the core kept beside the copy is the one the work was drawn on, whatever the kept plan says.
  const drawnOn = copies_of_entries([entry('c8', JSON.stringify(saved), saved.id, 2)], 'p1')[0];
  expect([drawnOn.revision, drawnOn.plan?.revision]).toEqual([2, 3]);
  expect([plan_of_copy(null, 'p1'), plan_of_copy({ ...drawn, objects: 'none' }, 'p1'), plan_of_copy({ ...drawn, id: '' }, 'p1')]).toEqual([null, null, null]);
  expect([RECOVERY.title(2), RECOVERY.resumed(2, 3), RECOVERY.resumed(3, 3), RECOVERY.resumed(0, null)]).toEqual([
    'Saisies à récupérer (2)',
    'Copie reprise, dessinée sur la révision 2 ; la situation est enregistrée en révision 3 depuis. Vérifiez-la avant d’enregistrer.',
    'Copie reprise : vérifiez-la avant d’enregistrer.',
    'Copie reprise : vérifiez-la avant d’enregistrer.',
  ]);
});

test('a new plan is "Situation sans nom"; a deletion confirms only the name as shown, and says what differs', () => {
  expect([new_plan('p1').name, UNNAMED_PLAN]).toEqual(['Situation sans nom', 'Situation sans nom']);
  const cases: [string, string | null][] = [
    ['Situation PRS 12', null],
    ['  Situation PRS 12 ', null],
    ['situation prs 12', 'Le nom saisi diffère de « Situation PRS 12 » par ses majuscules et minuscules : saisissez-le tel qu’il est écrit. Rien n’a été supprimé.'],
    ['SITUATION PRS 12', 'Le nom saisi diffère de « Situation PRS 12 » par ses majuscules et minuscules : saisissez-le tel qu’il est écrit. Rien n’a été supprimé.'],
    ['Situation PRS 13', 'Le nom saisi ne correspond pas au nom de la situation « Situation PRS 12 ». Rien n’a été supprimé.'],
    ['', 'Le nom saisi ne correspond pas au nom de la situation « Situation PRS 12 ». Rien n’a été supprimé.'],
  ];
  for (const [typed, problem] of cases) expect(typed_name_problem(typed, 'Situation PRS 12'), typed).toBe(problem);
  expect(RECOVERY.deleted('Faisceau nord')).toBe('Copie de secours de « Faisceau nord » supprimée de cet appareil. Le plan enregistré n’a pas été modifié.');
});

test('PK texts read into metres, written back, unknown as "PK non établi"', () => {
  const cases: [string, ReturnType<typeof read_pk>][] = [
    ['12+345', { state: 'exact', metres: 12345 }], ['12,3', { state: 'exact', metres: 12300 }], ['PK 7.05 km', { state: 'exact', metres: 7050 }],
    ['1O+200', { state: 'ambiguous' }], ['12+34', { state: 'invalid' }], ['', { state: 'absent' }], ['PK', { state: 'absent' }],
    ['1234567+000', { state: 'invalid' }], ['12,3456', { state: 'invalid' }],
  ];
  for (const [text, expected] of cases) expect(read_pk(text), text).toEqual(expected);
  expect(format_pk(12045)).toBe('12+045');
  expect(format_pk(null)).toBe('PK non établi');
});

function track(label: string, y: number, over: Partial<PlanObject> = {}): PlanObject {
  return new_object('track', { label, x: 100, y, x2: 1200, y2: y, ...over });
}

function planWith(objects: PlanObject[], over: Partial<GeoPlan> = {}): GeoPlan {
  return { ...new_plan('p'), objects, ...over };
}

test('layers: zones and joints share one, the track layer cannot be hidden, kept-visible objects stay drawn', () => {
  const all = new_plan('p').layers;
  const noJoints = toggle_layer(all, 'joint');
  expect(noJoints).not.toContain('joint');
  expect(noJoints).not.toContain('zone');
  const back = toggle_layer(noJoints, 'zone');
  expect(back).toContain('joint');
  expect(back).toContain('zone');
  expect(toggle_layer(all, 'track')).toContain('track');
  const z = new_object('zone', { label: 'z1' });
  expect(is_drawn(z, noJoints)).toBe(false);
  expect(is_drawn({ ...z, keepVisible: true }, noJoints)).toBe(true);
  expect(is_drawn({ ...z, decision: 'rejected' }, all)).toBe(false);
});

test('a connection whose only joint has no PK shows its PK at the joint and none at its middle', () => {
  const c = new_object('connection', { label: 'Aig', x: 100, y: 100, x2: 500, y2: 300, pk: '12+400', pkMetres: 12400 });
  const j = new_object('joint', { label: 'Joint', trackId: c.id, x: 300, y: 200, x2: 300, y2: 200 });
  const texts = plan_shapes(planWith([c, j])).filter((s): s is Extract<Shape, { type: 'text' }> => s.type === 'text' && s.text === '12+400');
  expect(texts.map((t) => t.id)).toEqual([j.id]);
  const withPk = { ...j, pk: '12+410', pkMetres: 12410 };
  const again = plan_shapes(planWith([c, withPk])).filter((s) => s.type === 'text' && s.text === '12+400');
  expect(again.map((t) => t.id)).toEqual([c.id]);
});

test('deleting a track leaves its signals in place with no track, clears links, and keeps locked kinds', () => {
  const t = track('V1', 220);
  const sig = new_object('signal', { label: 'S1', trackId: t.id, x: 400, y: 100 });
  const c = new_object('connection', { from: t.id, to: null });
  const zone = new_object('zone', { label: 'z1', trackId: t.id });
  const out = delete_selection({ objects: [t, sig, c, zone], locked: ['zone'] }, [t.id, zone.id]);
  expect(out.find((o) => o.id === t.id)).toBeUndefined();
  expect(out.find((o) => o.id === sig.id)).toMatchObject({ trackId: null, x: 400, y: 100 });
  expect(out.find((o) => o.id === c.id)?.from).toBeNull();
  expect(out.find((o) => o.id === zone.id)).toBeDefined();
});

test('bridges: a handle moves one value, a bend adds two values, a three-value route cannot lose a bend', () => {
  const bridge = new_object('dcv', { shape: 'pont', x: 100, y: 100, x2: 300, y2: 300 });
  const route = bridge_route(bridge);
  expect(route).toEqual([100, 200, 300]);
  expect(remove_bend(route)).toEqual(route);
  const bent = add_bend(route, 300);
  expect(bent).toEqual([100, 200, 300, 250, 360]);
  expect(remove_bend(bent)).toEqual(route);
});

test('moving a track carries its attached objects and linked connection ends; pinned and locked stay; label mode moves labels', () => {
  const t = track('V1', 220);
  const j = new_object('joint', { trackId: t.id, x: 400, y: 220, x2: 400, y2: 220 });
  const pinned = new_object('signal', { trackId: t.id, x: 500, y: 220, pinned: true });
  const c = new_object('connection', { from: t.id, to: null, x: 600, y: 220, x2: 800, y2: 480 });
  const out = move_selection({ objects: [t, j, pinned, c], locked: [] }, [t.id], 0, 40);
  expect(out.find((o) => o.id === t.id)).toMatchObject({ y: 260, y2: 260 });
  expect(out.find((o) => o.id === j.id)).toMatchObject({ y: 260 });
  expect(out.find((o) => o.id === pinned.id)).toMatchObject({ y: 220 });
  expect(out.find((o) => o.id === c.id)).toMatchObject({ y: 260, y2: 480 });
  expect(move_selection({ objects: [t], locked: ['track'] }, [t.id], 50, 50)[0]).toMatchObject({ x: 100, y: 220 });
  expect(move_selection({ objects: [j], locked: [] }, [j.id], 5, 7, true)[0]).toMatchObject({ x: 400, dx: 5, dy: 7 });
});

test('a moved joint attaches to the nearest track and is projected onto it; track-side equipment to the track under it', () => {
  const a = track('V1', 220);
  const b = track('V2', 480);
  const j = new_object('joint', { x: 500, y: 300, x2: 500, y2: 300 });
  const balise = new_object('signal', { shape: 'balise-fixe', x: 700, y: 470, x2: 700, y2: 470 });
  const out = move_selection({ objects: [a, b, j, balise], locked: [] }, [j.id, balise.id], 10, 150);
  expect(out.find((o) => o.id === j.id)).toMatchObject({ trackId: b.id, x: 510, y: 480 });
  expect(out.find((o) => o.id === balise.id)).toMatchObject({ trackId: null, y: 620 });
  const near = move_selection({ objects: [a, b, balise], locked: [] }, [balise.id], 0, 8);
  expect(near.find((o) => o.id === balise.id)).toMatchObject({ trackId: b.id, y: 480 });
});

test('snapping: a moved track takes the smallest shift within the tolerance onto another end; connection ends link to tracks', () => {
  const a = track('V1', 220, { x: 100, x2: 1000 });
  const other = track('V2', 480, { x: 1010, x2: 1500 });
  const snapped = snap_track_shift([a, other], a, 'end', 3, 12);
  expect(snapped.dx).toBe(10);
  expect(snapped.guides).toEqual([1010]);
  expect(snap_track_shift([a, other], a, 'end', -40, 12).dx).toBe(-40);
  const c = new_object('connection', { x: 300, y: 230, x2: 600, y2: 470 });
  const linked = drag_end([a, other, c], c.id, 'start', 305, 226, 12, new_plan('p').layers);
  expect(linked.find((o) => o.id === c.id)).toMatchObject({ from: a.id, x: 305, y: 220 });
  const free = drag_end([a, other, c], c.id, 'end', 700, 350, 12, new_plan('p').layers);
  expect(free.find((o) => o.id === c.id)).toMatchObject({ to: null, x2: 700, y2: 350 });
  const trackEnd = drag_end([a], a.id, 'end', 900, 500, 12, new_plan('p').layers);
  expect(trackEnd[0]).toMatchObject({ x2: 900, y2: 220 });
});

test('resizing: box symbols take a bounded size, text symbols a bounded text scale', () => {
  const box = new_object('signal', { shape: 'panneau' });
  expect(resize(box, 100, 0.01, { width: 100, height: 40 }).boxSize).toEqual([2000, 16]);
  const text = new_object('signal', { shape: 'tivd-fixe', textScale: 1 });
  expect(resize(text, 1.234, 1.1, { width: 10, height: 10 }).textScale).toBe(1.23);
  expect(resize(text, 9, 1, { width: 10, height: 10 }).textScale).toBe(3);
});

test('joints are spread at least 110 apart, positions in between stretched', () => {
  const t = track('V1', 220, { x: 100, x2: 400 });
  const a = new_object('joint', { x: 200, x2: 200 });
  const b = new_object('joint', { x: 230, x2: 230 });
  const mid = new_object('signal', { x: 215, x2: 215 });
  const out = spread_joints([t, a, b, mid]);
  expect(out[1].x).toBe(200);
  expect(out[2].x).toBe(310);
  expect(out[3].x).toBe(255);
  expect(out[0].x2).toBe(480);
});

test('the palette offers its 115 catalogue symbols and the 19 EPI symbols, with their kinds and labels', () => {
  expect([...SYMBOLS.keys()].filter((k) => k.startsWith('epi-'))).toHaveLength(19);
  expect(SYMBOLS.size).toBe(115 + 19);
  expect(SYMBOLS.get('pont')).toMatchObject({ kind: 'dcv', label: 'DCV00,0' });
  expect(SYMBOLS.get('poste')).toMatchObject({ kind: 'centre', label: 'SEI 13' });
  expect(SYMBOLS.get('epi-chv')).toMatchObject({ kind: 'bsp', label: 'Ch.V', name: 'EPI Ch.V · Changement de Voie, changement de TVM' });
  expect(SYMBOLS.get('forme-texte')).toMatchObject({ kind: 'annotation', label: 'Texte' });
  expect(FAMILIES.map((f) => f.title)[0]).toBe('Voies et zones');
  expect(category_of({ kind: 'joint', label: 'Limite de canton 3' })).toBe('canton');
  expect(category_of({ kind: 'signal', label: 'Accès 4' })).toBe('access');
  expect(category_of({ kind: 'signal', label: 'PRo (1234)' })).toBe('pro');
  const kept = keep_for_categories([new_object('joint', { label: 'J' }), new_object('track', { label: 'V1' }), new_object('dcv')], ['zone']);
  expect(kept.map((o) => o.kind)).toEqual(['joint', 'track']);
});

test('every catalogue symbol has a name, a label and a glyph of its own within its design box', () => {
  for (const [key, sym] of SYMBOLS) {
    expect(sym.name, key).not.toBe(key);
    expect(sym.name + sym.label, key).not.toMatch(/à compléter/);
    expect(sym.label.trim(), key).not.toBe('');
    const g = glyph_of(key);
    expect(g, key).toBeTruthy();
    expect(g!.parts.length, key).toBeGreaterThan(0);
    // Track-side equipment sits on the track; the other symbols above it.
    expect(g!.anchor, key).toBe(TRACK_SIDE.has(key) ? 'on' : 'above');
    for (const part of g!.parts) {
      const xs = part.t === 'circle' ? [part.p[0] - part.p[2], part.p[0] + part.p[2]] : part.t === 'rect' ? [part.p[0], part.p[0] + part.p[2]] : part.t === 'text' ? [part.p[0]] : part.p.filter((_, i) => i % 2 === 0);
      const ys = part.t === 'circle' ? [part.p[1] - part.p[2], part.p[1] + part.p[2]] : part.t === 'rect' ? [part.p[1], part.p[1] + part.p[3]] : part.t === 'text' ? [part.p[1]] : part.p.filter((_, i) => i % 2 === 1);
      for (const x of xs) expect(x >= 0 && x <= g!.w, `${key} x ${x}`).toBe(true);
      for (const y of ys) expect(y >= 0 && y <= g!.h, `${key} y ${y}`).toBe(true);
    }
  }
  // Symbols of different meaning are drawn differently (the EPI symbols share one glyph, told apart by their code).
  const drawn = new Map<string, string[]>();
  for (const key of SYMBOLS.keys()) {
    if (key.startsWith('epi-')) continue;
    const sig = JSON.stringify(glyph_of(key)!.parts);
    drawn.set(sig, [...(drawn.get(sig) ?? []), key]);
  }
  const shared = [...drawn.values()].filter((keys) => keys.length > 1);
  expect(shared).toEqual([['cpt', 'atr', 'box']]);
  expect(writes_label(glyph_of('epi-cct')!)).toBe(true);
});

test('a plan holding every symbol draws each one with its glyph, mirrored on request, and exports it', async () => {
  const t = track('V1', 400);
  const objects: PlanObject[] = [t];
  let x = 150;
  for (const [key, sym] of SYMBOLS) {
    const side = TRACK_SIDE.has(key);
    objects.push(new_object(sym.kind, { id: `o-${key}`, label: sym.label, shape: key, x, y: side ? 400 : 280, x2: key === 'pont' ? x + 60 : x, y2: side ? 400 : 280, trackId: side ? t.id : null }));
    x += 70;
  }
  const plan = planWith(objects);
  const shapes = plan_shapes(plan);
  for (const key of SYMBOLS.keys()) {
    const mine = shapes.filter((s) => s.id === `o-${key}`);
    expect(mine.length, key).toBeGreaterThanOrEqual(key === 'pont' || key.startsWith('forme-') ? 1 : 2);
    // A glyph that writes the label shows it once, not also beside the glyph.
    const label = SYMBOLS.get(key)!.label.split('|')[0].trim();
    const texts = mine.filter((s): s is Extract<Shape, { type: 'text' }> => s.type === 'text' && s.text.startsWith(label));
    if (!key.startsWith('forme-') && key !== 'pont') expect(texts.length, key).toBe(1);
  }
  // Mirroring flips a glyph about its middle, except for the shapes never mirrored.
  const one = (key: string, mirror: boolean) =>
    JSON.stringify(plan_shapes(planWith([t, { ...objects.find((o) => o.shape === key)!, mirror }])).filter((s) => s.id === `o-${key}`));
  for (const key of ['chassis-H', 'repere-etcs', 'detecteur-gd', 'tidd']) expect(one(key, true), key).not.toBe(one(key, false));
  for (const key of ['poste', 'quai']) {
    expect(never_mirrored(key)).toBe(true);
    expect(one(key, true), key).toBe(one(key, false));
  }
  const dir = mkdtempSync(join(tmpdir(), 'plans-glyphs-'));
  const file = join(dir, 'glyphs.pdf');
  writeFileSync(file, await plan_pdf(shapes, { title: 'Symboles', lines: ['Catalogue'], rights: 'Quentrovia Studio' }, { format: 'A3', tile: true }, fonts));
  execFileSync('qpdf', ['--check', file]);
  const text = execFileSync('pdftotext', [file, '-']).toString();
  for (const label of ['DATZD 00,0', 'SEI 13', 'Ch.V', 'ERTMS N2']) expect(text).toContain(label);
  const svg = join(dir, 'glyphs.svg');
  writeFileSync(svg, plan_svg(shapes, { title: 'Symboles', lines: [], rights: 'Quentrovia Studio' }));
  execFileSync('xmllint', ['--noout', svg]);
});

test('analysis requests: page lists, ranges, limits; regions; the tile budget refuses 161 tiles before any reading', () => {
  expect(parse_pages('1, 3-5', 10)).toEqual([1, 3, 4, 5]);
  expect(() => parse_pages('', 10)).toThrow(MESSAGES.pageCount);
  expect(() => parse_pages('1;2', 10)).toThrow(MESSAGES.pageSyntax);
  expect(() => parse_pages('9-11', 10)).toThrow(MESSAGES.pageRange);
  expect(() => parse_pages('1-31', 40)).toThrow(MESSAGES.pageRange);
  expect(() => parse_pages('1-30, 32', 40)).toThrow(MESSAGES.pageTotal);
  expect(tile_scale('pdf', 6000, 1000)).toBe(4);
  expect(tile_scale('pdf', 842, 595)).toBe(2.5);
  // A 6:1 panoramic page at scale 4: tiles of 425 units stepping 400.
  const scale = 4;
  const oneRow = (n: number): [number, number, number, number] => [0, 0, 425 + 400 * (n - 1), 425];
  expect(tile_count(oneRow(160), scale)).toBe(160);
  expect(tiles_of(oneRow(160), scale)).toHaveLength(160);
  expect(() => check_tile_budget([{ box: oneRow(160), scale }])).not.toThrow();
  expect(() => check_tile_budget([{ box: oneRow(161), scale }])).toThrow(MESSAGES.tiles);
  expect(() => check_tile_budget([{ box: oneRow(100), scale }, { box: oneRow(61), scale }])).toThrow(MESSAGES.tiles);
  expect(JSON.parse(tile_cache_key('abc', 3, '', [0, 0, 425, 425], 4, false))).toEqual(['geo-5', 'abc', 3, '', [0, 0, 425, 425], 4]);
  expect(JSON.parse(tile_cache_key('abc', 3, '', [0, 0, 1, 1], 4, true))[0]).toBe('geo-5-geometrie');
  expect(JSON.parse(crop_cache_key('abc', 1, [0, 0, 1, 1], 7, true, 6))).toEqual(['geo-crop-4', 'abc', 1, [0, 0, 1, 1], 7, true, 6]);
  expect(JSON.parse(crop_cache_key('abc', 1, [0, 0, 1, 1], 7, false, 6))[6]).toBeNull();
});

const tok = (text: string, x: number, y: number, w = 20, h = 8, confidence: number | null = null, method: Token['method'] = 'native'): Token => ({
  text, box: [x, y, x + w, y + h], confidence, method,
});

test('duplicates: same or prefix texts near the same corner keep the longer one, then the more confident; clipping keeps whole words', () => {
  const out = dedupe([tok('z1234', 10, 10), tok('z123', 12, 12, 20, 8, 99, 'ocr'), tok('V1', 14, 11, 20, 8, 50, 'ocr'), tok('V1', 13, 10, 20, 8, 90, 'ocr'), tok('z1234', 100, 10)]);
  expect(out.map((t) => [t.text, t.confidence])).toEqual([['z1234', null], ['V1', 90], ['z1234', null]]);
  const c = clip({ tokens: [tok('in', 10, 10), tok('out', 95, 10)], lines: [{ x: -50, y: 50, x2: 150, y2: 50 }] }, [0, 0, 100, 100]);
  expect(c.tokens.map((t) => t.text)).toEqual(['in']);
  expect(c.lines).toEqual([{ x: 0, y: 50, x2: 100, y2: 50 }]);
});

test('reused input-document OCR: lines cleaned, words placed along their share of the block', () => {
  expect(clean_ocr_line('## **Poste** | SEI')).toBe('Poste   SEI');
  expect(clean_ocr_line(' : -- : ')).toBeNull();
  const words = reused_words([{ width: 100, height: 100, rect: [0, 0, 200, 200], blocks: [{ bounds: [0, 0, 50, 20], text: 'ab cd\n- z12345' }, { bounds: [5, 5, 1, 1], text: 'x' }] }], { width: 200, height: 200 });
  expect(words.map((w) => [w.text, w.box.map((v) => Math.round(v))])).toEqual([
    ['ab', [0, 0, 40, 20]], ['cd', [60, 0, 100, 20]], ['z12345', [0, 20, 100, 40]],
  ]);
  expect(words.every((w) => w.reused && w.confidence === null)).toBe(true);
});

const OPS: Ops = { save: 10, restore: 11, transform: 12, setGState: 9, constructPath: 91, stroke: 20, closeStroke: 21, fillStroke: 24, eoFillStroke: 25, closeFillStroke: 26, closeEOFillStroke: 27 };

test('vector lines: stroked paths only, straight curves only, invisible strokes skipped, matrix stack restored', () => {
  const path = (...d: number[]) => [OPS.stroke, [Float32Array.from(d)], null];
  const list = {
    fnArray: [OPS.constructPath, OPS.save, OPS.transform, OPS.constructPath, OPS.restore, OPS.constructPath, OPS.setGState, OPS.constructPath, OPS.constructPath],
    argsArray: [
      path(0, 0, 0, 1, 10, 0, 2, 12, 0.3, 16, 0.3, 20, 0), // a line, then a curve bulging 0.3: one segment
      null,
      [1, 0, 0, 1, 100, 0],
      path(0, 0, 0, 2, 3, 0.1, 6, -0.1, 10, 0, 4), // a straight curve, then close: a segment back to the start
      null,
      [24 /* fill only */, [Float32Array.from([0, 0, 0, 1, 5, 5])], null],
      [[['CA', 0]]],
      path(0, 0, 0, 1, 50, 50),
      path(0, 0, 0, 1, 1, 1),
    ],
  };
  list.argsArray[5] = [30, [Float32Array.from([0, 0, 0, 1, 5, 5])], null];
  const lines = vectorLinesFromOperators(list, [1, 0, 0, -1, 0, 100], OPS);
  expect(lines).toEqual([{ x: 0, y: 100, x2: 10, y2: 100 }, { x: 100, y: 100, x2: 110, y2: 100 }, { x: 110, y: 100, x2: 100, y2: 100 }]);
  expect(straight_curve([0, 0], [[5, 0.2]], [10, 0])).toBe(true);
  expect(straight_curve([0, 0], [[5, 0.3]], [10, 0])).toBe(false);
  expect(straight_curve([0, 0], [[-1, 0]], [10, 0])).toBe(false);
  const many = { fnArray: [OPS.constructPath], argsArray: [path(0, 0, 0, ...Array.from({ length: 20 }, (_, i) => [1, i + 1, 0]).flat())] };
  expect(vectorLinesFromOperators(many, [1, 0, 0, 1, 0, 0], OPS, 5)).toHaveLength(6);
});

test('vector lines of a drawn PDF page, read through PDF.js', async () => {
  const web = createRequire(join(process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..'), 'web', 'package.json'));
  const pdfjs = await import(pathToFileURL(web.resolve('pdfjs-dist/legacy/build/pdf.mjs')).href);
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([600, 300]);
  page.drawLine({ start: { x: 50, y: 200 }, end: { x: 550, y: 200 }, thickness: 1, color: rgb(0, 0, 0) });
  page.drawLine({ start: { x: 300, y: 210 }, end: { x: 300, y: 190 }, thickness: 1, color: rgb(0, 0, 0) });
  page.drawRectangle({ x: 10, y: 10, width: 20, height: 20, color: rgb(1, 0, 0) }); // filled only
  const bytes = await pdf.save();
  const doc = await pdfjs.getDocument({ data: bytes, isEvalSupported: false }).promise;
  const p = await doc.getPage(1);
  const vp = p.getViewport({ scale: 1 });
  const lines = vectorLinesFromOperators(await p.getOperatorList(), vp.transform as never, pdfjs.OPS as unknown as Ops);
  const round = (l: { x: number; y: number; x2: number; y2: number }) => [l.x, l.y, l.x2, l.y2].map((v) => Math.round(v));
  expect(lines.map(round)).toEqual([[50, 100, 550, 100], [300, 90, 300, 110]]);
  await doc.destroy();
});

test('PK completion: 45 between 12+000 and 12+100 gives 12+045; between 12+000 and 13+000 it stays unknown', () => {
  const marks = pk_marks([tok('12+000', 90, 300), tok('12+100', 290, 300), tok('13+000', 590, 300)]);
  expect(complete_pk('45', 200, 290, marks.slice(0, 2))).toBe(12045);
  expect(complete_pk('45', 400, 290, marks.slice(1))).toBeNull();
  expect(complete_pk('450', 400, 290, [marks[0], marks[2]])).toBe(12450);
  expect(complete_pk('0', 105, 290, marks.slice(0, 2))).toBe(12000);
  expect(complete_pk('0', 297, 290, marks.slice(0, 2))).toBeNull();
});

// A page: one track with a zone code and a name, two joints (pairs of ticks), one PK under one joint.
function page_reading(withCodes = true) {
  const tokens: Token[] = withCodes
    ? [tok('V1', 40, 180), tok('z', 200, 186, 6), tok('1234', 208, 186, 24), tok('12+300', 140, 212, 40), tok('CAI', 700, 40, 20)]
    : [tok('CAI', 700, 40, 20)];
  const lines = [
    { x: 20, y: 200, x2: 800, y2: 200 },
    { x: 148, y: 190, x2: 148, y2: 210 }, { x: 154, y: 190, x2: 154, y2: 210 },
    { x: 400, y: 190, x2: 400, y2: 210 }, { x: 406, y: 190, x2: 406, y2: 210 },
  ];
  return { tokens, lines, width: 842, height: 595 };
}

test('generic interpreter: a track, its joints with PK, a zone between them, a generic symbol; without codes no track', () => {
  const ctx = { sourceId: 'src', page: 1, pipeline: 'geo-5' };
  const { objects } = interpret_page(page_reading(), ctx);
  const kinds = objects.map((o) => o.kind);
  expect(kinds.filter((k) => k === 'track')).toHaveLength(1);
  const joints = objects.filter((o) => o.kind === 'joint');
  expect(joints.map((j) => [j.label, j.pk])).toEqual([['Frontière à confirmer', '12+300'], ['Frontière à confirmer', '']]);
  const zone = objects.find((o) => o.kind === 'zone')!;
  expect(zone).toMatchObject({ label: 'z1234', from: joints[0].id, to: joints[1].id });
  expect(objects.find((o) => o.kind === 'track')).toMatchObject({ label: 'V1', y: 220 });
  expect(objects.find((o) => o.kind === 'centre')).toMatchObject({ label: 'CAI', y: 90 });
  expect(summary_text(objects)).toBe('1 voie proposée · 1/2 PK de frontière établis · 1/1 CDV reliés à deux limites observées. Revue technique nécessaire.');
  const none = interpret_page(page_reading(false), ctx).objects;
  expect(none.some((o) => o.kind === 'track')).toBe(false);
  expect(summary_text(none)).toBe('Aucune voie reconstruite : les objets isolés ne constituent pas un schéma.');
  expect(summary_text([])).toBe('Aucun objet reconnu dans cette sélection.');
  expect(() => interpret_page({ ...page_reading(), tokens: Array.from({ length: 20_001 }, (_, i) => tok('x', i, 0)) }, ctx)).toThrow(
    'Sélection trop dense : limitez la zone à analyser.',
  );
});

test('merging the same page twice adds nothing the second time; new tracks go 270 below the plan’s own', () => {
  const ctx = { sourceId: 'src', page: 1, pipeline: 'geo-5' };
  const first = merge_proposals(new_plan('p'), interpret_page(page_reading(), ctx).objects);
  const again = merge_proposals(first, interpret_page(page_reading(), ctx).objects);
  expect(again.objects).toHaveLength(first.objects.length);
  const hand = planWith([track('V9', 500)]);
  const merged = merge_proposals(hand, interpret_page(page_reading(), ctx).objects);
  expect(merged.objects.filter((o) => o.kind === 'track').map((o) => o.y)).toEqual([500, 770]);
});

test('source hints and workbook entity refusal', () => {
  expect(page_hint(6000, 1000, false)).toBe('Schéma panoramique — OCR par tuiles');
  expect(page_hint(842, 595, false)).toBe('Paysage / schéma possible');
  expect(page_hint(595, 842, false)).toBe('Page portrait');
  expect(page_hint(595, 842, true)).toBe('Portrait · déjà lue par l’OCR des Données d’entrée');
  const enc = (t: string) => new TextEncoder().encode(t);
  expect(() => read_workbook({ 'xl/workbook.xml': enc('<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "boom">]><workbook/>') })).toThrow(WORKBOOK.entities);
  expect(() => read_workbook({ 'xl/workbook.xml': enc('<workbook/>'), 'xl/worksheets/sheet1.xml': enc('<!ENTITY e "x">') })).toThrow(WORKBOOK.entities);
});

test('the viewer’s OCR cache key holds the file’s digest: a revised file keeping its /ID is read again', () => {
  const first = ocr_cache_key('same-permanent-id', 'a'.repeat(64), 1);
  const revised = ocr_cache_key('same-permanent-id', 'b'.repeat(64), 1);
  expect(first).toBe(`fra-v1:same-permanent-id:${'a'.repeat(64)}:1`);
  expect(revised).not.toBe(first);
  expect(has_enough_text([{ str: ' '.repeat(400) }, { str: 'x'.repeat(349) }])).toBe(false);
  expect(has_enough_text([{ str: 'x'.repeat(200) }, { str: ` ${'y'.repeat(150)} ` }])).toBe(true);
  const items = items_of_words(
    [{ text: 'Poste', box: [10, 20, 60, 40], confidence: 90, endOfLine: false }, { text: 'SEI', box: [70, 20, 100, 40], confidence: 90, endOfLine: true }, { text: ' ', box: [0, 0, 5, 5], confidence: 0, endOfLine: true }],
    2,
    (x, y) => [x / 2, 300 - y / 2],
  );
  expect(items.map((i) => [i.str, i.transform, i.width, i.hasEOL])).toEqual([
    ['Poste ', [10, 0, 0, 10, 5, 280], 25, false], ['SEI', [10, 0, 0, 10, 35, 280], 15, true],
  ]);
});

test('exports: the PDF passes qpdf with its texts, an unsupported character fails, tiling is limited; the SVG is well formed', async () => {
  const t = track('V1', 220, { direction: 'right', pk: '12+000', pkMetres: 12000 });
  const plan = planWith([t, new_object('joint', { trackId: t.id, x: 600, y: 220, x2: 600, y2: 220, jointStyle: 'cut', label: 'JIC candidat' }), new_object('annotation', { shape: 'forme-texte', label: 'Texte libre’s – ok', x: 300, y: 100 })]);
  const shapes = plan_shapes(plan);
  const header = { title: 'Situation — essai', lines: ['N-1 · Poste 12', 'Révision 1'], rights: 'Quentrovia Studio' };
  const dir = mkdtempSync(join(tmpdir(), 'plans-rules-'));
  for (const format of ['A4', 'A3'] as const) {
    const pdf = await plan_pdf(shapes, header, { format, tile: format === 'A3' }, fonts);
    const file = join(dir, `plan-${format}.pdf`);
    writeFileSync(file, pdf);
    execFileSync('qpdf', ['--check', file]);
    const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    expect(text).toContain('Situation - essai');
    expect(text).toContain('V1 · 12+000');
    expect(text).toContain("Texte libre's - ok");
  }
  expect(plan_text('Situation — essai’s – ok')).toBe("Situation - essai's - ok");
  // A character no embedded font can write is refused with its own sentence, in a label or in the header.
  await expect(plan_pdf([{ type: 'text', x: 0, y: 0, text: 'Voie ✈', size: 10, fill: '#000000' }], header, { format: 'A4', tile: false }, fonts))
    .rejects.toMatchObject({ message: PDF_CHARACTER_MESSAGE('✈') });
  await expect(plan_pdf([], { ...header, lines: ['✈'] }, { format: 'A4', tile: false }, fonts)).rejects.toMatchObject({ message: PDF_CHARACTER_MESSAGE('✈') });
  const huge: Shape[] = [{ type: 'line', x1: 0, y1: 0, x2: 100_000, y2: 100_000, stroke: '#000000', width: 1 }];
  await expect(plan_pdf(huge, header, { format: 'A4', tile: true }, fonts)).rejects.toMatchObject({ message: PAGE_LIMIT_MESSAGE });
  const svg = join(dir, 'plan.svg');
  const drawing = plan_svg(shapes, header);
  // The native export takes a drawing that begins with its root element: no declaration before it.
  expect(drawing.startsWith('<svg xmlns="http://www.w3.org/2000/svg"')).toBe(true);
  writeFileSync(svg, drawing);
  execFileSync('xmllint', ['--noout', svg]);
});

test('a PK beside a label ending in Arabic is drawn as typed, on screen, in the SVG and in the PDF; "|" breaks the label', async ({ page }) => {
  const t = track('V1 Voie 1 ليلى', 220, { pk: '213+935', pkMetres: 213935 });
  const shapes = plan_shapes(planWith([t, track('Voie 2 | vers Arras', 420)]));
  const texts = shapes.filter((x): x is Extract<Shape, { type: 'text' }> => x.type === 'text').map((x) => x.text.replace(/[\u2066-\u2069]/g, ''));
  expect(texts).toContain('V1 Voie 1 ليلى · 213+935');
  // The label's two lines, the first above the second.
  const lines = shapes.filter((x): x is Extract<Shape, { type: 'text' }> => x.type === 'text' && /Voie 2|Arras/.test(x.text));
  expect(lines.map((l) => l.text)).toEqual(['Voie 2', 'vers Arras']);
  expect(lines[0].y).toBeLessThan(lines[1].y);
  const header = { title: 'Situation', lines: [], rights: '' };
  const dir = mkdtempSync(join(process.env.QV_TEST_TMP || tmpdir(), 'plans-bidi-'));
  const file = join(dir, 'plan.pdf');
  writeFileSync(file, await plan_pdf(shapes, header, { format: 'A4', tile: false }, fonts));
  const printed = execFileSync('pdftotext', [file, '-']).toString().replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
  expect(printed).toContain('213+935');
  expect(printed).not.toContain('935+213');
  // The SVG as the browser lays it out, as the editor's view does: "2" of 213 left of "9" of 935.
  await page.setContent(plan_svg(shapes, header));
  const order = await page.evaluate(() => {
    const el = [...document.querySelectorAll('text')].find((x) => x.textContent?.includes('213'))!;
    const text = el.textContent!;
    return [el.getStartPositionOfChar(text.indexOf('213')).x, el.getStartPositionOfChar(text.indexOf('935')).x];
  });
  expect(order[0]).toBeLessThan(order[1]);
});

test('evidence view: the location of a cell, an embedded image or a page; the score only with a confidence; the area around the box', () => {
  const ev = (over: Partial<Evidence>): Evidence => ({ sourceId: 's', page: 3, box: [100, 100, 140, 110], raw: 'Z12', method: 'ocr', confidence: 87.6, pipeline: 'geo-5', ...over });
  expect(evidence_location(ev({ sheet: 'Joints', cell: 'C7', method: 'cell', confidence: null }))).toBe('Joints · C7');
  expect(evidence_location(ev({ sheet: 'Joints', image: 'xl/media/image1.png' }))).toBe('Joints · image intégrée');
  expect(evidence_location(ev({}))).toBe('Page physique 3');
  expect(evidence_method(ev({}))).toBe('ocr · score OCR 88 %');
  expect(evidence_method(ev({ method: 'native', confidence: null }))).toBe('native');
  // A small box gets the minimum area, centred on it; near the edge the area slides inside the page.
  const page = { width: 1000, height: 700 };
  expect(evidence_area([100, 100, 140, 110], page)).toEqual([0, 0, 450, 300]);
  expect(evidence_area([500, 300, 540, 310], page)).toEqual([295, 155, 745, 455]);
  expect(evidence_area([900, 650, 1000, 700], page)).toEqual([550, 400, 1000, 700]);
  // A large box: 2.5 times its width, 3 times its height; never beyond the page.
  expect(evidence_area([200, 200, 400, 300], page)).toEqual([50, 100, 550, 400]);
  expect(evidence_area([0, 0, 900, 400], page)).toEqual([0, 0, 1000, 700]);
  expect(evidence_scale([0, 0, 450, 300])).toBe(2);
  expect(evidence_scale([0, 0, 1000, 700])).toBeCloseTo(1.1);
  // A workbook cell shows the rows within 2 of it, cells in column order; other sheets are left out.
  const cell = (sheet: string, ref: string, row: number, column: number, text: string) => ({ sheet, ref, row, column, text });
  const cells = [
    cell('Joints', 'B4', 4, 2, 'Z1'), cell('Joints', 'A4', 4, 1, 'V1'), cell('Joints', 'A7', 7, 1, 'PK'), cell('Joints', 'B6', 6, 2, 'Z2'),
    cell('Joints', 'A9', 9, 1, 'hors'), cell('Autre', 'A6', 6, 1, 'ailleurs'), cell('Joints', 'A5', 5, 1, '12+300'),
  ];
  expect(nearby_rows(cells, ev({ sheet: 'Joints', cell: 'A6' }))).toEqual([]);
  expect(nearby_rows(cells, ev({ sheet: 'Joints', cell: 'B6' }))).toEqual([
    { row: 4, text: 'A4 V1 · B4 Z1' }, { row: 5, text: 'A5 12+300' }, { row: 6, text: 'B6 Z2' }, { row: 7, text: 'A7 PK' },
  ]);
});
