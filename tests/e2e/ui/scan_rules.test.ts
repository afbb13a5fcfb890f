// Rules of the field label scanner that need no browser: when a scan ends, and how a field reading is completed
// (the line it fills, the designation from the other lines, the catalogue or this device, the platform's OCR with
// the network, the messages without it) and what the device remembers.
import { test, expect } from '@playwright/test';
import { FIELD_SCAN, field_scan_step, start_field_scan } from '../../../web/src/scan/field_scan';
import {
  DESIGNATIONS_KEY, FIELD_TEXTS, complete_field_reading, normalise_designation, remember_designation, remembered_designation,
  target_line, type CatalogueMatch, type FieldDeps, type FieldLine,
} from '../../../web/src/scan/field_reading';
import { read_texts, type LabelAnnotation } from '../../../web/src/scan/labels';
import { new_line, type MaterialLine } from '../../../web/src/cahier_vt/survey';
import {
  default_support, first_target, mismatch, mismatch_reserve, next_target, save_kind, save_label, saved_line, scan_checks,
} from '../../../web/src/cahier_vt/survey_scan';

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

interface Calls { bySymbol: string[]; byDesignation: string[]; ocr: number; progress: string[] }

function deps(over: { online?: boolean; symbols?: Record<string, CatalogueMatch[]>; designations?: Record<string, CatalogueMatch[]>; ocr?: LabelAnnotation[] | 'fails' | null; storage?: ReturnType<typeof memory> } = {}) {
  const calls: Calls = { bySymbol: [], byDesignation: [], ocr: 0, progress: [] };
  const storage = over.storage ?? memory();
  const d: FieldDeps = {
    online: over.online ?? true,
    bySymbol: async (s) => (calls.bySymbol.push(s), over.symbols?.[s] ?? []),
    byDesignation: async (s) => (calls.byDesignation.push(s), over.designations?.[s] ?? []),
    ocr: over.ocr === null ? null : async () => {
      calls.ocr += 1;
      if (over.ocr === 'fails') throw new Error('réseau');
      return over.ocr ?? [];
    },
    storage,
    progress: (t) => calls.progress.push(t),
  };
  return { d, calls, storage };
}

const RELAY = '12345678 ABCD X012345';
const DATE = '150324';

test('the field scan ends once symbol and date are read, or 1,200 ms after the symbol; the status names the symbol', () => {
  let s = start_field_scan();
  let step = field_scan_step(s, null, 0);
  expect([step.status, step.done]).toEqual([null, false]);
  step = field_scan_step(step.state, read_texts(['autre chose']), 220);
  expect([step.status, step.done]).toEqual([null, false]);
  step = field_scan_step(step.state, read_texts([RELAY]), 440);
  expect([step.status, step.done]).toEqual(['Symbole 12345678 lu, lecture de la date…', false]);
  // A frame without a code keeps what was read; the wait counts from the symbol's first frame.
  step = field_scan_step(step.state, null, 440 + FIELD_SCAN.afterSymbolMs - 1);
  expect(step.done).toBe(false);
  expect(field_scan_step(step.state, null, 440 + FIELD_SCAN.afterSymbolMs).done).toBe(true);
  // The date read in a later frame ends it at once, merged with the symbol.
  const dated = field_scan_step(step.state, read_texts([DATE]), 660);
  expect(dated.done).toBe(true);
  expect([dated.state.reading.symbol, dated.state.reading.manufactured, dated.state.reading.seriesNumber]).toEqual(['12345678', '2024-03-15', '12345']);
  // A date alone does not end the scan: the symbol is still awaited.
  s = field_scan_step(start_field_scan(), read_texts([DATE]), 0).state;
  expect(field_scan_step(s, null, 5_000).done).toBe(false);
});

test('the line a reading fills: the requested one, else the first waiting line, else a new one', () => {
  const lines: FieldLine[] = [{ symbol: '11111111' }, { symbol: '', scan: 'x' }, { symbol: '' }];
  expect(target_line(lines, 0)).toBe(0);
  expect(target_line(lines, null)).toBe(2);
  expect(target_line(lines, 7)).toBe(2);
  expect(target_line(lines.slice(0, 2), null)).toBe(2);
  expect(target_line([], null)).toBe(0);
});

test('a complete reading with the designation of another line: no catalogue, no OCR; the device remembers it', async () => {
  const { d, calls, storage } = deps();
  const lines: FieldLine[] = [{ symbol: '12345678', designation: 'NS1 - 2.2' }, { symbol: '' }];
  const out = await complete_field_reading(read_texts([RELAY, DATE]), lines, null, d);
  expect(out.index).toBe(1);
  expect(out.line).toMatchObject({ symbol: '12345678', maker: 'ABCD', seriesLetter: 'X', seriesNumber: '12345', manufactured: '2024-03-15', designation: 'NS1 - 2.2', scanSource: 'carton', scan: `${RELAY} | ${DATE}` });
  expect(out.message).toBe(FIELD_TEXTS.read('symbole 12345678 · ABCD · série X12345 · fabriqué le 15/03/2024 · NS1 - 2.2'));
  expect([calls.bySymbol, calls.ocr]).toEqual([[], 0]);
  expect(JSON.parse(storage.data.get(DESIGNATIONS_KEY)!)).toEqual({ '12345678': 'NS1 - 2.2' });
});

test('online: one catalogue designation (and marker) is taken; several are not, and the OCR then reads the rest', async () => {
  const one = deps({ symbols: { '12345678': [{ designation: 'NS1 - 1.4', marker: '290' }, { designation: 'NS1 - 1.4', marker: '290' }] } });
  const a = await complete_field_reading(read_texts([RELAY, DATE]), [], null, one.d);
  expect([a.index, a.line.designation, a.line.ns1Marker, one.calls.ocr]).toEqual([0, 'NS1 - 1.4', '290', 0]);
  // Two designations: none is taken; the platform's OCR gives one, found once in the catalogue by its text.
  const two = deps({
    symbols: { '12345678': [{ designation: 'NS1 - 1.4', marker: '290' }, { designation: 'NS1 - 2.2', marker: '291' }] },
    ocr: [{ designation: 'RELAIS NS1 - 2 2' }],
    designations: { 'NS1 - 2 2': [{ designation: 'NS1 - 2.2', marker: '291' }] },
  });
  const b = await complete_field_reading(read_texts([RELAY, DATE]), [], null, two.d);
  expect([b.line.designation, b.line.ns1Marker, two.calls.ocr, two.calls.progress]).toEqual(['NS1 - 2.2', '291', 1, [FIELD_TEXTS.ocr]]);
  // Not in the catalogue by its text: the NS1 designation is normalised after its last hyphen.
  const three = deps({ ocr: [{ designation: 'NS1 - 2 2', dateFabrication: '03/2024' }] });
  const c = await complete_field_reading(read_texts([RELAY]), [], null, three.d);
  expect([c.line.designation, c.line.manufactured, c.line.ns1Marker]).toEqual(['NS1 - 2.2', '2024-03-01', '']);
  expect(c.message).not.toContain(FIELD_TEXTS.noDesignation);
});

test('the remembered designation is used when the catalogue has none; an OCR failure keeps the barcodes', async () => {
  const storage = memory({ [DESIGNATIONS_KEY]: JSON.stringify({ '12345678': 'NS1 - 9.9' }) });
  const { d, calls } = deps({ storage, ocr: 'fails' });
  const out = await complete_field_reading(read_texts([RELAY]), [], null, d);
  expect([out.line.designation, out.line.symbol, out.line.manufactured, calls.ocr]).toEqual(['NS1 - 9.9', '12345678', '', 1]);
  expect(out.nothing).toBe(false);
  // A corrupt store is no designation, and is replaced by the next confirmed one.
  const bad = memory({ [DESIGNATIONS_KEY]: '[1,2' });
  expect(remembered_designation(bad, '12345678')).toBe('');
  remember_designation(bad, '1234 5678', 'NS1 - 1.1');
  remember_designation(bad, '1234567', 'trop court');
  remember_designation(bad, '87654321', '   ');
  expect(JSON.parse(bad.data.get(DESIGNATIONS_KEY)!)).toEqual({ '12345678': 'NS1 - 1.1' });
});

test('offline: no catalogue, no OCR; the note says what needs the network; nothing readable says so', async () => {
  const off = deps({ online: false });
  const a = await complete_field_reading(read_texts([RELAY]), [], null, off.d);
  expect(a.message).toBe(FIELD_TEXTS.read('symbole 12345678 · ABCD · série X12345') + FIELD_TEXTS.noDesignation + FIELD_TEXTS.dateOffline);
  const b = await complete_field_reading(read_texts([RELAY, DATE]), [], null, off.d);
  expect(b.message.endsWith(FIELD_TEXTS.noDesignation + FIELD_TEXTS.designationOffline)).toBe(true);
  expect([off.calls.bySymbol, off.calls.ocr]).toEqual([[], 0]);
  const nothingOff = await complete_field_reading(read_texts(['bruit']), [{ symbol: '' }], null, off.d);
  expect([nothingOff.nothing, nothingOff.message]).toEqual([true, FIELD_TEXTS.nothingOffline]);
  // Online, the OCR is tried first; reading nothing either, the online message.
  const on = deps({ ocr: [] });
  const nothingOn = await complete_field_reading(read_texts([]), [], null, on.d);
  expect([nothingOn.nothing, nothingOn.message, on.calls.ocr]).toEqual([true, FIELD_TEXTS.nothingOnline, 1]);
});

test('a field reading fills the requested line without overwriting its designation or marker, and a box date is a carton reading', async () => {
  const { d } = deps({ online: false });
  const lines: FieldLine[] = [{ id: 'a', symbol: '12345678', designation: 'Saisie', ns1Marker: '12', function: 'KIT' }];
  const out = await complete_field_reading(read_texts([DATE]), lines, 0, d);
  expect(out.line).toMatchObject({ id: 'a', symbol: '12345678', designation: 'Saisie', ns1Marker: '12', function: 'KIT', manufactured: '2024-03-15', scanSource: 'carton' });
});

test('NS1 designations: separators between digits after the last hyphen become points; others are left alone', () => {
  const cases: [string, string][] = [
    ['NS1 - 2 2', 'NS1 - 2.2'], ['NS1-48 1,5', 'NS1-48.1.5'], ['NS 1 - 24 / 3', 'NS 1 - 24.3'], ['NS1 2-2 / 2', 'NS1 2-2.2'],
    ['Transformateur 2 2', 'Transformateur 2 2'], ['NS1 sans tiret 2 2', 'NS1 sans tiret 2 2'],
  ];
  for (const [text, want] of cases) expect(normalise_designation(text), text).toBe(want);
});

test('desk scanner of the material survey: the line, its checks, the save it allows and what saving writes', () => {
  const line = (id: string, over: Partial<MaterialLine> = {}): MaterialLine => ({ ...new_line(), id, ...over });
  const lines = [
    line('a', { scan: 'déjà', symbol: '11111111', seriesLetter: 'X', seriesNumber: '12345' }),
    line('b', { ns1Marker: '290', designation: 'NS1 - 2.2', function: 'KIT' }),
    line('c', { symbol: '12345678' }),
    line('d'),
  ];
  expect([first_target(lines, null), first_target(lines, 'd'), first_target(lines, 'zz'), first_target([], null)]).toEqual(['b', 'd', 'b', null]);
  // After a save: the next line not scanned after it, wrapping to the first not scanned.
  expect(next_target(lines, 'b')).toBe('c');
  expect(next_target(lines, 'd')).toBe('b');
  const full = read_texts(['12345678 ABCD X012345', '150324']);
  // The line's catalogue symbol differs: a reserve is offered; same symbol and complete: next relay; else incomplete.
  expect(save_kind(full, lines[1], '87654321')).toBe('reserve');
  expect(save_label(save_kind(full, lines[1], '87654321'))).toBe('Enregistrer et déclarer une réserve');
  expect(save_label(save_kind(full, lines[1], '1234 5678'))).toBe('Enregistrer et relais suivant');
  expect(save_label(save_kind(read_texts(['12345678 ABCD X012345']), lines[1], null))).toBe('Enregistrer (incomplet)');
  // The symbol typed on a line not yet scanned is expected too; an unknown "Symbole ?" expects nothing.
  expect(mismatch(read_texts(['87654321 ABCD X12345']), lines[2], null)).toBe('12345678');
  expect(mismatch(full, line('e', { symbol: 'Symbole ?' }), 'Symbole ?')).toBeNull();
  // Designation compared without "RELAIS ", case and separators; a series seen on another line with the symbol refuses.
  const named = { ...full, designation: 'relais ns1-2 2' };
  expect(scan_checks(named, lines[1], lines, null).warnings).toEqual([]);
  expect(scan_checks({ ...full, designation: 'NS1 - 1.4' }, lines[1], lines, null).warnings).toEqual(['Désignation lue « NS1 - 1.4 » ≠ désignation attendue « NS1 - 2.2 »']);
  const again = read_texts(['11111111 ABCD X12345']);
  expect(scan_checks(again, lines[1], lines, null).refused).toBe(true);
  expect(scan_checks(again, lines[0], lines, null).refused).toBe(false);
  // Lines still waiting with the symbol read are offered, at most 8.
  const many = [lines[1], ...Array.from({ length: 10 }, (_, i) => line(`w${i}`, { symbol: '12345678' }))];
  expect(scan_checks(full, lines[1], many, null).waiting.map((l) => l.id)).toEqual(['w0', 'w1', 'w2', 'w3', 'w4', 'w5', 'w6', 'w7']);
  // Saving: read fields written, the single catalogue match only where the line is empty, raw texts, support.
  expect(default_support(full)).toBe('carton');
  expect(default_support(read_texts(['12345678 ABCD X12345']))).toBe('relais');
  const saved = saved_line(lines[3], full, 'relais', { kind: 'single', marker: '291', designation: 'NS1 - 1.4' });
  expect(saved).toMatchObject({ symbol: '12345678', maker: 'ABCD', seriesLetter: 'X', seriesNumber: '12345', manufactured: '2024-03-15', ns1Marker: '291', designation: 'NS1 - 1.4', scan: '12345678 ABCD X012345 | 150324', scanSource: 'relais' });
  expect(saved_line(lines[1], full, 'carton', { kind: 'single', marker: '291', designation: 'NS1 - 1.4' })).toMatchObject({ ns1Marker: '290', designation: 'NS1 - 2.2', scanSource: 'carton' });
  expect(saved_line(lines[3], { ...full, raw: ['x'.repeat(300)] }, 'relais', null).scan).toHaveLength(280);
  // The reserve names the line's function, else its marker.
  expect(mismatch_reserve(lines[1], '12345678', '87654321')).toEqual({
    identification: 'Relevé matériel KIT : symbole lu 12345678 ≠ symbole attendu 87654321', observations: 'Relevé du matériel (fiche 39)',
  });
  expect(mismatch_reserve({ ...lines[1], function: '' }, '1', '2').identification).toBe('Relevé matériel 290 : symbole lu 1 ≠ symbole attendu 2');
});
