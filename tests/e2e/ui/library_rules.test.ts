// Rules of the library screens that need no browser: the relay-zone classifier and the broken-rail guide's
// steps and checks, the burnt-joint tests' steps, the figures that stand for a guide; the work sheets' paste,
// ranges, agents and "Bilan"; the line of a failed operation on the references screen, and what the official
// library's status shows of clashing notices, a sent batch and a running operation.
import { test, expect } from '@playwright/test';
import {
  JOINT_TESTS, broken_rail_steps, classify, disconnections, gap_text, guide_of_figure, test_passes, verdict_texts,
} from '../../../web/src/guides/data';
import {
  add_agent, bilan, changed_ranges, empty_reference, merge_rows, new_sheet, out_line, out_of_range, parse_paste, range_note, with_typed_agents,
  read_number, take_ranges,
} from '../../../web/src/work_sheets/rules';
import { step_failure } from '../../../web/src/references/failures';
import {
  identity_conflicts_text, metadata_rows, progress_line, review_lines, sent_batch, shown_edition_date, stored_edition_date,
} from '../../../web/src/references/model';
import { version_labels } from '../../../web/src/references/labels';
import { VAULT_HINT, VAULT_UNAVAILABLE } from '../../../web/src/api/references';
import { BridgeError, UNREACHABLE_MESSAGE } from '../../../web/src/bridge';

test('the relay zones of (U1, U2), tested in their order', () => {
  const cases: [number, number, string][] = [
    [22, 46, 'Excitation'],
    [22, 21, 'Zone 3'],
    [36, 47.5, 'Zone 1'],
    [3.9, 60, 'Zone 3'],
    [5.5, 18.01, 'Excitation'],
    [5.5, 16.5, 'Zone 1'],
    [5, 14, 'Zone 2'],
    [30, 27, 'Zone 3'],
  ];
  for (const [u1, u2, zone] of cases) expect(classify(u1, u2), `${u1}, ${u2}`).toBe(zone);
});

test('the broken-rail guide: steps by wiring, the CIT gaps, the verdicts', () => {
  const titles = (w: Parameters<typeof broken_rail_steps>[0]) => broken_rail_steps(w, '25kv', 'ok').map((s) => s.title);
  expect(titles('cit')).toEqual([
    'Vérifications préalables', 'Pontage des liaisons isolées', 'Relevé à voie libre', 'Débranchement 1', 'Débranchement 2',
    'Débranchement 3', 'Débranchement 4', 'Validation',
  ]);
  expect(titles('non_electrified')).toEqual(['Vérifications préalables', 'Relevé à voie libre', 'Discontinuité', 'Validation']);
  const [, , d3, d4] = disconnections('cit', 'ok');
  expect(gap_text(d3.point, d4.point)).toBe('Écart entre les deux files : U1 3,8 %, U2 6,3 % — inférieur à 15 % ✓');
  expect(test_passes('cit', 'ok')).toBe(true);
  expect(test_passes('cit', 'ko')).toBe(false);
  expect(test_passes('tv', 'ko')).toBe(false);
  expect(verdict_texts('cit', '1500v', 'ko')).toContain('Appliquer la procédure de recherche D de l’annexe Q.');
  expect(verdict_texts('non_electrified', '25kv', 'ko')[1]).toMatch(/^Voie non électrifiée : il n’existe pas de procédure/);
  const cut = broken_rail_steps('cit', '25kv', 'ko')[5];
  expect(cut.texts).toEqual([
    'Débrancher la connexion 3 — CIT émission — connexion file 1 (+). La connexion précédente est reconnectée.',
    'Relever l’état du relais, puis (U1, U2) en situation de rail cassé, et placer le point sur le diagramme.',
    'Relais haut : appliquer puis retirer un shunt nul. Le relais redevient haut : la détection du rail cassé est non acquise.',
  ]);
  const bridging = broken_rail_steps('tv', '1500v', 'ok')[1].texts;
  expect(bridging.some((t) => t.startsWith('Ne pas ponter l’ID CLS'))).toBe(true);
  expect(bridging).toContain('DPPo : Dispositif de protection polarisé.');
  expect(broken_rail_steps('cit', '25kv', 'ok')[1].texts).not.toContain('DPPo : Dispositif de protection polarisé.');
});

test('the burnt-joint tests start from the initial state; figures stand for guides by their file name', () => {
  expect(JOINT_TESTS.map((t) => [t.tab, t.steps.length])).toEqual([['Voie libre', 7], ['Voie occupée', 5], ['Simultané', 7]]);
  for (const t of JOINT_TESTS) expect(t.steps[0]).toMatchObject({ title: 'État initial', x: 'haut', y: 'haut', xLabel: 'zX haut' });
  expect(JOINT_TESTS[2].steps[3]).toMatchObject({ yVerdict: 'admis', yLabel: 'Maintien haut ou libération' });
  expect(guide_of_figure('figures/interactif-joint-brule-ite.png')).toBe('joint');
  expect(guide_of_figure('a\\b\\interactif-rail-casse-ite.png')).toBe('rail');
  expect(guide_of_figure('interactif-rail-casse-ite.png.old')).toBeNull();
});

test('a spreadsheet paste completes existing equipment and adds new ones, with or without its header', () => {
  const header = ['Zone', 'Fréquence', 'Voie', 'PK', 'UEM min', 'UEM max', 'Icc'].join('\t');
  const pasted = parse_paste(`${header}\nCV12\t1700\tV1\t12+300\t4,5\t6\t0,6\nCV14\t2300\t\t\t\t\t\n`, 'cdv');
  expect(pasted).toEqual([
    { marker: 'CV12', frequency: '1700', track: 'V1', pk: '12+300', ranges: { UEM: { min: 4.5, max: 6 }, Icc: { min: 0.6, max: null } } },
    { marker: 'CV14', frequency: '2300', track: '', pk: '', ranges: {} },
  ]);
  const plain = parse_paste('BSP1\t110\t125\n', 'bsp');
  expect(plain).toEqual([{ marker: 'BSP1', ranges: { 'UA=': { min: 110, max: 125 } } }]);
  const existing = [{ marker: 'CV12', frequency: '1700', track: 'V2', pk: '12+300', ranges: { Uve: { min: 1, max: 2 } } }];
  expect(merge_rows(existing, pasted)).toEqual([
    { marker: 'CV12', frequency: '1700', track: 'V1', pk: '12+300', ranges: { Uve: { min: 1, max: 2 }, UEM: { min: 4.5, max: 6 }, Icc: { min: 0.6, max: null } } },
    pasted[1],
  ]);
});

test('ranges: numbers typed the French way; a text that is not a number is never out of range', () => {
  expect(read_number(' 1 234,5 ')).toBe(1234.5);
  expect(read_number('abc')).toBeNull();
  const cases: [string, boolean][] = [['4,4', true], ['4,5', false], ['6', false], ['6,01', true], ['n/a', false], ['', false]];
  for (const [v, out] of cases) expect(out_of_range(v, { min: 4.5, max: 6 }), v).toBe(out);
  expect(out_of_range('0,5', { min: 0.6, max: null })).toBe(true);
  expect(add_agent(add_agent(['DUPONT'], ' dupont '), 'Léa Petit')).toEqual(['DUPONT', 'LÉA PETIT']);
});

test('the agents field: names split on lines, "," and ";", upper case without duplicates; what is left typed is the sheet’s', () => {
  const cases: [string[], string, string[]][] = [
    [[], 'DUPONT, MARTIN', ['DUPONT', 'MARTIN']],
    [['DUPONT'], ' dupont ;Léa Petit\nmartin,,', ['DUPONT', 'LÉA PETIT', 'MARTIN']],
    [['DUPONT'], ' , ; \n', ['DUPONT']],
    [[], 'martin;MARTIN', ['MARTIN']],
  ];
  for (const [agents, typed, out] of cases) expect(add_agent(agents, typed), typed).toEqual(out);
  // Nothing new keeps the same list, so that an unchanged sheet stays unchanged.
  const agents = ['DUPONT'];
  expect(add_agent(agents, 'Dupont')).toBe(agents);
  const sheet = new_sheet('cdv-voie', empty_reference(), [], { poste: 'PRCI Creil', centre: '', track: 'V1' }, '2026-03-04');
  // A sheet saved with "DUPONT, MARTIN" still in the field carries both names; an empty field changes nothing.
  expect(with_typed_agents(sheet, 'DUPONT, MARTIN').agents).toEqual(['DUPONT', 'MARTIN']);
  expect(with_typed_agents({ ...sheet, agents: ['LÉA PETIT'] }, 'dupont').agents).toEqual(['LÉA PETIT', 'DUPONT']);
  expect(with_typed_agents(sheet, '  ')).toBe(sheet);
});

test('a value without range says so once in its field’s name', () => {
  expect([range_note(undefined), range_note({ min: null, max: null }), range_note({ min: 2, max: 5 }), range_note({ min: 0.6, max: null })]).toEqual([
    '(sans plage)', '(sans plage)', '(plage 2 – 5)', '(plage ≥ 0,6)',
  ]);
});

test('a sheet copies its ranges at creation, notices their later change, and its Bilan counts the values', () => {
  const reference = empty_reference();
  reference.cdv = Array.from({ length: 60 }, (_, i) => ({ marker: `CV${i + 1}`, ranges: { Uve: { min: 2, max: 5 }, Icc: { min: 0.6, max: null } } }));
  const sheet = new_sheet('cdv-voie', reference, reference.cdv.map((r) => r.marker), { poste: 'PRCI Creil', centre: '', track: 'V1' }, '2026-03-04');
  // The core keeps a dated sheet apart from the project's reference by these two members.
  expect([sheet.docType, sheet.date]).toEqual(['fiche', '2026-03-04']);
  expect(sheet.rows).toHaveLength(60);
  sheet.rows[0].values = { 'Uve|Sens 1': '5,2', 'Uve|Sens 2': '4', 'Icc|Sens 1': 'abc' };
  sheet.rows[59].values = { 'Icc|Sens 2': '0,5', 'Uve|Sens 1': '5.4' };
  sheet.imprimeeLe = '2026-03-05';
  const b = bilan(sheet, (d) => d.split('-').reverse().join('/'));
  expect(b.text).toBe('5 / 360 valeurs saisies · 3 hors plage · imprimée le 05/03/2026');
  // A value typed with a point is told the French way, as its range is.
  expect(b.out.map(out_line)).toEqual([
    'CV1 · Uve · Sens 1 · 5,2 (plage 2 – 5)', 'CV60 · Uve · Sens 1 · 5,4 (plage 2 – 5)', 'CV60 · Icc · Sens 2 · 0,5 (plage ≥ 0,6)',
  ]);
  reference.cdv[3].ranges.Uve = { min: 3, max: 5 };
  expect(changed_ranges(sheet, reference)).toEqual(['CV4']);
  expect(changed_ranges(take_ranges(sheet, reference), reference)).toEqual([]);
});

test('a failure on the references screen: the keyring’s refusal says what it means, any other comes as it is', () => {
  expect(step_failure({ code: 'Validation', message: VAULT_UNAVAILABLE })).toBe(`Opération non terminée : Coffre natif indisponible. ${VAULT_HINT}`);
  expect(step_failure({ code: 'Validation', message: 'Enregistrement dans le coffre natif impossible.' }))
    .toBe('Opération non terminée : Enregistrement dans le coffre natif impossible.');
  expect(step_failure(new BridgeError('Failed to fetch'))).toBe(`Opération non terminée : ${UNREACHABLE_MESSAGE}`);
});

test('the official library’s status: clashing notices once each, the sent batch after a reload, the running step', () => {
  const conflicts: [unknown, string | null][] = [
    [[], null],
    [undefined, null],
    [['IN 2080'], 'Provenances distinctes à examiner : IN 2080. Cette notice locale porte le numéro d’une notice officielle.'],
    // A local notice beside two official notices of its number is listed twice by the status.
    [['IN 2080', 'IN 2080', 'MT 02438'], 'Provenances distinctes à examiner : IN 2080, MT 02438. Ces notices locales portent le numéro d’une notice officielle.'],
  ];
  for (const [identityConflicts, text] of conflicts) expect(identity_conflicts_text({ identityConflicts }), String(identityConflicts)).toBe(text);
  expect(identity_conflicts_text(null)).toBeNull();

  const batches: [string | null, unknown, string | null][] = [
    [null, { submittedOperation: 'op-7', pendingOperation: 'op-7' }, 'op-7'],
    [null, { submittedOperation: null, pendingOperation: 'op-8' }, null],
    [null, {}, null],
    ['op-9', { submittedOperation: 'op-7' }, 'op-9'],
    ['op-9', null, 'op-9'],
    [null, { submittedOperation: '' }, null],
    [null, { submittedOperation: 5 }, null],
  ];
  for (const [sent, status, batch] of batches) expect(sent_batch(sent, status as never), JSON.stringify([sent, status])).toBe(batch);

  expect(progress_line({ label: 'Téléchargement des PDF', done: 2, total: 5 })).toBe('Téléchargement des PDF · 2 / 5');
  expect(progress_line({ done: 0, total: 0 })).toBe('0 / 0');
  expect(progress_line(null)).toBe('0 / 0');
  expect(progress_line({ label: ' ', done: Number.NaN, total: Number.POSITIVE_INFINITY })).toBe('0 / 0');
});

test('the comparison of local changes: four counts, an NS1 catalogue changed alone is still something to publish', () => {
  const counts = ['Documents ajoutés : 1', 'Nouvelles éditions : 2', 'Notices modifiées : 1', 'Documents retirés : 0'];
  const cases: [Record<string, unknown> | null, string[]][] = [
    [null, []],
    [{ added: [], editions: [], metadata: [], withdrawals: [], ns1Changed: false, ns1Rows: 40 }, []],
    [{ added: ['IN 2080'], editions: ['IN 2080 · 1', 'MT 1 · 3'], metadata: ['IN 2080'], withdrawals: [], ns1Changed: false }, counts],
    [{ added: [], editions: [], metadata: [], withdrawals: [], ns1Changed: true, ns1Rows: 40 },
      ['Documents ajoutés : 0', 'Nouvelles éditions : 0', 'Notices modifiées : 0', 'Documents retirés : 0', 'Catalogue NS1 modifié : 40 lignes']],
    [{ added: [], editions: [], metadata: [], withdrawals: [{ documentId: 'd' }], ns1Changed: true, ns1Rows: 1 },
      ['Documents ajoutés : 0', 'Nouvelles éditions : 0', 'Notices modifiées : 0', 'Documents retirés : 1', 'Catalogue NS1 modifié : 1 ligne']],
  ];
  for (const [review, lines] of cases) expect(review_lines(review), JSON.stringify(review)).toEqual(lines);
  const ns1 = (ns1Rows: unknown) => review_lines({ added: [], ns1Changed: true, ns1Rows }).at(-1);
  expect([ns1(2), ns1(undefined), ns1('40')]).toEqual(['Catalogue NS1 modifié : 2 lignes', 'Catalogue NS1 modifié : 0 ligne', 'Catalogue NS1 modifié : 0 ligne']);
});

test('the edition dialog’s dates: typed JJ/MM/AAAA, stored so that the version label reads them; a source’s own kept', () => {
  // [typed, stored before, stored after]
  const cases: [string, string, string | null][] = [
    ['07/05/2019', '', '2019-05-07'],
    [' 7/5/2019 ', '', '2019-05-07'],
    ['2019-05-07', '', '2019-05-07'],
    ['', '2019-05-07', ''],
    ['07/05/2019', '2019-05-07', '2019-05-07'],
    // Shown back as the dialog showed it: a source's own wording is left as it came.
    ['mai 2019', 'mai 2019', 'mai 2019'],
    ['31/02/2019', '', null],
    ['mai 2019', '', null],
  ];
  for (const [typed, before, after] of cases) expect(stored_edition_date(typed, before), `${typed} over ${before}`).toBe(after);
  expect(shown_edition_date('2019-05-07')).toBe('07/05/2019');
  expect(shown_edition_date('mai 2019')).toBe('mai 2019');
  // The date as stored gives the label its date, and the edition panel shows it the French way.
  const metadata = { versionDate: stored_edition_date('07/05/2019', ''), editionDate: stored_edition_date('01/06/2019', '') };
  const doc = { id: 'd1', number: 'MT00494', title: 'Consigne', origin: 'local', editions: [{ id: 'e3', label: '3', metadata_json: metadata }] };
  expect(version_labels([doc as never]).get('MT00494')?.label).toBe('V3 du 07/05/2019');
  expect(metadata_rows(metadata)).toEqual(
    expect.arrayContaining([['Date de version (valeur source)', '07/05/2019'], ['Date d’édition (valeur source)', '01/06/2019']]),
  );
});
