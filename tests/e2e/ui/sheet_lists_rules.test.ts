// Rules of the sheet lists that need no browser: the zone of a centre a PK falls in (both ends, either order), a
// type's sheets by centre, the deletion of several sheets stopping at the first refusal, the reference relevé, the
// maintenance sheet a VT book fiche leads to, the poste's label in a sheet's header, the cables by base, poste and
// centre, the battery test's regime and charge hints, and the project page's count of sheets and postes.
import { test, expect } from '@playwright/test';
import type { StoredSheet } from '../../../web/src/api/maintenance';
import type { CableItem } from '../../../web/src/api/cables';
import type { Releve, Sheet } from '../../../web/src/maintenance/catalogue';
import { sheet_type } from '../../../web/src/maintenance/catalogue';
import {
  bulk_delete_message, bulk_delete_texts, centre_of_pk, centre_parts, delete_in_turn, existing_sheet, folder_note, pk_km, poste_label,
  proposed_installation, reference_releve, selection_text, sheet_of_fiche,
} from '../../../web/src/maintenance/list_rules';
import { cable_groups } from '../../../web/src/cables/rules';
import { charge_not_full, regime_hint } from '../../../web/src/battery/doc';

const sheet = (typeId: string, repere: string, over: Partial<Sheet> = {}): Sheet => ({
  typeId, posteId: 'p1', poste: 'PRS Douai', repere, ligne: '', voie: '', pk: '', logoHash: null, identification: {}, items: [],
  releves: [], observations: '', ...over,
});
const stored = (id: string, s: Sheet): StoredSheet => ({ id, revision: 1, sheet: s });
const releve = (id: string, date: string, nature: string): Releve => ({ id, date, nature, agent: '', observations: '', values: {}, items: {} });
const CENTRES = [
  { id: 'a', n: 'Centre A', pk: '', de: '455+000', a: '457+500' },
  { id: 'b', n: 'Centre B', pk: '', de: '461', a: '459,5' },
  { id: 'c', n: 'Centre C', pk: '', de: '', a: '470+000' },
];

test('a PK falls in the first centre whose zone holds it, both ends included, whichever end was typed first', () => {
  expect([pk_km('456+194'), pk_km('12+34'), pk_km('460,25'), pk_km(' 7 '), pk_km('12+'), pk_km('PK 4'), pk_km('')]).toEqual([
    456.194, 12.034, 460.25, 7, null, null, null,
  ]);
  const cases: [string, string | null][] = [
    ['455+000', 'a'], ['457+500', 'a'], ['457+501', null], ['454,999', null],
    // A zone typed from its far end, in decimal kilometres.
    ['459+500', 'b'], ['461', 'b'], ['461+001', null],
    // A centre with an unreadable end holds nothing; a PK that reads as none falls nowhere.
    ['465+000', null], ['', null], ['à voir', null],
  ];
  for (const [pk, centre] of cases) expect(centre_of_pk(pk, CENTRES)?.id ?? null, pk).toBe(centre);
  // Overlapping zones: the first centre in the poste's order.
  expect(centre_of_pk('456', [{ ...CENTRES[1], de: '450', a: '460' }, CENTRES[0]])?.id).toBe('b');
});

test('a type’s sheets by centre in the poste’s order, then those of no known centre', () => {
  const of = (id: string, centreId?: string) => stored(id, sheet('dbc', id, { identification: centreId === undefined ? {} : { centreId } }));
  const parts = centre_parts([of('1', 'b'), of('2'), of('3', 'a'), of('4', 'gone'), of('5', ' ')], CENTRES);
  expect(parts.map((p) => [p.centre?.id ?? null, p.sheets.map((s) => s.id)])).toEqual([
    ['a', ['3']], ['b', ['1']], [null, ['2', '4', '5']],
  ]);
  expect(centre_parts([of('1', 'a')], CENTRES).map((p) => p.centre?.id)).toEqual(['a']);
});

test('several sheets go one after the other in list order; a refusal stops the rest and says how many went', async () => {
  const list = ['s1', 's2', 's3', 's4'].map((id, k) => stored(id, sheet('dbc', id, { releves: Array.from({ length: k }, (_, j) => releve(`${id}-${j}`, '2026-01-01', 'Maintenance')) })));
  const asked: string[] = [];
  const refusing = (at: string) => async (s: StoredSheet) => {
    asked.push(s.id);
    if (s.id === at) throw { code: 'Validation', message: 'Cette fiche a changé. Rouvrez-la.' };
  };
  const message = (f: unknown) => (f as { message: string }).message;
  expect(await delete_in_turn(list, refusing('s3'), message)).toEqual({ deleted: 2, failure: 'Cette fiche a changé. Rouvrez-la.' });
  expect(asked).toEqual(['s1', 's2', 's3']);
  asked.length = 0;
  expect(await delete_in_turn(list, refusing('s1'), message)).toEqual({ deleted: 0, failure: 'Cette fiche a changé. Rouvrez-la.' });
  expect(await delete_in_turn(list, refusing('none'), message)).toEqual({ deleted: 4, failure: null });

  // The sheets are named: those deleted, the one refused and those not tried.
  const names = ['Z12', 'Z13', 'Z14', 'Z15'];
  const cases: [number, string | null, string][] = [
    [2, 'Cette fiche a changé. Rouvrez-la.', '2 fiches supprimées (Z12, Z13), puis : « Z14 » non supprimée — Cette fiche a changé. Rouvrez-la. Non tentée : Z15.'],
    [0, 'Refus.', '0 fiche supprimée, puis : « Z12 » non supprimée — Refus. Non tentées : Z13, Z14, Z15.'],
    [3, 'Refus.', '3 fiches supprimées (Z12, Z13, Z14), puis : « Z15 » non supprimée — Refus.'],
    [4, null, '4 fiches supprimées définitivement (Z12, Z13, Z14, Z15).'],
  ];
  for (const [deleted, failure, text] of cases) expect(bulk_delete_message(names, deleted, failure)).toBe(text);
  expect(bulk_delete_message(['Z12'], 1, null)).toBe('1 fiche supprimée définitivement (Z12).');
  // The relevés counted as French says them: none, one, several; for one sheet and for several. A sheet without a
  // repère is named by its type.
  const named = (id: string, repere: string, n: number) =>
    stored(id, { ...sheet('dbc', id, { releves: Array.from({ length: n }, (_, j) => releve(`${id}-${j}`, '2026-01-01', 'Maintenance')) }), repere });
  const texts: [StoredSheet[], string][] = [
    [[named('a', 'Z1', 1), named('b', 'Z2', 2)], 'Je supprime ces 2 fiches et leurs 3 relevés, sur ce poste et pour toute l’équipe du chantier.'],
    [[named('a', 'Z1', 1), named('b', 'Z2', 0)], 'Je supprime ces 2 fiches et leur relevé, sur ce poste et pour toute l’équipe du chantier.'],
    [[named('a', 'Z1', 0), named('b', 'Z2', 0)], 'Je supprime ces 2 fiches, sans relevé, sur ce poste et pour toute l’équipe du chantier.'],
    [[named('a', 'Z1', 1)], 'Je supprime cette fiche et son relevé, sur ce poste et pour toute l’équipe du chantier.'],
    [[named('a', 'Z1', 2)], 'Je supprime cette fiche et ses 2 relevés, sur ce poste et pour toute l’équipe du chantier.'],
    [[named('a', '', 0)], 'Je supprime cette fiche, sans relevé, sur ce poste et pour toute l’équipe du chantier.'],
  ];
  for (const [sheets, confirm] of texts) expect(bulk_delete_texts(sheets, 'DBC').confirm).toBe(confirm);
  expect(bulk_delete_texts([named('a', 'Z1', 1), named('b', ' ', 0)], 'DBC')).toMatchObject({ title: 'Supprimer 2 fiches ?', names: ['Z1', 'DBC'] });
  expect([0, 1, 2].map(selection_text)).toEqual(['Cochez les fiches', '1 fiche sélectionnée', '2 fiches sélectionnées']);
  // The project page's folder: the sheets, and the postes counted once however many sheets each holds.
  const elsewhere = stored('s5', sheet('dbc', 's5', { posteId: 'p2', poste: 'PRS Arras' }));
  expect([[], list.slice(0, 1), list, [...list, elsewhere]].map((l) => folder_note(l))).toEqual(['0 fiche · 0 poste', '1 fiche · 1 poste', '4 fiches · 1 poste', '5 fiches · 2 postes']);
  // A sheet not read counts among the sheets; the postes are then a floor, never a "0".
  expect([folder_note([], 1), folder_note(list, 2)]).toEqual(['1 fiche dont 1 illisible · — poste', '6 fiches dont 2 illisibles · au moins 1 poste']);
});

test('the reference relevé: the calibration of a sheet of two relevés or more, the oldest of a BSP sheet', () => {
  const cdv = { id: 'cdv-um71-cb' };
  const cal = releve('cal', '2026-03-01', 'Étalonnage');
  const m1 = releve('m1', '2025-01-10', 'Maintenance');
  const m2 = releve('m2', '', 'Maintenance');
  expect(reference_releve(cdv, sheet('cdv-um71-cb', 'Z1', { releves: [cal] }))).toBeNull();
  expect(reference_releve(cdv, sheet('cdv-um71-cb', 'Z1', { releves: [m1, cal] }))?.id).toBe('cal');
  expect(reference_releve(cdv, sheet('cdv-um71-cb', 'Z1', { releves: [m1, m2] }))).toBeNull();
  // A BSP sheet: its oldest dated relevé, whatever its nature; an undated one is never older.
  expect(reference_releve({ id: 'bsp' }, sheet('bsp', 'B1', { releves: [cal, m2, m1] }))?.id).toBe('m1');
  expect(reference_releve({ id: 'bsp' }, sheet('bsp', 'B1', { releves: [m2, cal] }))?.id).toBe('cal');
  // Dated relevés after the oldest do not replace it; of two on the same day, the first.
  const m3 = releve('m3', '2026-05-02', 'Maintenance');
  expect(reference_releve({ id: 'bsp' }, sheet('bsp', 'B1', { releves: [m1, m3, m2] }))?.id).toBe('m1');
  expect(reference_releve({ id: 'bsp' }, sheet('bsp', 'B1', { releves: [m1, { ...m1, id: 'same-day' }] }))?.id).toBe('m1');
});

test('a VT book fiche leads to a sheet of its form’s types whose repère is its identification', () => {
  const sheets = [
    stored('um', sheet('cdv-um71-cb', ' z1302a ')),
    stored('dbc', sheet('dbc', 'Marius', { posteId: 'p2' })),
    stored('bsp-other', sheet('bsp', 'Z1302A')),
    stored('alim', sheet('alimentations', '', { posteId: 'p2' })),
  ];
  expect(sheet_of_fiche(13, 'Z1302A', sheets)?.id).toBe('um');
  expect(sheet_of_fiche(12, 'Z1302A', sheets)).toBeNull();
  expect(sheet_of_fiche(12, 'Z9', [stored('ite', sheet('cdv-ite', 'Z9'))])?.id).toBe('ite');
  expect(sheet_of_fiche(18, 'V1', [stored('dcv', sheet('dcv', 'V1'))])?.id).toBe('dcv');
  expect(sheet_of_fiche(48, 'Baie 1', [stored('alim2', sheet('alimentations', 'Baie 1'))])?.id).toBe('alim2');
  expect(sheet_of_fiche(31, 'z1302a', sheets)?.id).toBe('bsp-other');
  expect(sheet_of_fiche(49, 'MARIUS', sheets)?.id).toBe('dbc');
  // A form without maintenance type, a blank identification, and a sheet without repère never match.
  expect(sheet_of_fiche(57, 'Marius', sheets)).toBeNull();
  expect(sheet_of_fiche(48, '', sheets)).toBeNull();
  expect(sheet_of_fiche(48, 'Baie 1', sheets)).toBeNull();

  // Creating: the sheet already there is reused; for a type without repère, the poste's one sheet.
  expect(existing_sheet(sheets, sheet_type('dbc')!, 'p2', 'marius ')?.id).toBe('dbc');
  expect(existing_sheet(sheets, sheet_type('dbc')!, 'p1', 'Marius')).toBeNull();
  expect(existing_sheet(sheets, sheet_type('alimentations')!, 'p2', 'Baie 1')?.id).toBe('alim');
  const postes = [{ name: 'SEI 13' }, { name: 'PRS Douai' }, { name: '' }];
  expect(proposed_installation(postes, 'Gare de Douai', 'prs douai')?.name).toBe('PRS Douai');
  expect(proposed_installation(postes, 'Lens', '')?.name).toBe('SEI 13');
  expect(proposed_installation([], 'Lens', '')).toBeNull();
});

test('the poste’s label follows what the sheet says it is', () => {
  const ite = sheet_type('cdv-ite')!;
  const dcv = sheet_type('dcv')!;
  const cases: [typeof ite, Record<string, string>, string][] = [
    [ite, { posteCentre: 'Poste' }, 'Nom du poste'], [ite, { posteCentre: 'Centre' }, 'Nom du centre'], [ite, {}, 'Nom du poste ou centre'],
    [dcv, { posteCai: 'Poste' }, 'Nom du poste'], [dcv, { posteCai: 'CAI' }, 'Nom du CAI'], [dcv, { posteCai: 'Centre' }, 'Nom du poste ou CAI'],
    [sheet_type('dbc')!, { posteCentre: 'Centre' }, 'Poste'],
  ];
  for (const [type, identification, label] of cases) expect(poste_label(type, sheet(type.id, '', { identification })), `${type.id} ${JSON.stringify(identification)}`).toBe(label);
});

test('cables by base, then poste and centre; a cable whose poste is gone goes under "Câbles sans poste"', () => {
  const cable = (id: string, posteId: string, centreId = '', centre = '') =>
    ({ id, revision: 1, missing: [], warnings: [], cable: { posteId, poste: 'ancien', centreId, centre } }) as unknown as CableItem;
  const postes = [
    { id: 'p2', name: 'PRS 2', baseId: 'b2', centres: [{ id: 'c1', name: 'Centre 1' }, { id: 'c2', name: 'Centre 2' }] },
    { id: 'p1', name: 'PRS 1', baseId: null, centres: [] },
    { id: 'p3', name: 'PRS 3', baseId: 'b1', centres: [] },
  ];
  const bases = [{ id: 'b1', name: 'Base Est' }, { id: 'b2', name: 'Base Nord' }];
  const items = [
    cable('k1', 'p2', 'c2', 'Centre 2'), cable('k2', 'gone', '', ''), cable('k3', 'p1'), cable('k4', 'p2'), cable('k5', 'p2', 'c1', 'Centre 1'),
    cable('k6', 'p2', 'cx', 'Centre retiré'), cable('k7', 'p3'), cable('k8', 'gone', 'c9', 'Centre 9'),
  ];
  expect(cable_groups(items, postes, bases).map((s) => [s.base, s.groups.map((g) => [g.label, g.items.map((i) => i.id)])])).toEqual([
    ['Base Est', [['PRS 3', ['k7']]]],
    ['Base Nord', [['PRS 2', ['k4']], ['PRS 2 · Centre 1', ['k5']], ['PRS 2 · Centre 2', ['k1']], ['PRS 2 · Centre retiré', ['k6']]]],
    ['Sans base', [['PRS 1', ['k3']]]],
    ['Câbles sans poste', [['Sans poste', ['k2']], ['Sans poste · Centre 9', ['k8']]]],
  ]);
  // The fold keys tell a base's poste from another base's poste of the same name.
  const twins = cable_groups([cable('k1', 'p1'), cable('k2', 'p3')], [postes[1], { ...postes[2], name: 'PRS 1' }], bases);
  expect(new Set(twins.flatMap((s) => s.groups.map((g) => g.key))).size).toBe(2);
  // A base without any cable is not shown; nothing at all shows no section.
  expect(cable_groups([cable('k7', 'p3')], postes, bases).map((s) => s.base)).toEqual(['Base Est']);
  expect(cable_groups([], postes, bases)).toEqual([]);
});

test('the battery test’s regime hint and full-charge check', () => {
  const cases: [Record<string, string>, string | null][] = [
    [{ capacite: '100', iMca: '2', iBanc: '10' }, 'C/10 = 10 A · essai à C/8,3'],
    [{ capacite: '250', iTotal: '25' }, 'C/10 = 25 A · essai à C/10'],
    // One current alone is not the test's current.
    [{ capacite: '100', iMca: '2' }, 'C/10 = 10 A'],
    [{ capacite: '' }, null],
    [{ capacite: '0', iTotal: '5' }, null],
  ];
  for (const [doc, hint] of cases) expect(regime_hint(doc), JSON.stringify(doc)).toBe(hint);
  expect(['100', '100 %', '', '98', 'plein'].map((etatInitial) => charge_not_full({ etatInitial }))).toEqual([false, false, false, true, false]);
});
