// Rules that need no browser: the cable diagram and its rows of sections and junction boxes, the sheet's
// history, the palier of the hourly bench alert, the live recorder's step and reconnection, and the paper
// sizes of the print pipeline and what a print says when no print dialog can open.
import { test, expect } from '@playwright/test';
import {
  cable_diagram, history_entries, history_title, missing_junctions, move_row, new_junction, new_segment, replace_row,
} from '../../../web/src/cables/rules';
import { LiveRecorder, decode_frame } from '../../../web/src/battery/bench';
import { PALIERS, palier_for_hour } from '../../../web/src/battery/doc';
import { named_pages, points_to_mm } from '../../../web/src/pdf/print';
import { PRINT_BY_DOWNLOAD, PRINT_UNAVAILABLE, print_failure_text } from '../../../web/src/pdf/print_texts';
import type { Cable, Junction, Segment } from '../../../web/src/api/cables';

function seg(lengthM: number | null, over: Partial<Segment> = {}): Segment {
  return { ...new_segment(), lengthM, ...over };
}

function box(pkKm: number | null): Junction {
  return { ...new_junction(), pkKm };
}

function route(segments: Segment[], junctions: Junction[], over: Partial<Cable> = {}) {
  return {
    origin: { centre: 'PRS 77', connection: '' }, destination: { centre: 'Centre 1', connection: 'RLE' }, pkKm: 12.1, lengthM: 600,
    segments, junctions, ...over,
  };
}

test('the diagram shares 120–880 by section lengths, puts box k between sections k and k+1, and marks a missing one', () => {
  const d = cable_diagram(route([seg(250), seg(350)], []));
  const r2 = (x: number) => Math.round(x * 100) / 100;
  expect(d.segments.map((s) => [r2(s.x1), r2(s.x2)])).toEqual([[120, 436.67], [436.67, 880]]);
  expect(d.segments.map((s) => s.label)).toEqual(['T1 · 250 m', 'T2 · 350 m']);
  expect(d.junctions).toEqual([{ x: d.segments[0].x2, label: 'BJ ?', pk: '', index: 0, missing: true }]);
  expect(d.origin).toEqual({ x: 64, centre: 'PRS 77', connection: 'raccordement ?', pk: '12+100' });
  expect(d.destination).toEqual({ x: 936, centre: 'Centre 1', connection: 'RLE', length: '600 m' });

  // One length unknown: equal shares; the typed box shows its number and PK; a third box beyond n − 1 is not drawn.
  const e = cable_diagram(route([seg(250), seg(null), seg(100)], [box(12.345), box(null), box(13)], { lengthM: null, pkKm: null }));
  expect(e.segments.map((s) => Math.round(s.x2 - s.x1))).toEqual([253, 253, 253]);
  expect(e.segments[1].label).toBe('T2 · ? m');
  expect(e.junctions.map((j) => [j.label, j.pk])).toEqual([['BJ 1', '12+345'], ['BJ 2', '']]);
  expect([e.origin.pk, e.destination.length]).toEqual(['', '? m']);
  // No section: the line alone, no box.
  expect(cable_diagram(route([], [])).junctions).toEqual([]);
});

test('rows move within their list, the missing boxes are added after the typed ones, and a history reads newest first', () => {
  const [a, b, c] = [seg(1), seg(2), seg(3)];
  expect(move_row([a, b, c], b.id, -1).map((s) => s.lengthM)).toEqual([2, 1, 3]);
  expect(move_row([a, b, c], c.id, 1)).toEqual([a, b, c]);
  expect(move_row([a, b, c], a.id, -1)).toEqual([a, b, c]);
  expect(replace_row([a, b], b.id, { lot: 'L7' })[1]).toEqual({ ...b, lot: 'L7' });

  const typed = box(12.5);
  const filled = missing_junctions({ segments: [a, b, c], junctions: [typed] });
  expect(filled).toHaveLength(2);
  expect(filled[0]).toBe(typed);
  expect(filled[1].id).not.toBe(typed.id);
  const extra = [box(1), box(2), box(3)];
  expect(missing_junctions({ segments: [a, b], junctions: extra })).toEqual(extra);

  // Entries that are not objects, or without a revision number, are left out.
  expect(history_entries([null, 3, 'x', { revision: 'a' }])).toEqual([]);
  expect(history_entries('x')).toEqual([]);
  const entries = history_entries([
    { revision: 1, savedAt: '2026-03-01T09:05:00', savedBy: 'Hélène Fabre', changes: ['Fiche créée'] },
    { revision: 'x', savedAt: '', savedBy: '', changes: [] },
    { revision: 2, savedAt: '2026-03-02T14:30:00', savedBy: 'Léa Petit', changes: ['Tronçons modifiés', 7] },
  ]);
  expect(entries.map((e) => [e.revision, e.changes])).toEqual([[2, ['Tronçons modifiés']], [1, ['Fiche créée']]]);
  expect(history_title(entries[0])).toBe('Révision 2 · 02/03/2026 à 14:30 · Léa Petit');
  expect(history_entries({ error: 'x' })).toEqual([]);
  // A revision whose stored sheet does not read keeps its place, told by its refusal.
  const unread = history_entries([{ revision: 3, savedAt: '2026-03-03T08:00:00', savedBy: '', changes: [], refusal: 'Fiche câble locale illisible.' }, ...entries]);
  expect(unread.map((e) => [e.revision, e.refusal])).toEqual([[3, 'Fiche câble locale illisible.'], [2, null], [1, null]]);
});

test('the hourly alert opens the palier of its hour for the first two hours only', () => {
  const paliers = PALIERS.map((titre) => ({ titre }));
  expect([1, 2, 3, 0].map((h) => palier_for_hour(paliers, h))).toEqual([1, 2, null, null]);
  // A test whose paliers were reordered or renamed still finds its own, or none.
  expect(palier_for_hour([{ titre: 'Après 2 heures de décharge' }, { titre: ' après 1 heure de décharge ' }], 1)).toBe(1);
  expect(palier_for_hour([{ titre: 'À tension de floating' }], 1)).toBeNull();
});

const frame = (state: string, i: number, u: number, hours = 0, minutes = 0) =>
  `${state}000000${String(i).padStart(3, '0')}0100${'0420'}000${String(Math.round(u * 10)).padStart(4, '0')}0${hours}${String(minutes).padStart(2, '0')}00000X`;

test('the step of a live recording is the median of all its steps, and a reconnection takes up the bench’s own time', () => {
  const f = decode_frame(frame('2', 20, 52.1))!;
  const rec = new LiveRecorder();
  let at = 1_000_000;
  rec.frame(f, at);
  // 500 steps of 2 s, then 400 of 1 s: the median of the whole reading is 2 s (the last 600 alone would say 1 s).
  for (let i = 0; i < 500; i++) rec.frame(f, (at += 2000));
  for (let i = 0; i < 400; i++) rec.frame(f, (at += 1000));
  expect(rec.recording!.points).toHaveLength(901);
  expect(rec.recording!.pas).toBe(2);

  // The link comes back after an hour on the bench: the curve goes on from the bench's 1 h 20 min.
  const last = rec.recording!.points.at(-1)![0];
  expect(last).toBe(1400);
  rec.interrupted();
  expect(rec.frame(decode_frame(frame('2', 20, 51, 1, 20))!, (at += 3_600_000))).toBe(false);
  expect(rec.frame(decode_frame(frame('2', 20, 51, 1, 20))!, (at += 1000))).toBe(true);
  expect(rec.recording!.points.at(-1)![0]).toBe(4801);
});

test('a print mixing A4 portrait and A3 landscape pages uses two named pages, each of its own size without margins', () => {
  const a4 = { width: points_to_mm(595.28), height: points_to_mm(841.89) };
  const a3 = { width: points_to_mm(1190.55), height: points_to_mm(841.89) };
  expect([a4, a3]).toEqual([{ width: 210, height: 297 }, { width: 420, height: 297 }]);
  const { names, rules } = named_pages([a4, a3, a4, a3]);
  expect(names).toEqual(['qv-print-0', 'qv-print-1', 'qv-print-0', 'qv-print-1']);
  expect(rules.split('\n')).toEqual([
    '@media print { @page qv-print-0 { size: 210.00mm 297.00mm; margin: 0; } }',
    '@media print { @page qv-print-1 { size: 420.00mm 297.00mm; margin: 0; } }',
  ]);
  // Sizes are told apart to the hundredth of a millimetre the rule writes: no finer, no coarser.
  const close = named_pages([{ width: 210.01, height: 297 }, { width: 210.04, height: 297 }, { width: 210.041, height: 297 }]);
  expect(close.names).toEqual(['qv-print-0', 'qv-print-1', 'qv-print-1']);
  expect(close.rules.split('\n')).toEqual([
    '@media print { @page qv-print-0 { size: 210.01mm 297.00mm; margin: 0; } }',
    '@media print { @page qv-print-1 { size: 210.04mm 297.00mm; margin: 0; } }',
  ]);
  expect(named_pages([{ width: 210, height: 297.01 }, { width: 210, height: 297.04 }, { width: 210, height: 297.041 }]).names)
    .toEqual(['qv-print-0', 'qv-print-1', 'qv-print-1']);
});

test('a print whose dialog cannot open says so in French, once, and offers the download; a refusal of the core keeps its sentence', () => {
  const unavailable = 'Impression impossible ici : aucune boîte d’impression ne peut s’ouvrir sur ce poste. Téléchargez le PDF pour l’imprimer depuis votre lecteur PDF.';
  expect(`${PRINT_UNAVAILABLE} ${PRINT_BY_DOWNLOAD}`).toBe(unavailable);
  for (const failure of [
    // The window shell's refusal under serve, a bare text; a renderer's error; nothing at all; an object without code.
    'current webview is not a WebviewWindow', new Error('Invalid PDF structure.'), null, undefined, { message: 'Failed to fetch' },
  ]) expect(print_failure_text(failure), String(failure)).toBe(unavailable);
  expect(print_failure_text({ code: 'Storage', message: 'La boîte d’impression n’a pas pu s’ouvrir.' })).toBe(
    'La boîte d’impression n’a pas pu s’ouvrir. Téléchargez le PDF pour l’imprimer depuis votre lecteur PDF.',
  );
  expect(print_failure_text({ code: 'Storage', message: '  ' })).toBe(unavailable);
});
