// Rules of the maintenance sheets that need no browser: limit checks, the completion meter, the
// conversions of the printed forms, and the pages the insulation and earth forms are cut into.
import { test, expect } from '@playwright/test';
import { CATALOGUE, sheet_name, sheet_type, type Releve, type Sheet } from '../../../web/src/maintenance/catalogue';
import {
  chunk, clean_resistance, code_of, completion, count_out_of_limits, cell_ref, limit_text, limits_of, limits_text, out_of_limits, out_of_limits_line,
  out_of_limits_list, own_limits, pk_text, refused_characters, releves_by_date, split_line, unreadable_measure, type Limits,
} from '../../../web/src/maintenance/rules';
import type { Field, SheetType } from '../../../web/src/maintenance/model';
import { extra_lines, extra_sections, printable_text } from '../../../web/src/maintenance/observations';
import { TEMPLATES, constitution_text, type PageSpec, type Run } from '../../../web/src/maintenance/builders';
import { date_serial, footer_code, is_date_format, next_sheet_id, plain_number } from '../../../web/src/maintenance/xlsx';
import { page_size, type Descriptor } from '../../../web/src/maintenance/descriptor';
import { cellBoxes, drawPage, layout, pdf_of_sheets, print_chars, registerFonts } from '../../../web/src/maintenance/pdf';
import { table_text } from '../../../web/src/maintenance/table_pdf';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument } from 'pdf-lib';
import { readFileSync as read_font } from 'node:fs';
import { settings_of } from '../../../web/src/api/maintenance';
import { rules_of } from '../../../web/src/maintenance/type_rules';

const isolement = sheet_type('isolement')!;
const terre = sheet_type('terre')!;

function sheet(typeId: string, over: Partial<Sheet> = {}): Sheet {
  return {
    typeId, posteId: 'p1', poste: 'SEI 13', repere: '', ligne: 'Gonesse à Lille', voie: '', pk: '', logoHash: null,
    identification: {}, items: [], releves: [], observations: '', ...over,
  };
}

function releve(n: number, over: Partial<Releve> = {}): Releve {
  const day = String((n % 28) + 1).padStart(2, '0');
  const month = String(Math.floor(n / 28) + 1).padStart(2, '0');
  return { id: `r${n}`, date: `2026-${month}-${day}`, nature: 'M – Maintenance', agent: `Agent ${n}`, observations: '', values: {}, items: {}, ...over };
}

const circuits = (n: number) => Array.from({ length: n }, (_, k) => ({ id: `c${k}`, label: `Circuit ${k + 1}`, fields: { minimum: '0,05' } }));
const NO_DESCRIPTOR = {} as Descriptor;
const text = (v: unknown) => (Array.isArray(v) ? (v as Run[]).map((r) => r.t).join('') : v);

test('the catalogue lists the twenty types in order; the built ones are offered with their fields', () => {
  expect(CATALOGUE).toHaveLength(20);
  expect(CATALOGUE.map((t) => t.id).slice(-2)).toEqual(['isolement', 'terre']);
  // Every type is built; the IN 0476 battery sheet is only read and converted, never offered.
  expect(CATALOGUE.filter((t) => !t.ready).map((t) => t.id)).toEqual([]);
  expect(CATALOGUE.filter((t) => t.legacy).map((t) => t.id)).toEqual(['batterie-accu-in0476']);
  expect(isolement.items?.defaults).toEqual(['24 V poste', '24 V ligne', 'BAF 1', 'BAF 2', 'BAF 3']);
  expect(terre.identification.map((f) => f.key)).toContain('croquis');
});

test('a sheet is named by its repère after its word, once: a repère typed with the word is not given it twice', () => {
  const named = (typeId: string, repere: string) => sheet_name({ typeId, repere } as Sheet);
  expect([named('dbc', 'Lens Nord'), named('dbc', 'DBC Lens Nord'), named('dbc', 'dbc Lens'), named('dbc', 'DBCX 3'), named('dbc', '  ')])
    .toEqual(['DBC Lens Nord', 'DBC Lens Nord', 'dbc Lens', 'DBC DBCX 3', 'Détecteurs de boîtes chaudes (DBC)']);
  expect([named('dcv', 'DCV16,8'), named('dcv', '16,8')]).toEqual(['DCV16,8', 'DCV 16,8']);
  // A repère typed as its placeholder shows it is named once.
  for (const t of CATALOGUE) if (t.repere?.placeholder) expect(named(t.id, t.repere.placeholder).split(t.repere.label).length, t.id).toBeLessThanOrEqual(2);
});

test('the nine equipment sheets ask their repère under its word with its example, or ask none', () => {
  const repere = (id: string) => {
    const r = sheet_type(id)?.repere;
    return r ? [r.label, r.placeholder] : null;
  };
  const expected: [string, [string, string] | null][] = [
    ['bsp', ['BSP', 'NF1302, ACCT.V1B.P…']],
    ['lampes', ['Signal', 'M1302, MJ1313, DATZD 17,9']],
    ['annonce', ['Annonce', 'AN1303']],
    ['dbc', ['DBC', 'DBC Marius']],
    ['cmpt', null],
    ['vcm', null],
    ['dvl-pm', ['Poste de mesure', 'PM 412,6']],
    ['alimentations', null],
    ['alizet-mca', null],
  ];
  for (const [id] of expected) expect(sheet_type(id), id).toBeTruthy();
  expect(expected.map(([id]) => [id, repere(id)])).toEqual(expected);
});

test('an insulation measure is out of limits only below the circuit’s minimum', () => {
  const cases: [string, string, boolean][] = [
    ['0,04', '0,05', true],
    ['0,05', '0,05', false],
    ['> 1000', '0,5', false],
    ['>0,01', '0,1', true],
    ['0,01', '', false], // no minimum, no check
    ['-1', '0', false], // a minimum of 0 is no minimum either
    ['n.m.', '0,5', false], // not a number: never out of limits
    ['', '0,5', false],
  ];
  for (const [value, minimum, red] of cases) {
    const s = sheet('isolement', {
      items: [{ id: 'c', label: 'BAF 1', fields: { minimum } }],
      releves: [releve(1, { items: { c: { isolement: value } } })],
    });
    expect(count_out_of_limits(isolement, s), `${value} against ${minimum}`).toBe(red ? 1 : 0);
  }
});

test('a measure on either limit of its field is within them; a hundredth past either is out', () => {
  const field: Field = { key: 'u', label: 'U', kind: 'number', min: 1, max: 5 };
  expect(['1', '5', '5,01', '0,99'].map((v) => out_of_limits(field, v))).toEqual([false, false, true, true]);
});

test('limits as written under a heading: both, one side, or none; a field without a computed rule keeps its own', () => {
  const cases: [Limits, string][] = [[{}, ''], [{ min: 0.05 }, '≥ 0,05'], [{ max: 5 }, '≤ 5'], [{ min: 1, max: 2.5 }, '1 à 2,5'], [{ min: 0, max: 0 }, '0 à 0']];
  for (const [l, written] of cases) {
    expect(limits_text(l), written).toBe(written);
    expect(limit_text({ key: 'x', label: 'X', kind: 'number', ...l }), written).toBe(written);
  }
  // A computed field read without a sheet, and an item minimum asked without an item: the field's static limits.
  expect(own_limits({ key: 'u', label: 'U', kind: 'number', dyn: 'accu', min: 1, max: 2 })).toEqual({ min: 1, max: 2 });
  expect(limits_of({ key: 'i', label: 'I', kind: 'number', minFromItem: 'minimum', min: 1 })).toEqual({ min: 1, max: undefined });
  // Only numbers, or values checked against their item's minimum, are ever out of limits.
  expect(out_of_limits({ key: 't', label: 'T', kind: 'text', min: 5 }, '1')).toBe(false);
  expect(out_of_limits({ key: 't', label: 'T', kind: 'text', minFromItem: 'minimum' }, '0,01', { id: 'c', label: 'C', fields: { minimum: '0,05' } })).toBe(true);
});

test('a measure out of limits is listed with the limits it broke, an item’s own minimum included', () => {
  const s = sheet('isolement', {
    items: [{ id: 'c', label: 'BAF 1', fields: { minimum: '0,05' } }, { id: 'd', label: 'BAF 2', fields: { minimum: '0,5' } }],
    releves: [releve(71, { items: { c: { isolement: ' 0,04 ' }, d: { isolement: '12' } } })],
  });
  const outside = out_of_limits_list(isolement, s);
  expect(outside.map(out_of_limits_line)).toEqual(['Relevé du 16/03/2026 · BAF 1 · Isolement / terre : 0,04 MΩ (limites ≥ 0,05)']);
  expect(count_out_of_limits(isolement, s)).toBe(1);
});

test('what a number field says of a value: the characters it refused, and a kept value that is not a number', () => {
  const refused: [string, string, string][] = [['0,0a4', '0,04', 'a'], ['abc', '', 'abc'], ['1a1a', '11', 'a'], ['12', '12', '']];
  for (const [typed, kept, said] of refused) expect(refused_characters(typed, kept), typed).toBe(said);
  const unreadable: [string, boolean][] = [['1,2,3', true], ['12+', true], ['-', true], ['<0,5', false], ['> 90', false], ['0,05', false], ['', false], ['  ', false]];
  for (const [value, told] of unreadable) expect(unreadable_measure(value), value).toBe(told);
});

test('the page after a sheet holds its general observations and its measures out of limits, or is not added', () => {
  const bare = sheet('isolement', { observations: '   ' });
  expect(extra_sections(bare)).toEqual([]);
  expect(extra_lines(bare)).toBeNull();
  const s = sheet('isolement', {
    observations: 'Boîte humide\r\nÀ reprendre\u0007 — ≤ 5 MΩ',
    items: [{ id: 'c', label: 'BAF 1', fields: { minimum: '0,05' } }],
    releves: [releve(1, { items: { c: { isolement: '0,01' } } })],
  });
  expect(extra_sections(s)).toEqual([
    { title: 'Observations générales', lines: ['Boîte humide', 'À reprendre — ≤ 5 MΩ'] },
    { title: 'Valeurs hors limites', lines: ['▲ Relevé du 02/01/2026 · BAF 1 · Isolement / terre : 0,01 MΩ (limites ≥ 0,05)'] },
  ]);
  expect(extra_lines(s)![0]).toBe('Fiche de maintenance de l’isolement · Isolement du poste · SEI 13');
  // Characters no XML nor PDF text holds are dropped; a pair of surrogates stays whole.
  expect(printable_text('a\u0000b\uD800c\uDC00d\u{1F600}')).toBe('abcd\u{1F600}');
});

test('the completion meter counts header, identification, items and each relevé’s measures', () => {
  const empty = sheet('terre', { ligne: '' });
  const c0 = completion(terre, empty);
  // Ligne, 12 identification fields, "Au moins un relevé".
  expect(c0.total).toBe(14);
  expect(c0.done).toBe(0);
  expect(c0.missing).toContain('Au moins un relevé');
  expect(c0.missing).not.toContain('Voie'); // no repère: voie and PK are not counted

  const one = sheet('terre', { releves: [releve(0, { agent: '', values: { rEtablie: '2,5' } })] });
  const c1 = completion(terre, one);
  // + date, nature, agent and the 4 measures that are not checkboxes.
  expect(c1.total).toBe(14 + 7);
  expect(c1.missing).toContain('Relevé du 01/01/2026 : agent');
  expect(c1.missing).toContain('Relevé du 01/01/2026 : 3 mesures à saisir');
  // One relevé is "at least one"; a single measure left is said in the singular.
  expect(c1.missing).not.toContain('Au moins un relevé');
  const all_but_one = sheet('terre', { releves: [releve(0, { values: Object.fromEntries(terre.releve.general.filter((f) => f.kind !== 'check' && !f.optional).slice(1).map((f) => [f.key, '1'])) })] });
  expect(completion(terre, all_but_one).missing).toContain('Relevé du 01/01/2026 : 1 mesure à saisir');
  expect(c1.percent).toBe(Math.floor((c1.done * 100) / c1.total));
});

test('the completion of a type without rules of its own: optional fields and checkboxes are not asked, each item is named', () => {
  const f = (key: string, over: Partial<Field> = {}): Field => ({ key, label: key.toUpperCase(), kind: 'number', ...over });
  const type: SheetType = {
    id: 'essai', famille: 'poste', label: 'Essai', titre: 'Essai', ready: true,
    identification: [f('marque', { kind: 'text', label: 'Marque :' }), f('note', { kind: 'text', optional: true })],
    items: { label: 'Circuit', plural: 'Circuits', placeholder: '', defaults: [], fields: [f('minimum'), f('remarque', { optional: true })] },
    releve: { general: [], item: [f('u'), f('ok', { kind: 'check' }), f('t', { optional: true })], natures: [] },
  };
  const s = sheet('essai', {
    items: [{ id: 'a', label: 'BAF 1', fields: {} }, { id: 'b', label: '', fields: { minimum: '1' } }],
    releves: [releve(0, { items: { a: { u: '', ok: '', t: '' }, b: { u: '', ok: '1', t: '3' } } })],
  });
  // Ligne, the brand, two item minimums, "at least one relevé", date, nature, agent and the two measures u.
  expect(completion(type, s)).toEqual({ done: 6, total: 10, percent: 60, missing: ['Marque', 'BAF 1 : MINIMUM', 'Relevé du 01/01/2026 : 2 mesures à saisir'] });
  const unnamed = completion(type, { ...s, items: [{ id: 'b', label: '', fields: {} }] });
  expect(unnamed.missing).toContain('Circuit : MINIMUM');
  expect(unnamed.missing).toContain('Relevé du 01/01/2026 : 1 mesure à saisir');
});

test('relevés in date order, those of one day as entered; form pages of n rows then m, never an empty one after a full one', () => {
  const r = (id: string, date: string) => ({ ...releve(0), id, date });
  const sorted = releves_by_date(sheet('terre', { releves: [r('a', '2026-03-02'), r('b', '2026-01-05'), r('c', '2026-03-02'), r('d', ''), r('e', '2026-03-02'), r('f', '2025-12-31')] }));
  expect(sorted.map((x) => x.id)).toEqual(['d', 'f', 'b', 'a', 'c', 'e']);
  const pages: [number[], number, number, number[][]][] = [
    [[], 2, 2, [[]]], [[1, 2], 2, 2, [[1, 2]]], [[1, 2, 3, 4], 2, 2, [[1, 2], [3, 4]]], [[1, 2, 3, 4, 5], 2, 3, [[1, 2], [3, 4, 5]]], [[1, 2, 3, 4], 1, 2, [[1], [2, 3], [4]]],
  ];
  for (const [list, n, m, out] of pages) expect(chunk(list, n, m), `${list.length} by ${n} then ${m}`).toEqual(out);
});

test('the rules of some types: VCM locks, DVL charge limits, lamp and battery fields, UM71 CB measures outside its numbers', () => {
  const f = (key: string, over: Partial<Field> = {}): Field => ({ key, label: key, kind: 'number', min: 1, max: 2, ...over });
  const s = (typeId: string, over: Partial<Sheet> = {}) => sheet(typeId, over);
  // One check a device, filled when any angle is.
  const vcm = s('vcm', { items: [{ id: 'a', label: 'A', fields: {} }, { id: 'b', label: 'B', fields: {} }, { id: 'c', label: 'C', fields: {} }] });
  expect(rules_of('vcm').itemChecks!(vcm, releve(0, { items: { a: { eN: '12' }, b: { sR: ' ' } } }))).toEqual([true, false, false]);
  // The DVL charge voltage by cabinet; any other field its own limits.
  const dvl = rules_of('dvl-pm').limits!;
  expect([dvl(f('u', { dyn: 'dvlCharge' }), s('dvl-pm', { identification: { armoire: 'Armoire type 2 (chargeur 27 à 27,6 V)' } }), null), dvl(f('u', { dyn: 'dvlCharge' }), s('dvl-pm'), null), dvl(f('v'), s('dvl-pm'), null)])
    .toEqual([[27, 27.6], [25.1, 28.4], [1, 2]]);
  expect(rules_of('lampes').limits!(f('v'), s('lampes'), null)).toEqual([1, 2]);
  // A battery counts its required fields but those its sheet makes optional; an optional one never; a checkbox is no measure.
  const bat = rules_of('batterie-scp');
  const b = s('batterie-scp');
  expect([bat.countsIdentification!(f('marque', { kind: 'text' }), b), bat.countsIdentification!(f('marque', { kind: 'text', optional: true }), b), bat.countsIdentification!(f('lieuNom', { kind: 'text' }), b)])
    .toEqual([true, false, false]);
  const r0 = releve(0);
  expect([bat.countsMeasure!(f('u'), b, r0), bat.countsMeasure!(f('u', { optional: true }), b, r0), bat.countsMeasure!(f('u', { kind: 'check' }), b, r0), bat.countsMeasure!(f('obs1'), b, r0)])
    .toEqual([true, false, false, false]);
  expect(bat.limits!(f('v'), b, null)).toEqual([1, 2]);
  const empty = bat.itemChecks!({ ...b, items: [{ id: 'e1', label: 'E1', fields: {} }] }, r0);
  expect(empty.length > 0 && empty.every((x) => x === false)).toBe(true);
  // A UM71 CB field outside its computed numbers counts when required and not a checkbox.
  const cb = rules_of('cdv-um71-cb').countsMeasure!;
  const um = s('cdv-um71-cb');
  expect([cb(f('autre'), um, r0), cb(f('autre', { optional: true }), um, r0), cb(f('autre', { kind: 'check' }), um, r0)]).toEqual([true, false, false]);
});

test('typed values are converted as the forms print them', () => {
  const pks: [string, string][] = [['17+920', '17+920'], ['17+92', '17+920'], ['17920', '17+920'], ['17.92', '17+920'], ['12.5', '12+500'], ['1200.5', '1200.5'], ['km 3', 'km 3'],
    ['17+9', '17+900'], ['017+920', '17+920'], ['17+', '17+'], ['017+9200', '017+9200'], ['1000', '1+000'], ['999', '0+999'], ['0', '0+000']];
  for (const [typed, printed] of pks) expect(pk_text(typed), typed).toBe(printed);
  const ohms: [string, string][] = [['2,5 Ω', '2,5'], ['5 ohms', '5'], ['12 OHM', '12'], ['3Ω', '3'], ['', '']];
  for (const [typed, printed] of ohms) expect(clean_resistance(typed), typed).toBe(printed);
  expect(split_line('Gonesse À Lille-Frontière')).toEqual(['Gonesse', 'Lille-Frontière']);
  expect(split_line('Gonesse')).toEqual(['Gonesse', '']);
  // A text that starts with the separator: nothing before it.
  expect(split_line(' à Lille')).toEqual(['', 'Lille']);
  expect([code_of(' – Sec'), code_of('Sec')]).toEqual(['', 'Sec']);
  expect(code_of('KLE – Contrôle DPX')).toBe('KLE');
  expect(code_of('S - Sec')).toBe('S');
  expect(() => cell_ref('A0')).toThrow('Référence invalide A0');
});

test('an insulation sheet of 11 circuits and 13 relevés prints four form pages and the instructions', () => {
  const releves = Array.from({ length: 13 }, (_, n) => releve(n, { observations: n === 1 || n === 12 ? `obs ${n}` : '' }));
  const pages = TEMPLATES.isolement.pages(sheet('isolement', { items: circuits(11), releves }), NO_DESCRIPTOR);
  expect(pages.map((p) => p.rows)).toEqual([[1, 62], [1, 62], [1, 62], [1, 62], [63, 165]]);
  const [first, second, third] = pages;
  expect(first.values!.J6).toBe('01/01/26');
  expect(first.values!.K44).toBe('M (1)');
  expect(first.values!.J44).toBe('M'); // no observation: only the nature code
  expect(first.values!.A48).toBe('(1)');
  expect(first.values!.C48).toBe('obs 1');
  // The 13th relevé starts a new relevé chunk; observation numbers restart at (1).
  expect(second.values!.J44).toBe('M (1)');
  expect(second.values!.K6).toBeUndefined();
  expect(third.values!.A11).toBe('Circuit 11');
  expect(third.values!.A14).toBeUndefined();
  // Rows without circuit still show the three choices, unstruck.
  expect(text(third.values!.F14)).toBe('0,05    0,1       0,5');
  expect((third.values!.F14 as Run[]).some((r) => r.s)).toBe(false);
  // A circuit with a minimum strikes the two other values.
  expect((third.values!.F11 as Run[]).filter((r) => r.s).map((r) => r.t)).toEqual(['0,1', '0,5']);
  expect(first.like!.J6).toBe('F26');
});

test('a relevé with an hour prints it under the date; yes/no answers are upper-cased', () => {
  const [page] = TEMPLATES.isolement.pages(
    sheet('isolement', { items: circuits(1), releves: [releve(0, { values: { heure: '10h30', meteo: 'P – Pluie', protections: 'Oui' }, items: { c0: { isolement: '0,04' } } })] }),
    NO_DESCRIPTOR,
  );
  expect(page.values).toMatchObject({ J6: '01/01/26\n10h30', J8: 'P', J41: 'OUI', J11: '0,04', O4: 'SEI 13', H4: 'Gonesse à Lille' });
});

test('an insulation sheet prints its line as typed, its capital À kept', () => {
  for (const ligne of ['Gonesse À Lille', 'Gonesse à ', 'Gonesse']) {
    const [page] = TEMPLATES.isolement.pages(sheet('isolement', { ligne }), NO_DESCRIPTOR);
    expect(page.values!.H4).toBe(ligne);
  }
});

test('an earth sheet of 21 relevés prints two identification pages then two pairs of maintenance pages', () => {
  const releves = Array.from({ length: 21 }, (_, n) => releve(n, { values: { rEtablie: '2,5 Ω', cdte: '1', tendance: 'G – Gel' }, observations: n === 0 ? 'RAS' : '' }));
  const s = sheet('terre', {
    releves, pk: '12.5', voie: 'V1',
    identification: { maxi: '5 ohms', croquis: 'voir E402', constitution: 'Boucle à fond de fouille + CdTE + piquet', dateMes: '2019-03-04' },
  });
  const pages: PageSpec[] = TEMPLATES.terre.pages(s, NO_DESCRIPTOR);
  expect(pages.map((p) => `${p.template ?? 'terre'}:${p.rows?.join('-') ?? 'all'}`)).toEqual([
    'terre-identification:all', 'terre-identification:all', 'terre:1-26', 'terre:27-54', 'terre:1-26', 'terre:27-54',
  ]);
  const id = pages[0].values!;
  expect(id).toMatchObject({ G13: 'GONESSE', O13: 'LILLE', X15: '12+500', O22: '5 Ohms Ω', J64: 'Voir E402', G26: '04/03/2019', A41: '01/01/2026', D41: '2,5 Ω' });
  expect(id.O41).toBe('11/01/2026'); // relevé 11 goes to the second block
  expect(pages[1].values!.A41).toBe('21/01/2026');
  const main = pages[2].values!;
  expect(main).toMatchObject({ D6: '01/01/2026', D7: 'OK', D8: '', D11: '2,5 Ω', D20: 'G', D21: 'M – RAS', E21: 'M' });
  expect(pages[4].values!.D6).toBe('12/01/2026');
  expect(pages[2].like!.E6).toEqual({ from: 'D6', keepFill: true });
});

test('the constitution check list ticks the words found and lists the others', () => {
  const t = constitution_text('Boucle à fond de fouille + CdTE + piquet');
  expect(t).toContain('X CdTE(3)');
  expect(t).toContain('X Boucle à fond de fouille');
  expect(t).toContain('□Terre auxiliaire(2)');
  expect(t.endsWith('X Autre(s) : piquet')).toBe(true);
  expect(constitution_text('').endsWith('□Autre(s) : ')).toBe(true);
});

test('the Excel writer types dates and plain numbers, and doubles "&" in footers', () => {
  expect(is_date_format(14, undefined)).toBe(true);
  expect(is_date_format(164, 'dd/mm/yyyy')).toBe(true);
  expect(is_date_format(165, '0.00" mm"')).toBe(false);
  expect(date_serial('04/03/2019')).toBe(43528);
  expect(date_serial('31/02/2019')).toBeNull();
  const numbers: [string, number | null][] = [['12,5', 12.5], ['-3', -3], ['0.25', 0.25], ['012', null], ['1 000', null], ['> 5', null]];
  for (const [typed, n] of numbers) expect(plain_number(typed), typed).toBe(n);
  expect(footer_code('Nord & Co')).toBe('&L&"Calibri"&11&K38761DNord && Co');
});

test('a sheet added to a workbook, a page copy or the observations, takes the id after the largest whole one', () => {
  // An entry without a whole id (a workbook made elsewhere) once made a page copy's id NaN.
  const cases: [(string | null)[], number][] = [
    [['1', '2'], 3],
    [['4', '1'], 5],
    [[], 1],
    [['1', null], 2],
    [['3', 'x'], 4],
    [['', '2.5', ' 7 '], 8],
  ];
  for (const [ids, next] of cases) expect(next_sheet_id(ids), JSON.stringify(ids)).toBe(next);
});

test('a form page is laid out with margins capped at 30 pt, on A4 for an unknown paper, cells boxed by their merge', () => {
  const d: Descriptor = {
    source: 'essai.xlsx',
    media: {},
    styles: [{}],
    sheets: [{
      name: 'F', area: [1, 1, 4, 2], cols: [100, 200], rows: [20, 20, 20, 20], merges: [[1, 0, 2, 1]], cells: [],
      page: { orientation: 'portrait', paper: 99, margins: [50, 50, 50, 50] }, drawings: [],
    }],
  };
  const sheet = d.sheets[0];
  expect(page_size(sheet)).toEqual([595.28, 841.89]);
  const l = layout(sheet, { sheet: 'F' }, 595.28, 841.89);
  // Width bound: (595.28 - 60) / 300.
  expect(l.scale).toBeCloseTo(535.28 / 300, 5);
  expect(l.y0).toBeCloseTo(30, 5);
  const [box] = cellBoxes(d, { sheet: 'F', rows: [1, 2] }, 595.28, 841.89, ['B2']);
  expect(box.w).toBeCloseTo(300 * l.scale, 5);
  expect(box.h).toBeCloseTo(20 * l.scale, 5); // A2:B3 cut at row 2
  expect(cellBoxes(d, { sheet: 'F', rows: [1, 2] }, 595.28, 841.89, ['A4'])).toEqual([]);
  expect(() => cellBoxes(d, { sheet: 'G' }, 595.28, 841.89, ['A1'])).toThrow('Feuille G absente du gabarit essai.xlsx');
  expect(print_chars('☑ oui ☐ non ☒')).toBe('X oui □ non X');
});

test('maintenance settings read from the core always carry both keys', () => {
  expect(settings_of({ logoHash: null })).toEqual({ logoHash: null, footers: {} });
  expect(settings_of(undefined)).toEqual({ logoHash: null, footers: {} });
  expect(settings_of({ logoHash: 'a'.repeat(64), footers: { isolement: 'Bas', terre: 12 } })).toEqual({
    logoHash: 'a'.repeat(64),
    footers: { isolement: 'Bas' },
  });
});

test('a font the page could not fetch is asked again for the next sheet, and kept once it came', async () => {
  const real = globalThis.fetch;
  const asked: string[] = [];
  let up = false;
  globalThis.fetch = (async (url: string) => {
    asked.push(url);
    if (!up) throw new TypeError('Failed to fetch');
    const bytes = read_font(`${__dirname}/../../../web/public${url}`);
    return new Response(bytes, { status: 200 });
  }) as typeof fetch;
  try {
    await registerFonts(await PDFDocument.create());
    const first = asked.length;
    expect(first).toBeGreaterThan(0);
    up = true;
    await registerFonts(await PDFDocument.create());
    expect(asked.length).toBe(2 * first);
    await registerFonts(await PDFDocument.create());
    expect(asked.length).toBe(2 * first);
  } finally {
    globalThis.fetch = real;
  }
});

const descriptor_file = (name: string): Descriptor => JSON.parse(readFileSync(join(__dirname, '../../../web/src/maintenance/templates', `${name}.json`), 'utf8'));
const runs_text = (v: unknown) => (Array.isArray(v) ? (v as Run[]).map((r) => `${r.s ? '~' : ''}${r.t}`).join('') : String(v ?? ''));

test('the earth form’s installation block: the line, the poste, and the admitted maximum chosen among 1, 5, 10 and 20 Ω or “Autre”', () => {
  const form = descriptor_file('terre');
  const block = (maxi: string) => {
    const s = sheet('terre', { ligne: 'Gonesse à Lille-Frontière', identification: { maxi, particularites: 'Poste enterré' } });
    return TEMPLATES.terre.pages(s, form).find((p) => p.sheet === 'CAI 26' && p.values)!.values!.B4;
  };
  const five = runs_text(block('5 ohms'));
  expect(five).toBe('Ligne de : Gonesse à : Lille-Frontière\nSEI 13\nParticularités de l’installation : Poste enterré\n'
    + 'Valeur max admise de la résistance de la prise de terre globale : □ ~1Ω   X 5Ω   □ ~10Ω   □ ~20Ω   □ ~Autre');
  expect((block('5') as Run[]).filter((r) => r.t !== '   ').every((r, i) => i < 3 || (r.sz === 6 && r.n === 'Calibri'))).toBe(true);
  // Read as a number: "20,0 Ω" is the choice 20; any other value marks "Autre" and follows it.
  expect(runs_text(block('20,0 Ω'))).toContain('□ ~10Ω   X 20Ω   □ ~Autre');
  expect(runs_text(block('7,5'))).toContain('□ ~20Ω   X Autre : 7,5 Ω');
  // Nothing decided yet: nothing struck.
  expect(runs_text(block(''))).toContain(': □ 1Ω   □ 5Ω   □ 10Ω   □ 20Ω   □ Autre');
  // A form without the block gets nothing there.
  const bare = structuredClone(form);
  bare.sheets[0].cells = bare.sheets[0].cells.filter(([r, c]) => !(r === 3 && c === 1));
  const s = sheet('terre', { identification: { maxi: '5' } });
  expect(TEMPLATES.terre.pages(s, bare).some((p) => p.values && 'B4' in p.values)).toBe(false);
  expect(TEMPLATES.terre.pages(s, NO_DESCRIPTOR).some((p) => p.values && 'B4' in p.values)).toBe(false);
});

/** The text of a PDF as pdftotext reads it, and its document information. */
function pdf_read(bytes: Uint8Array, name: string) {
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  const dir = mkdtempSync(join(base, 'sheets-pdf-'));
  const file = join(dir, `${name}.pdf`);
  writeFileSync(file, bytes);
  return { text: execFileSync('pdftotext', ['-layout', file, '-']).toString(), info: execFileSync('pdfinfo', [file]).toString() };
}

test('a sheet of a type without a form prints as tables, with the studio and the project on every numbered page', async () => {
  const known = sheet('isolement', {
    items: [{ id: 'c', label: 'BAF 1', fields: { minimum: '0,5', bornes: 'Barres 24P' } }],
    releves: [releve(74, { values: { heure: '9 h', meteo: 'S – Sec' }, items: { c: { isolement: '0,2' } }, observations: 'Boîte humide' })],
    observations: 'Revoir la BAF 1 → 2 ≥ 0,5 MΩ',
  });
  // Synced from a newer version: a type this one does not know, printed from the keys it holds.
  const unknown = sheet('compteur-essieux', { repere: 'CE 12', identification: { constructeur: 'Frauscher' }, releves: [releve(3, { values: { seuil: '12' } })] });
  const bytes = await pdf_of_sheets([{ sheet: known, logo: null }, { sheet: unknown, logo: null }], { chantier: 'PDM-2026-001 Poste de Marly', footers: { isolement: 'Bas de page' } });
  const { text, info } = pdf_read(bytes, 'tables');
  expect(info).toMatch(/^Creator:\s+Quentrovia Studio$/m);
  expect(info).toMatch(/^Subject:\s+PDM-2026-001 Poste de Marly$/m);
  expect(info).toMatch(/^Page size:\s+841\.89 x 595\.2\d* pts \(A4\)/m);
  const pages = text.split('\f').filter((p) => p.trim());
  expect(pages).toHaveLength(2);
  pages.forEach((p, i) => {
    expect(p).toContain('Quentrovia Studio · PDM-2026-001 Poste de Marly');
    expect(p).toContain(`Page ${i + 1} / 2`);
  });
  expect(pages[0]).toContain('FICHE DE MAINTENANCE DE L’ISOLEMENT');
  // Dashes are plain in the standard fonts; an item's own minimum is no limit of the column: no "Limites" row.
  expect(pages[0]).toMatch(/Date : 19\/03\/2026 +Nature : M - Maintenance +Heure : 9 h +Conditions météo : S - Sec +Nom : Agent 74/);
  expect(pages[0]).not.toContain('Limites');
  expect(pages[0]).toContain('Observations : Boîte humide');
  // What the standard fonts lack is spelt out.
  expect(pages[0]).toContain('Observations : Revoir la BAF 1 -> 2 >= 0,5 MOhm');
  expect(pages[1]).toContain('COMPTEUR-ESSIEUX');
  expect(pages[1]).toContain('CE 12');
  expect(pages[1]).toContain('Frauscher');
  expect(pages[1]).toMatch(/Date +Nature +seuil +Observations +Nom et visa/);
  expect(table_text('Ω ≤ → − ‑ \u00a0 ✓ Œ € Č')).toBe('Ohm <= -> - -   ✓ Œ € Č');
});

test('a drawer’s callbacks: drawings hidden or written over, and an overlay placed by the box of a cell', async () => {
  const form = descriptor_file('isolement');
  const doc = await PDFDocument.create();
  const fonts = await registerFonts(doc);
  const page = doc.addPage([595.28, 841.89]);
  const seen: string[] = [];
  let box: { x: number; y: number; w: number; h: number } | null = null;
  await drawPage(page, fonts, form, {
    sheet: 'Feuil1', rows: [1, 62],
    hideDrawings: (d) => d.k === 'img',
    drawingText: (d, i) => (seen.push(`${d.k}:${i}`), 'LOGO MASQUÉ'),
    overlay: async (p, cell) => {
      box = cell('H4');
      p.drawText('SUR LA FICHE', { x: box.x, y: p.getHeight() - box.y - box.h + 2, size: 8, font: await fonts('Liberation', true, false) });
    },
  }, { logo: null });
  const { text } = pdf_read(await doc.save(), 'callbacks');
  expect(text).toContain('SUR LA FICHE');
  // The hidden picture is neither drawn nor written over.
  expect(seen).toEqual([]);
  expect(text).not.toContain('LOGO MASQUÉ');
  expect(box).toEqual(cellBoxes(form, { sheet: 'Feuil1', rows: [1, 62] }, 595.28, 841.89, ['H4'])[0]);
  const shown = await PDFDocument.create();
  const other = shown.addPage([595.28, 841.89]);
  await drawPage(other, await registerFonts(shown), form, { sheet: 'Feuil1', rows: [1, 62], drawingText: () => 'LOGO ICI' }, {});
  expect(pdf_read(await shown.save(), 'written').text).toContain('LOGO ICI');
});

test('the plain tables of types with item measures: the form number, a “Limites” row when a column has limits', async () => {
  const cmpt = sheet('cmpt', { items: [{ id: 'k', label: 'CPT 1302', fields: {} }], releves: [releve(5, { values: { ubat: '24' }, items: { k: { urelais: '22' } } })] });
  const vcm = sheet('vcm', { items: [{ id: 'v', label: 'VCM 105', fields: {} }], releves: [releve(6, { items: { v: { eN: '30' } } })] });
  const empty = sheet('alimentations');
  // Drawn as tables when the list holds a type without a form, whatever the others have.
  const stray = sheet('inconnu');
  const list = [cmpt, vcm, empty, stray].map((x) => ({ sheet: x, logo: null }));
  const { text } = pdf_read(await pdf_of_sheets(list, { chantier: 'X-1 Essai', footers: {} }), 'limits');
  const pages = text.split('\f').filter((p) => p.trim());
  expect(pages).toHaveLength(4);
  expect(pages[0]).toContain('Sy : 0.018.6038');
  expect(pages[0]).toMatch(/Date : 06\/01\/2026 +Nature : M - Maintenance +U Bat\. : 24 +Nom : Agent 5/);
  // cmpt's measures have no limits; a VCM's angles have their minimum.
  expect(pages[0]).not.toContain('Limites');
  expect(pages[1]).toMatch(/Limites +>= 34 +>= 34 +>= 49/);
  expect(pages[2]).toMatch(/Date +Nature +\+5 V \(V\)/);
  expect(pages[3]).toContain('Page 4 / 4');
});

test('an ITE termination offers what its electrification and technology take; a value stored before stays offered', () => {
  const termination = sheet_type('cdv-ite')!.identification.find((f) => f.key === 'termination')!;
  const offered = (identification: Record<string, string>) => rules_of('cdv-ite').optionsOf?.(termination, sheet('cdv-ite', { identification }));
  expect(offered({ electrification: '25KV', technology: 'Birail' })).toEqual(['CIT 180AT', 'CIT 430AT']);
  expect(offered({ electrification: '1,5KV', technology: 'Birail' })).toEqual(['CIT 1000CT3', 'CIT 1400CT1']);
  expect(offered({ electrification: '25KV', technology: 'Monorail' })).toEqual(['TV-TH1', 'TV-THD2']);
  expect(offered({ electrification: '1,5KV', technology: 'Monorail', termination: 'CIT 1400CT1' })).toEqual(['TV-TH1', 'CIT 1400CT1']);
  // Not yet chosen: the field's own list.
  expect(offered({ technology: 'Birail' })).toBeUndefined();
  expect(rules_of('cdv-ite').optionsOf?.(sheet_type('cdv-ite')!.identification.find((f) => f.key === 'frequency')!, sheet('cdv-ite'))).toBeUndefined();
});
