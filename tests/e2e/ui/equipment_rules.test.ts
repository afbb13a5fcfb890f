// The other equipment sheets without a browser: the BSP rules (PK reading, levels, straps, CEP series, default
// terminals, per-message values, printed lines, generation from the execution drawing), the lamp presets, and the
// pages of the announcement, VCM, CmPt and DVL forms.
import { test, expect } from '@playwright/test';
import { new_sheet, sheet_type, type Installation, type Releve, type Sheet } from '../../../web/src/maintenance/catalogue';
import { completion, count_out_of_limits, limit_text } from '../../../web/src/maintenance/rules';
import { TEMPLATES, type PageSpec, type Run } from '../../../web/src/maintenance/builders';
import {
  bsp_distance, bsp_level, bsp_straps, default_terminals, message_key, message_number, pip_line, read_pk, ua_ac_limits, ua_dc_limits,
} from '../../../web/src/maintenance/types/bsp';
import { bsp_lines } from '../../../web/src/maintenance/types/bsp_pages';
import { dex_source, generated_sheet, generation_notice, loop_state, proposed_repere, run_generation, same_repere } from '../../../web/src/maintenance/types/bsp_generation';
import { apply_lamp_preset, lamp_limits } from '../../../web/src/maintenance/types/lampes';
import { annonce_years, dvl_columns } from '../../../web/src/maintenance/types/equipment_pages';
import { rules_of } from '../../../web/src/maintenance/type_rules';

function sheet(typeId: string, identification: Record<string, string> = {}, releves: Releve[] = [], over: Partial<Sheet> = {}): Sheet {
  return { typeId, posteId: 'p1', poste: 'SEI 13', repere: 'R1', ligne: 'Lille à Douai', voie: '1', pk: '', logoHash: null, identification, items: [], releves, observations: '', ...over };
}
const releve = (id: string, date: string, nature: string, values: Record<string, string> = {}, items: Releve['items'] = {}): Releve => ({
  id, date, nature, agent: 'A. Petit', observations: '', values, items,
});
const pages = (s: Sheet): PageSpec[] => TEMPLATES[s.typeId].pages(s, undefined as never);
const text = (v: unknown) => (Array.isArray(v) ? (v as Run[]).map((r) => r.t).join('') : String(v ?? ''));

test('BSP: PK reading, distance levels, straps and the CEP limits', () => {
  expect([read_pk('17+9'), read_pk('17,920'), read_pk('17920'), read_pk('12.5'), read_pk('km'), read_pk('')]).toEqual([17900, 17920, 17920, 12500, null, null]);
  const at = (pkPrci: string) => sheet('bsp', { pkPrci }, [], { pk: '17920' });
  const s = at('15920');
  expect(bsp_distance(s)).toBe(2000);
  expect(bsp_level(2000)?.level).toBe(1);
  expect(ua_ac_limits(s)).toEqual([133, 177]);
  expect(bsp_straps(2000)).toEqual({ power: ['A24 à C24', '/   à   /', '/   à   /'], phase: ['A16 à C16', '/   à   /', '/   à   /'] });
  expect(bsp_level(7000)?.level).toBe(3);
  expect(bsp_level(7001)).toBeNull();
  expect(ua_ac_limits(at('10919'))).toEqual([88, 117]); // 7 001 m: no level
  expect(bsp_straps(null).power).toEqual(['/   à   /', '/   à   /', '/   à   /']);
  expect(ua_dc_limits(sheet('bsp', { cepSerie: ' ab123' }))).toEqual([15, 40]);
  expect(ua_dc_limits(sheet('bsp', { cepSerie: 'CD12' }))).toEqual([11, 40]);
  expect([default_terminals('C'), default_terminals('2'), default_terminals('F'), default_terminals('12')]).toEqual([[4, 3, 2, 1], [8, 7, 6, 5], null, null]);
  expect([pip_line('PIP 1-L3'), pip_line('L 2 '), pip_line('PIP')]).toEqual([3, 2, null]);
  // The location fields of the other system do not apply and are not counted.
  const sei = sheet('bsp', { systeme: 'PEP (SEI, baie BIV)' });
  expect(rules_of('bsp').notApplicable!('tvm', sei)).toBe('Sans objet avec une CEP au PEP (IN04077)');
  expect(rules_of('bsp').notApplicable!('biv', sei)).toBeNull();
  expect(completion(sheet_type('bsp')!, sei).missing).not.toContain('TVM');
  expect(completion(sheet_type('bsp')!, sei).missing).toContain('SEI');
  expect(completion(sheet_type('bsp')!, sei).missing).toContain('Au moins un message commandé');
});

test('BSP: values per commanded message, their limits, and the printed lines of the oldest relevé in red', () => {
  const bsp = sheet_type('bsp')!;
  const id = { msg1: 'ESL-Veille', msg3: 'K22', pkPrci: '15920', msgAjouts: JSON.stringify([['Perso', '99'], ['', '1'], 3]) };
  const first = releve('a', '2026-01-10', 'Étalonnage', { sgUAa: '150', 'sgUAa@3': '90', 'date@3': '2026-01-12' });
  const second = releve('b', '2026-03-10', 'Maintenance', { 'sgUAc@3': '20' });
  const s = sheet('bsp', id, [second, first], { pk: '17920' });
  // Level 1: UA~ 133 to 177 V; the K22 value of 90 V is out, so is nothing else.
  expect(count_out_of_limits(bsp, s)).toBe(1);
  expect(limit_text(bsp.releve.general.find((f) => f.key === 'sgUAa')!, { sheet: s, releve: first })).toBe('133 à 177');
  expect([message_number(s, 'K22'), message_number(s, 'perso'), message_number(s, ''), message_number(s, 'Inconnu')]).toEqual(['73', '99', 'X', '?']);
  const lines = bsp_lines(s);
  expect(lines.map((l) => [l.date, l.n, l.red])).toEqual([
    ['10/01/2026', 1, true], ['12/01/2026', 3, true], ['10/03/2026', 1, false], ['10/03/2026', 3, false],
  ]);
  const [page1, page2] = pages(s);
  expect([page1.values!.I49, page1.values!.M50, page1.values!.T50, page1.colors!.A49, page1.colors!.A51]).toEqual(['X', 'X', '90', 'FF0000', '000000']);
  // A further page repeats the oldest relevé's lines in red at its top.
  expect([page2.values!.A77, page2.colors!.A77, page2.values!.A79]).toEqual(['10/01/2026', 'FF0000', undefined]);
  expect([page1.values!.CH51, page1.values!.CN49]).toEqual(['X', 'X']);
  expect([page1.values!.BV43, page1.values!.CI43, page1.values!.BV44, page1.values!.CI44, page1.values!.CL43]).toEqual(['ESL-Veille', '7', 'K22', '73', 'pas de message']);
  expect(text(page1.values!.C7)).toBe('J7 du PEU\nJ6 du PEP');
  // "SEI 13": the SEI system, the PRCI labels struck out.
  expect((page1.values!.X6 as Run[])[0].s).toBe(true);
  expect((page1.values!.AE6 as Run[])[0].s).toBeUndefined();
  expect(page1.values!.G9).toBe('');
  expect(pages(sheet('bsp', { cep: 'C' }))[0].values!.G9).toBe('4');
});

test('BSP completion: the identification fields counted, the measures each relevé expects, and the limits of each measure', () => {
  const bsp = sheet_type('bsp')!;
  // A PEP basket: the PRCI location fields, the borne numbers, the filters, the messages, the basket and the pose
  // are not counted; every other identification field is.
  const empty = sheet('bsp', { systeme: 'PEP (SEI, baie BIV)' });
  const identification = completion(bsp, empty).missing.filter((l) => !['Ligne', 'BSP', 'Voie', 'PK', 'Au moins un relevé'].includes(l));
  expect(identification).toEqual([
    'PK PRCI/SEI/CAI', 'SG+ : repère', 'SG- : repère', 'SD+ : repère', 'SD- : repère', 'SEI', 'BIV', 'PEP', 'PIP', 'CEP',
    'CEP : lettre et numéro de série', 'TAD 125 : lettre et numéro de série', 'CEP : date de mise en service', 'TAD 125 : date de mise en service',
    'Adresse (ligne 1)', 'Adresse (ligne 2)', 'Adresse (ligne 3)', 'Au moins un message commandé',
  ]);
  const filled = Object.fromEntries(bsp.identification.filter((f) => !f.key.startsWith('msg')).map((f) => [f.key, 'x']));
  expect(completion(bsp, sheet('bsp', { ...filled, systeme: 'PEU (TVM 430, baie BES)', msg1: 'ESL-Veille' }, [], { ligne: 'L', voie: '1', pk: '1' })).missing)
    .toEqual(['Au moins un relevé']);
  // Two messages commanded: the oldest relevé expects every measure of both, a later one only those of the messages
  // it holds a value for (at least the first).
  const keys = bsp.releve.general.filter((f) => f.kind !== 'check').map((f) => f.key);
  expect(keys).toHaveLength(14);
  const all = (n: number, but: string[] = []) => Object.fromEntries(keys.filter((k) => !but.includes(k)).map((k) => [message_key(k, n), '20']));
  const id = { msg1: 'ESL-Veille', msg3: 'K22' };
  const cases: [Releve[], string[]][] = [
    [[releve('a', '2026-01-10', 'Maintenance', all(1))], ['Relevé du 10/01/2026 : 14 mesures à saisir']],
    [[releve('a', '2026-01-10', 'Maintenance', { ...all(1), ...all(3, ['utbd']) })], ['Relevé du 10/01/2026 : 1 mesure à saisir']],
    [[releve('a', '2026-01-10', 'Maintenance', { ...all(1), ...all(3) })], []],
    [[releve('b', '2026-03-10', 'Maintenance', all(1)), releve('a', '2026-01-10', 'Maintenance', { ...all(1), ...all(3) })], []],
    [[releve('b', '2026-03-10', 'Maintenance', all(1, ['sgUAc'])), releve('a', '2026-01-10', 'Maintenance', { ...all(1), ...all(3) })],
      ['Relevé du 10/03/2026 : 1 mesure à saisir']],
    [[releve('b', '2026-03-10', 'Maintenance', all(3, ['utbg'])), releve('a', '2026-01-10', 'Maintenance', { ...all(1), ...all(3) })],
      ['Relevé du 10/03/2026 : 1 mesure à saisir']],
    [[releve('b', '2026-03-10', 'Maintenance', {}), releve('a', '2026-01-10', 'Maintenance', { ...all(1), ...all(3) })],
      ['Relevé du 10/03/2026 : 14 mesures à saisir']],
  ];
  for (const [releves, missing] of cases)
    expect(completion(bsp, sheet('bsp', { ...filled, ...id }, releves, { pk: '17920' })).missing.filter((l) => l.startsWith('Relevé'))).toEqual(missing);
  // Level 1 (2 000 m from the PRCI) and a CEP of series AB: UA~ 133 to 177 V, UA= 15 to 40 V, UB= at least 15 V;
  // the other measures keep their own limits.
  const s = sheet('bsp', { pkPrci: '15920', cepSerie: 'AB 1234' }, [], { pk: '17920' });
  const limit = (k: string) => limit_text(bsp.releve.general.find((f) => f.key === k)!, { sheet: s, releve: null });
  expect(['sgUAa', 'sdUAa', 'sgUAc', 'sdUAc', 'sgUBc', 'sdUBc', 'sgUBa', 'utbg'].map(limit))
    .toEqual(['133 à 177', '133 à 177', '15 à 40', '15 à 40', '≥ 15', '≥ 15', '50 à 120', '5,1 à 15']);
});

test('BSP generation: states, repères, the sheet of a loop, and a failure after some saves that says how many', async () => {
  const loops = [
    { bsp: 'BSP 12', cep: { panier: 'PEP2', baie: 'BIV 3', numero: '4', position: 'B', pip: 'PIP 1-L2', adresse: ['A12 à C12'], bornes: ['8', '7', '6', '5'] }, schema: { concorde: true, points: ['Z0.R5.8'] }, km: '17+100' },
    { bsp: 'bsp-12', km: '17+200' },
    { bsp: 'BSP.NF1302', schema: { concorde: false }, km: '' },
  ];
  const items = [
    { document: { section: '200.DEX', group: 'other', versions: [] } },
    { document: { section: '200.DEX', group: 'p1', archived: false, versions: [{ name: 'DEX.pdf', extract: { collection: { version: 6, dossier: 'D-12', ligne: 'Paris à Lille', familles: { releves: loops } } } }] } },
  ];
  const source = dex_source(items, 'p1')!;
  expect([source.file, source.dossier, source.loops!.length]).toEqual(['DEX.pdf', 'D-12', 3]);
  expect(dex_source([{ document: { section: '200.DEX', group: 'p1', versions: [{ name: 'old.pdf', extract: { collection: { version: 5 } } }] } }], 'p1')!.loops).toBeNull();
  expect(proposed_repere('BSP. NF1302')).toBe('NF1302');
  expect(same_repere('BSP 12', 'bsp-12')).toBe(true);
  expect(loops.map((l) => loop_state(l, proposed_repere(l.bsp), ['nf 1302']))).toEqual(['nouvelle', 'verifier', 'existe']);
  const poste = { id: 'p1', name: 'SEI 13', track: '', pk: '16+900', line: '', lineName: '' };
  const made = generated_sheet(loops[0], '12', poste, source, '');
  expect([made.ligne, made.pk, made.repere]).toEqual(['Paris à Lille', '17+100', '12']);
  expect(made.identification).toMatchObject({ pkPrci: '16+900', systeme: 'PEP (SEI, baie BIV)', sei: '13', biv: '3', pep: '2', pip: 'PIP 1-L2', cep: '4', adresse1: 'A12 à C12', sgPlusBorne: '8', sdMoinsBorne: '5', sgPlusRep: '(Z0.R5.8)' });

  const saved: string[] = [];
  const save = async (s: Sheet) => {
    if (saved.length === 1) throw new Error('Écriture impossible.');
    saved.push(s.repere);
  };
  const result = await run_generation(
    [{ loop: loops[0], repere: '12' }, { loop: loops[1], repere: ' 12' }, { loop: loops[1], repere: '13' }, { loop: loops[2], repere: '14' }],
    [], (l, r) => generated_sheet(l, r, poste, source, ''), save, (e) => (e as Error).message,
  );
  // The second loop's repère is the first's: skipped; the third fails; the list must still learn of the first.
  expect(result).toEqual({ saved: 1, skipped: 1, failure: 'Écriture impossible.' });
  expect(generation_notice(result, 1)).toBe('1 fiche BSP générée, puis : Écriture impossible.');
  expect(generation_notice({ saved: 2, skipped: 0, failure: null }, 1)).toBe(
    '2 fiches BSP générées depuis le schéma d’exécution · 1 à vérifier (repères ou localisation). Relevés, messages et filtres restent à saisir.',
  );
});

test('lamps: presets follow the lamp, the light type and the KVB; typed values stay; limits from U min and U max', () => {
  let id: Record<string, string> = { typeFeu: 'Feu M', kvb: 'Sans KVB', lampe: '7,2 V 15 W' };
  id = apply_lamp_preset(id, 'lampe');
  expect([id.uMin, id.uNominal, id.uMax]).toEqual(['6,8 V', '7,2 V', '7,2 V']);
  id = apply_lamp_preset({ ...id, lampe: '6,5 V 25 W' }, 'lampe');
  expect(id.uMin).toBe('6,2 V');
  const typed = apply_lamp_preset({ ...id, uMin: '6,7 V', lampe: '7.2 V 15 W' }, 'lampe');
  expect([typed.uMin, typed.uNominal]).toEqual(['6,7 V', '7,2 V']);
  const datzd = apply_lamp_preset({ typeFeu: 'DATZD', lampe: '19,4 V 25 W' }, 'typeFeu');
  expect([datzd.uMin, datzd.uMax, datzd.periodicite]).toEqual(['17,5 V', '21,3 V', '48 mois']);
  expect(lamp_limits({ uMin: '6,8 V', uMax: '7,2 V' })).toEqual([6.8, 7.2]);
  expect(lamp_limits({ uMin: '', uMax: '0' })).toEqual([null, null]);
  // A DATZD sheet hides the relevé's lights and voltage; an M light hides Cadre B.
  expect(rules_of('lampes').hidden!('uLampe', sheet('lampes', { typeFeu: 'DATZD' }))).toBe(true);
  expect(rules_of('lampes').hidden!('cadreBVoie1', sheet('lampes', { typeFeu: 'Feu M' }))).toBe(true);
  const [cadreB] = pages(sheet('lampes', { typeFeu: 'Feu M', seiCai: 'CAI' }, [releve('a', '2025-05-02', 'Contrôle', { operation: 'E – Effectué', uLampe: '7', feux: 'M' })]));
  expect([cadreB.values!.C23, cadreB.values!.C26, cadreB.values!.C27, text(cadreB.values!.B2)]).toEqual(['2025', '02/05', '7', 'FICHES DE REMPLACEMENT DE LAMPES (Type Feu M)']);
  expect((cadreB.values!.J6 as Run[]).filter((r) => r.s).map((r) => r.t)).toEqual(['SEI']);
});

test('DBC pages: a soiling coefficient typed as a number goes to the workbook as a number, any other text as typed', () => {
  const s = sheet('dbc', {}, [releve('r1', '2026-03-02', 'Maintenance préventive', { salV1c1: '85', salV1c2: '92,5', salV2c1: '> 60', salV2c2: '' })]);
  const values = pages(s)[0].values!;
  expect([values.F3, values.G3, values.H3, values.I3]).toEqual([85, 92.5, '> 60', '']);
});

test('a new sheet takes its line from the installation’s line name, never its number alone: the DBC prints no "Ligne de 272000"', () => {
  const poste = (line: string, lineName: string): Installation => ({ id: 'p1', name: 'PRS Lens', track: '1', pk: '12+300', line, lineName, centres: [] });
  const cases: [string, string, string, string][] = [
    ['272000', '', '', ''],
    ['272 000', '', 'Paris à Lille', 'Paris à Lille'],
    ['272000', 'Lens à Béthune', 'Paris à Lille', 'Lens à Béthune'],
    ['Lens à Béthune', '', '', 'Lens à Béthune'],
  ];
  for (const [line, lineName, project, expected] of cases) {
    expect([line, lineName, project, new_sheet(sheet_type('dbc')!, poste(line, lineName), project).ligne]).toEqual([line, lineName, project, expected]);
  }
  const title = text(pages({ ...new_sheet(sheet_type('dbc')!, poste('272000', ''), ''), releves: [releve('r1', '2026-03-02', 'Maintenance préventive')] })[0].values!.A1);
  expect(title).toContain('Ligne de .......... à ..........');
  expect(title).not.toContain('272000');
});

test('announcements, CM / VCM, CmPt and DVL pages', () => {
  const ann = sheet('annonce', {}, [releve('a', '2019-04-01', 'Contrôle'), releve('b', '2024-04-01', 'Contrôle')], {
    items: Array.from({ length: 9 }, (_, k) => ({ id: `pc${k}`, label: `PC km ${k}`, fields: {} })),
    createdAt: '2019-03-01T10:00:00Z',
  } as Partial<Sheet>);
  expect(annonce_years(ann)).toEqual({ first: 2019, count: 16 });
  // Two groups of sockets (8 + 1), four pages each for 16 years.
  expect(pages(ann).length).toBe(8);
  expect(pages(ann)[0].values!.A12).toBe('0');

  const vcm = sheet('vcm', {}, [releve('a', '2025-01-01', 'Vérification technique', {}, { d: { eN: '30' } }), releve('b', '2025-06-01', 'Vérification technique', {}, { d: { eN: '36' } })], {
    items: [{ id: 'd', label: 'VCM 105', fields: {} }],
  });
  const [v] = pages(vcm);
  expect([v.values!.F11, v.values!.F14, v.values!.H11]).toEqual(['2025', '36', undefined]);
  // One check per device: filled when any angle is.
  expect(completion(sheet_type('vcm')!, vcm).missing.some((m) => m.includes('mesure'))).toBe(false);

  const circuits = Array.from({ length: 7 }, (_, k) => ({ id: `c${k}`, label: `CPT 130${k}`, fields: { relais: 'NS1', case: 'A2' } }));
  const rels = Array.from({ length: 15 }, (_, n) => releve(`r${n}`, `2025-01-${String(n + 1).padStart(2, '0')}`, 'Contrôle', { ubat: '24' }, { c0: { urelais: '23' } }));
  const cm = pages(sheet('cmpt', {}, rels, { items: circuits }));
  expect(cm.map((p) => `${p.sheet} ${p.rows}`)).toEqual(['Recto 1,27', 'Verso 1,25', 'Recto 28,54', 'Verso 1,25']);
  expect([cm[0].values!.E5, cm[2].values!.E30, cm[2].values!.I30, cm[1].values!.A7]).toEqual(['1300', '1305', '1306', '15/01/2025']);

  const { cols, repere } = dvl_columns(1);
  expect(cols.length).toBe(21);
  expect(repere).toMatch(/^[A-Z]+2$/);
  const dvl = pages(sheet('dvl-pm', { armoire: 'Armoire type 2 (chargeur 27 à 27,6 V)' }, [releve('a', '2025-05-02', 'Maintenance préventive', { matEtat: 'Moyen', ubatChA: '28' })]));
  expect(dvl.map((p) => p.sheet)).toEqual(['Page 1', 'Page 2', 'Page 3']);
  expect(dvl[0].values!.C7).toBe('X'); // second option row of the first point
  expect(count_out_of_limits(sheet_type('dvl-pm')!, sheet('dvl-pm', { armoire: 'Armoire type 2 (chargeur 27 à 27,6 V)' }, [releve('a', '2025-05-02', 'Maintenance préventive', { ubatChA: '28' })]))).toBe(1);
});
