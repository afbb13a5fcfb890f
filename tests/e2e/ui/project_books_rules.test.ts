// Rules of the repertoire and of the project screens that need no browser: attached fiches and the moves
// that must keep them, the classification by centre, the search table's plan, group cells and the lifts that
// turn them, fiches bis of 28, the survey's checks, "Tout passer en conforme", pasted rows and the deletion's
// confirmation.
import { test, expect } from '@playwright/test';
import { fiche_progress, new_book, type CahierVt, type Fiche, type Stamp } from '../../../web/src/cahier_vt/model';
import { by_centre, delete_fiche, move, move_to, origins } from '../../../web/src/cahier_vt/repertoire';
import { ensure_generic, new_bis, new_group, new_survey, new_unit, survey_family, unit_with_links } from '../../../web/src/cahier_vt/creation';
import { add_rows, citing_all, fill_operation, fill_row, fill_row_text, lift, pointed_cells, reopen, reserve_label, set_cell } from '../../../web/src/cahier_vt/groups';
import { NEW_POINT, add_point, point_in_use, relabel_point, remove_point } from '../../../web/src/cahier_vt/generic_points';
import { apply_import, best_sheet, plan_import, table_sheets, NO_SHEET, type GridSheet } from '../../../web/src/cahier_vt/search_table';
import { from_label, is_marker, line_warnings, material_type, material_types, new_line, resolved, survey_families } from '../../../web/src/cahier_vt/survey';
import { conform_result, conform_summary } from '../../../web/src/cahier_vt/conform';
import { paste_date, pasted_rows } from '../../../web/src/cahier_vt/paste';
import { layout_from_choice, pieces } from '../../../web/src/cahier_vt/layout';
import { cited_in, cited_text, deletable, lift_function, filtered, same_person } from '../../../web/src/cahier_vt/reserve_rules';
import { confirms, summary_text } from '../../../web/src/screens/deletion';
import { holder_ids } from '../../../web/src/api/projects';
import { missions_to_handle } from '../../../web/src/screens/dashboard_data';
import { new_photos_text, with_new_reserve_photos } from '../../../web/src/fa/rules';

const stamp = (me = 'me'): Stamp => ({ me, fullName: 'Hélène Fabre', name: 'FABRE', function: 'Technicien VT', visa: 'HFA', date: '2026-03-02', at: '2026-03-02T10:00:00Z' });

function book(kind: 'vt' | 'controles' = 'vt', template: 'ig' | 'marche' = 'ig'): CahierVt {
  const b = new_book({
    kind, me: 'me', myName: 'Hélène Fabre', title: 'Poste 77', number: '77', indice: '0', establishment: 'Infrapôle', establishmentId: null,
    logoHash: null, chantier: 'Vémars', uo: '', location: '', line: '', perimeter: '', externalControl: false, preparationName: 'Fabre',
  });
  return { ...b, template };
}

/** A unit fiche whose only operation cites other fiches. */
function citing(identification: string, labels: string[], template = 57): Fiche {
  const f = new_unit('vt', template, identification, 'me');
  return { ...f, sections: [{ title: 'Documents', operations: labels.map((label, i) => ({ id: `op${template}${i}`, label, value: false, applicable: true, tolerance: '', added: false })) }] };
}

const ids = (b: CahierVt) => b.fiches.map((f) => f.identification + ':' + f.template);

test('a fiche is attached to the nearest origin of the same identification that asks for it, or opens a block', () => {
  const b = book();
  const origin = citing('Torche T12', ['Câbles (voir fiche 8)']);
  b.fiches = [
    origin,
    new_unit('vt', 8, ' torche t12 ', 'me'), // asked for, same identification whatever its case and spaces
    new_survey('vt', 'Transformateurs', 'Torche T12', 'me'), // a survey always follows its origin
    new_unit('vt', 9, 'Torche T12', 'me'), // same identification, not asked for: a block of its own
    new_unit('vt', 8, 'Torche T13', 'me'), // asked for, other identification: a block of its own
    new_unit('vt', 8, '', 'me'), // an empty identification is never attached
  ];
  b.fiches[5].identification = '';
  expect(origins(b)).toEqual([-1, 0, 0, -1, -1, -1]);
  // A fiche attached to the block brings what its own lines ask for.
  const chain = book();
  chain.fiches = [citing('Cdv 1', ['voir fiche 12']), citing('Cdv 1', ['voir fiche 13'], 12), new_unit('vt', 13, 'Cdv 1', 'me')];
  expect(origins(chain)).toEqual([-1, 0, 0]);
});

test('moves keep every fiche with its origin: blocks move whole, attached fiches only within their block', () => {
  const b = book();
  b.fiches = [new_unit('vt', 1, 'Aiguille 1', 'me'), citing('Torche T12', ['voir fiche 8', 'voir fiche 9']), new_unit('vt', 8, 'Torche T12', 'me'), new_unit('vt', 9, 'Torche T12', 'me')];
  const up = move(b, b.fiches[1].id, -1)!;
  expect(ids(up)).toEqual(['Torche T12:57', 'Torche T12:8', 'Torche T12:9', 'Aiguille 1:1']);
  const inside = move(b, b.fiches[3].id, -1)!;
  expect(ids(inside)).toEqual(['Aiguille 1:1', 'Torche T12:57', 'Torche T12:9', 'Torche T12:8']);
  // Out of its block, above its origin, or past the end: refused.
  expect(move(b, b.fiches[2].id, -1)).toBeNull();
  expect(move(b, b.fiches[3].id, 1)).toBeNull();
  expect(move(b, b.fiches[0].id, -1)).toBeNull();
  // Dragging: a block before the first fiche is accepted, an attached fiche dropped elsewhere is not.
  expect(ids(move_to(b, b.fiches[1].id, 0)!)).toEqual(['Torche T12:57', 'Torche T12:8', 'Torche T12:9', 'Aiguille 1:1']);
  expect(move_to(b, b.fiches[2].id, 0)).toBeNull();
  // A block moved where it would join another origin's block is refused too.
  const join = book();
  join.fiches = [citing('X', ['voir fiche 8']), new_unit('vt', 57, 'Y', 'me'), new_unit('vt', 8, 'X', 'me')];
  expect(origins(join)).toEqual([-1, -1, -1]);
  expect(move(join, join.fiches[1].id, 1)).toBeNull();
});

test('the classification by centre orders blocks by the first appearance of their centre, without centre last', () => {
  const b = book('vt', 'marche');
  const f = (id: string, centre: string) => new_unit('vt', 1, id, 'me', centre);
  b.fiches = [f('a', ''), f('b', 'Centre 44'), f('c', 'PRS'), f('d', ' centre 44 '), f('e', ''), f('g', 'prs')];
  expect(by_centre(b)!.fiches.map((x) => x.identification)).toEqual(['b', 'd', 'c', 'g', 'a', 'e']);
  // Refused when it would give a fiche an origin: here the fiche 8 of X would come right under X's fiche.
  const bad = book('vt', 'marche');
  bad.fiches = [{ ...citing('X', ['voir fiche 8']), centre: 'PRS' }, new_unit('vt', 1, 'Y', 'me', 'C44'), new_unit('vt', 8, 'X', 'me', 'PRS')];
  expect(origins(bad)).toEqual([-1, -1, -1]);
  expect(by_centre(bad)).toBeNull();
  // Deleting an origin keeps the attached fiches left unticked.
  const del = book();
  del.fiches = [citing('X', ['voir fiche 8', 'voir fiche 9']), new_unit('vt', 8, 'X', 'me'), new_unit('vt', 9, 'X', 'me')];
  expect(ids(delete_fiche(del, del.fiches[0].id, [del.fiches[1].id]))).toEqual(['X:9']);
});

test('a unit fiche brings the fiches its lines ask for once; fiches bis take 28 equipments each', () => {
  const b = book();
  b.fiches = [new_unit('vt', 8, 'Torche T12', 'me')];
  const made = unit_with_links(b, 'vt', 57, 'Torche T12', [8, 9], 'me');
  expect(made.map((f) => f.template)).toEqual([57, 9]);
  expect(made.every((f) => f.identification === 'Torche T12')).toBe(true);
  // An empty identification takes the template's title, and the linked fiches that title too.
  expect(unit_with_links(b, 'vt', 57, ' ', [9], 'me').map((f) => f.identification)).toEqual(['Torches', 'Torches']);
  const { book: withGeneric, generic } = ensure_generic(b, 'vt', 14, 'me');
  expect(generic.identification).toBe('FG (V14)');
  expect(ensure_generic(withGeneric, 'vt', 14, 'me').book.generics).toHaveLength(1);
  const labels = (n: number) => Array.from({ length: n }, (_, i) => `C${i + 1}`);
  expect(new_bis(generic, 'Châssis', labels(28), 'me').map((f) => [f.identification, f.installations!.length])).toEqual([['Châssis', 28]]);
  expect(new_bis(generic, 'Châssis', labels(57), 'me').map((f) => [f.identification, f.installations!.length])).toEqual([
    ['Châssis (1/3)', 28], ['Châssis (2/3)', 28], ['Châssis (3/3)', 1],
  ]);
  const survey = new_survey('vt', 'Blocs et cartes électroniques', '', 'me');
  expect([survey.templateTitle, survey.identification, survey_family(survey)]).toEqual([
    'Relevé du matériel de signalisation · Blocs et cartes électroniques', 'Blocs et cartes électroniques', 'Blocs et cartes électroniques',
  ]);
  expect(survey_family(new_survey('vt', 'Relais NS1', 'R', 'me'))).toBe('Relais NS1');
  expect(survey_families('Relevé du matériel (relais, tr. et redresseurs, cartes, armoires)')).toEqual([
    'Relais NS1', 'Transformateurs', 'Redresseurs', 'Blocs et cartes électroniques', 'Armoires, coffrets et racks',
  ]);
});

function sheet(name: string, type: string, rows: [string, string, string, string?][], a6 = 'Équipement'): GridSheet {
  const grid: string[][] = [['Poste', 'PRS 44'], ['Type', type], ['Zone', 'Nord'], ['Indice', ''], [], [a6, 'Centre', 'Type de fiche', 'Observations']];
  return { name, rows: [...grid, ...rows.map(([a, b, c, d]) => [a, b, c, d ?? ''])] };
}

test('the search table: 30 VT14 of one centre make a reference fiche and two fiches bis, with their companions', () => {
  const rows: [string, string, string, string?][] = Array.from({ length: 30 }, (_, i) => [i === 3 ? '' : `C${i + 1}`, 'Centre 44', 'VT14', i === 0 ? 'carte HS' : '']);
  rows.push(['Cdv 12', 'PRS', 'K12'], ['Sans type', 'PRS', ''], ['Inconnu', 'PRS', 'VTX'], ['Absent', 'PRS', 'VT43'], ['', '', ''], ['Torche', 'PRS', 'vt 57 '], ['Relais', '', 'VT39']);
  const [s] = table_sheets([sheet('VT', 'VT', rows, 'EQUIPEMENT')]);
  expect(s.header).toBe('Poste PRS 44 · VT · zone Nord · indice —');
  expect(s.rows).toHaveLength(36);
  const plan = plan_import(s, 'vt');
  expect(plan.refused).toEqual([
    'Ligne 37 (Cdv 12) : fiche K12 : autre type de cahier',
    'Ligne 38 (Sans type) : type de fiche manquant',
    'Ligne 39 (Inconnu) : type de fiche non reconnu (« VTX »)',
    'Ligne 40 (Absent) : fiche VT43 absente du catalogue',
  ]);
  expect(plan.fiches.map((f) => `${f.code} ${f.identification} ${f.lines.length}`)).toEqual([
    'VT14 Châssis - Centre 44 0', 'VT14bis Châssis - Centre 44 (1/2) 28', 'VT14bis Châssis - Centre 44 (2/2) 2',
    'VT15 Conformité de câblage - Centre 44 0', 'VT15bis Conformité de câblage - Centre 44 (1/2) 28', 'VT15bis Conformité de câblage - Centre 44 (2/2) 2',
    'VT57 Torche 0', 'VT39 Relais 0',
  ]);
  const first = plan.fiches[1];
  expect(first.lines[3]).toBe('Ligne 10');
  expect(first.observations).toBe('C1 : carte HS');
  expect(plan.counts).toEqual({ units: 1, bis: 4, references: 2, surveys: 1, equipments: 60 });
  // A VT row in a control book is refused the same way.
  expect(plan_import(table_sheets([sheet('K', 'Contrôles', [['Cdv', 'PRS', 'VT12']])])[0], 'controles').refused).toEqual(['Ligne 7 (Cdv) : fiche VT12 : autre type de cahier']);
  const done = apply_import(book('vt', 'marche'), plan, 'me', true);
  expect(done.book.generics.map((g) => g.identification)).toEqual(['FG (V14)', 'FG (V15)']);
  expect(done.book.fiches).toHaveLength(8);
  expect(done.first).toBe(done.book.fiches[0].id);
});

test('the sheet shown first is the one of the book kind, then the longest', () => {
  const sheets = table_sheets([
    sheet('Notes', 'divers', [['a', '', 'VT1'], ['b', '', 'VT1'], ['c', '', 'VT1']]),
    sheet('Ctrl', 'Contrôles', [['a', '', 'K1']]),
    sheet('VT', 'vt poste', [['a', '', 'VT1']]),
    { name: 'Vide', rows: [] },
  ]);
  expect(sheets.map((x) => x.name)).toEqual(['Notes', 'Ctrl', 'VT']);
  expect(best_sheet(sheets, 'vt')).toBe(2);
  expect(best_sheet(sheets, 'controles')).toBe(1);
  expect(table_sheets([{ name: 'x', rows: [[], [], [], [], [], ['Matériel', '', 'Type']] }])).toEqual([]);
  expect(NO_SHEET).toContain('ligne 6');
});

test('group cells: a code stamps its row, fills keep the cells already pointed and the rows of others', () => {
  let b = book();
  const made = ensure_generic(b, 'vt', 57, 'me');
  b = made.book;
  made.generic.sections![0].operations[0].applicable = false; // struck in piece 3: pointed NA
  const ops = made.generic.sections!.flatMap((s) => s.operations);
  const group = new_group(made.generic, 'Torches', ['T1', 'T2', 'T3'], 'me');
  b = { ...b, fiches: [group] };
  const [t1, t2, t3] = group.installations as { id: string }[];
  b = set_cell(b, group.id, t1.id, ops[1].id, 'NC', stamp())!;
  const row1 = (b.fiches[0].installations as any[])[0];
  expect(row1).toMatchObject({ name: 'FABRE', visa: 'HFA', signedBy: 'me', cells: { [ops[1].id]: 'NC' } });
  b = fill_row(b, group.id, t1.id, stamp())!;
  const cells = (b.fiches[0].installations as any[])[0].cells;
  expect(cells[ops[0].id]).toBe('NA');
  expect(cells[ops[1].id]).toBe('NC');
  expect(Object.values(cells).filter((v) => v === 'C')).toHaveLength(ops.length - 2);
  // Another account's row is read-only; a fill of one operation passes it by.
  const other = set_cell(b, group.id, t2.id, ops[2].id, 'C', stamp('other'))!;
  expect(set_cell(other, group.id, t2.id, ops[3].id, 'C', stamp())).toBeNull();
  const filled = fill_operation(other, group.id, ops[4].id, 'NA', stamp(), () => true)!;
  expect((filled.fiches[0].installations as any[]).map((r) => r.cells[ops[4].id] ?? '')).toEqual(['C', '', 'NA']);
  expect(t3).toBeTruthy();
  // A fiche bis takes 28 equipments at most.
  const bis = { ...b, fiches: [new_bis(made.generic, 'B', Array.from({ length: 26 }, (_, i) => `E${i}`), 'me')[0]] };
  const added = add_rows(bis, bis.fiches[0].id, 'E26\nE27, E28; E29', true);
  expect([added.added, added.refused, (added.book!.fiches[0].installations as unknown[]).length]).toEqual([2, 2, 28]);
  expect(add_rows(added.book!, added.book!.fiches[0].id, 'E30', true)).toMatchObject({ book: null, added: 0, refused: 1 });
});

test('a group cell of spaces is no pointing: it counts nowhere, the fills take it, and it does not keep an added point', () => {
  const made = ensure_generic(book(), 'vt', 57, 'me');
  const gid = made.generic.id;
  const ops = made.generic.sections!.flatMap((s) => s.operations);
  const group = new_group(made.generic, 'Torches', ['T1', 'T2'], 'me');
  const [t1, t2] = group.installations as { id: string }[];
  let b: CahierVt = { ...made.book, fiches: [group] };
  b = set_cell(b, group.id, t1.id, ops[0].id, '   ', stamp())!;
  b = set_cell(b, group.id, t1.id, ops[1].id, ' C ', stamp())!;
  const row = () => (b.fiches[0].installations as any[])[0];
  expect(pointed_cells(row())).toBe(1);
  expect(fiche_progress(b, b.fiches[0])).toEqual({ done: 1, total: 2 * ops.length });
  expect(fiche_progress(b, b.fiches[0], t1.id)).toEqual({ done: 1, total: ops.length });
  const byOperation = fill_operation(b, group.id, ops[0].id, 'NC', stamp(), () => true)!;
  expect((byOperation.fiches[0].installations as any[]).map((r) => r.cells[ops[0].id])).toEqual(['NC', 'NC']);
  const byRow = fill_row(b, group.id, t1.id, stamp())!;
  expect((byRow.fiches[0].installations as any[])[0].cells[ops[0].id]).toBe('C');
  expect((byRow.fiches[0].installations as any[])[0].cells[ops[1].id]).toBe(' C ');
  expect(t2).toBeTruthy();
  // An added point whose only cells are blank is pointed nowhere: it may still be removed.
  const added = add_point(b, gid, 0);
  let withPoint: CahierVt = added.book;
  withPoint = set_cell(withPoint, group.id, t1.id, added.id, '  ', stamp())!;
  expect(point_in_use(withPoint, gid, added.id)).toBe(false);
  expect(remove_point(withPoint, gid, added.id)).not.toBeNull();
  withPoint = set_cell(withPoint, group.id, t1.id, added.id, 'NA', stamp())!;
  expect(point_in_use(withPoint, gid, added.id)).toBe(true);
});

test('a lift turns every record and cell citing the reserve to C, and a reopening turns back those still C', () => {
  let b = book();
  const made = ensure_generic(b, 'vt', 57, 'me');
  const ops = made.generic.sections!.flatMap((s) => s.operations);
  const group = new_group(made.generic, 'Torches', ['T1', 'T2'], 'me');
  const unit = citing('T12', ['a', 'b']);
  b = { ...made.book, fiches: [group, unit], reserves: [{ id: 'r3', number: 3, identification: 'x', observations: '', lift: null }, { id: 'r4', number: 4, identification: 'y', observations: '', lift: null }] };
  const [t1, t2] = group.installations as { id: string }[];
  b = set_cell(b, group.id, t1.id, ops[0].id, 'R3', stamp())!;
  b = set_cell(b, group.id, t2.id, ops[0].id, 'r3', stamp())!;
  b = set_cell(b, group.id, t2.id, ops[1].id, 'R4', stamp())!;
  b = { ...b, fiches: b.fiches.map((f) => (f.id === unit.id ? { ...f, records: { op570: { value: 'R3', name: 'X', date: '', visa: '' } } } : f)) };
  expect(citing_all(b, 3)).toHaveLength(3);
  expect(set_cell(b, group.id, t1.id, ops[0].id, 'C', stamp())).toBeNull(); // follows its reserve
  const lifted = lift(b, 'r3', stamp('lifter'), 'OK');
  const rows = lifted.fiches[0].installations as any[];
  expect(rows.map((r) => r.cells[ops[0].id])).toEqual(['C', 'C']);
  expect(rows[1].cells[ops[1].id]).toBe('R4');
  expect(rows.map((r) => r.lifted[ops[0].id])).toEqual([3, 3]);
  // The C a lift set follows its reserve too: it is not pointed over, while the row's other cells are.
  expect(set_cell(lifted, group.id, t1.id, ops[0].id, 'NC', stamp())).toBeNull();
  expect(set_cell(lifted, group.id, t1.id, ops[0].id, '', stamp())).toBeNull();
  expect(set_cell(lifted, group.id, t1.id, ops[2].id, 'NC', stamp())).not.toBeNull();
  expect(lifted.fiches[1].records!.op570).toMatchObject({ value: 'C', liftedReserve: 3, signedBy: 'lifter' });
  expect(lifted.reserves[0].lift).toMatchObject({ observations: 'OK', signedBy: 'lifter' });
  // A cell changed since the lift (here: cleared by a received book) stays as it is when the reserve reopens.
  const changed = { ...lifted, fiches: lifted.fiches.map((f, i) => (i === 0 ? { ...f, installations: rows.map((r, j) => (j === 1 ? { ...r, cells: { ...r.cells, [ops[0].id]: 'NC' } } : r)) } : f)) };
  const reopened = reopen(changed, 'r3');
  expect((reopened.fiches[0].installations as any[]).map((r) => r.cells[ops[0].id])).toEqual(['R3', 'NC']);
  expect(reopened.fiches[1].records!.op570).toMatchObject({ value: 'R3', liftedReserve: null, signedBy: 'lifter' });
  expect(reopened.reserves[0].lift).toBeNull();
  expect([reserve_label(3), reserve_label(9000), reserve_label(9001), reserve_label(9003)]).toEqual(['R3', 'R9000', 'R ?', 'R ?3']);
});

test('a generic fiche takes "Nouveau point", relabelled or removed while no group has pointed it; the model’s points stay', () => {
  const made = ensure_generic(book(), 'vt', 57, 'me');
  const gid = made.generic.id;
  const model = made.generic.sections![0].operations[0];
  const added = add_point(made.book, gid, 0);
  const point = added.book.generics[0].sections![0].operations.at(-1)!;
  expect(point).toEqual({ id: added.id, label: NEW_POINT, value: false, applicable: true, tolerance: '', added: true });
  expect(NEW_POINT).toBe('Nouveau point');
  // Only an added point takes a new label or goes.
  const relabelled = relabel_point(added.book, gid, added.id, 'Serrage des bornes')!;
  expect(relabelled.generics[0].sections![0].operations.at(-1)!.label).toBe('Serrage des bornes');
  expect(relabel_point(added.book, gid, model.id, 'Autre')).toBeNull();
  expect(remove_point(added.book, gid, model.id)).toBeNull();
  const removed = remove_point(relabelled, gid, added.id)!;
  expect(removed.generics[0].sections).toEqual(made.book.generics[0].sections);
  // Pointed in a group fiche that uses the generic fiche, the point stays (its cells would lose their operation).
  const group = new_group(relabelled.generics[0], 'Torches', ['T1'], 'me');
  let b: CahierVt = { ...relabelled, fiches: [group] };
  expect(point_in_use(b, gid, added.id)).toBe(false);
  b = set_cell(b, group.id, (group.installations as { id: string }[])[0].id, added.id, 'C', stamp())!;
  expect(point_in_use(b, gid, added.id)).toBe(true);
  expect(remove_point(b, gid, added.id)).toBeNull();
});

test('the survey: a marker resolved from the catalogue, and the checks of each line', () => {
  const line = { ...new_line(), symbol: '12345678', seriesLetter: 'ab', seriesNumber: '12345' };
  expect(resolved(line, ' 290 ', { designation: 'Relais NS1 ABC', symbol: '87654321' })).toMatchObject({ ns1Marker: '290', designation: 'Relais NS1 ABC', symbol: '87654321' });
  expect(resolved({ ...line, scan: 'lu' }, '290', { designation: 'R', symbol: '87654321' }).symbol).toBe('12345678');
  expect(resolved(line, '290', { designation: 'R', symbol: null }).symbol).toBe('Symbole ?');
  expect(resolved(line, '999', null).designation).toBe('Inconnu');
  const twin = { ...line, id: 'twin', seriesLetter: 'AB' };
  const short = { ...new_line(), seriesNumber: '1234' };
  const marked = { ...line, id: 'marked', ns1Marker: '290', symbol: '1234.5679', seriesNumber: '54321' };
  const w = line_warnings([line, twin, short, marked], (m) => (m === '290' ? '12345678' : null));
  expect(w.get(line.id)).toEqual(['Série AB12345 déjà relevée sur une autre ligne']);
  expect(w.get(short.id)).toEqual(['Série : 5 chiffres attendus']);
  expect(w.get(marked.id)).toEqual(['Symbole 1234.5679 ≠ symbole du repère 290 (12345678)']);
});

test('the survey\'s material types: the first word of a marked line\'s designation, counted in order of appearance', () => {
  const marked = (designation: string) => ({ ...new_line(), ns1Marker: '290', designation });
  // Without a marker (or a blank one) the line is typed freely, whatever its designation says.
  expect([
    material_type(marked('  Relais NS1 ABC ')), material_type(marked('')), material_type({ ...new_line(), designation: 'Relais NS1' }),
    material_type({ ...marked('Relais'), ns1Marker: '  ' }),
  ]).toEqual(['Relais', 'Saisie libre', 'Saisie libre', 'Saisie libre']);
  expect(material_types([marked('Relais A'), { ...new_line(), designation: 'x' }, marked('Relais B'), marked('Bloc C'), marked('Relais D')]))
    .toEqual([['Relais', 3], ['Saisie libre', 1], ['Bloc', 1]]);
  expect(material_types([])).toEqual([]);
});

test('a scanned label fills what the line lacks, keeps what a blank reading gives, and keeps 280 characters of what it read', () => {
  const line = { ...new_line(), designation: 'Relais', symbol: '12345678', maker: 'M', seriesLetter: 'A' };
  const read = from_label(line, { marker: '290', designation: 'Autre', symbol: '  ', maker: ' N ', seriesNumber: '54321', texts: ['a'.repeat(200), 'b'.repeat(200)], source: 'ocr' });
  expect(read).toMatchObject({ ns1Marker: '290', designation: 'Relais', symbol: '12345678', maker: 'N', seriesLetter: 'A', seriesNumber: '54321', scanSource: 'ocr' });
  expect(read.scan).toBe(`${'a'.repeat(200)} | ${'b'.repeat(77)}`);
  // A reading without any text or source: the line's own values, the scan empty, read by the relay.
  expect(from_label(line, {})).toMatchObject({ ns1Marker: '', designation: 'Relais', symbol: '12345678', maker: 'M', scan: '', scanSource: 'relais' });
});

test('"Tout passer en conforme" counts what it changes, what is pointed, and what waits for a value', () => {
  const f = citing('T', ['a', 'b', 'c', 'd', 'e']);
  const [a, b, c, , e] = f.sections![0].operations;
  c.value = true;
  e.value = true;
  f.records = { [a.id]: { value: 'NC', name: '', date: '', visa: '' }, [b.id]: { value: 'R2', name: '', date: '', visa: '' }, [e.id]: { value: '', name: '', date: '', visa: '', measure: '12 V' } };
  const sum = conform_summary(f);
  expect(sum).toEqual({ ready: [4, 5], waiting: [3], pointed: 2, byCode: [['R', 1], ['NC', 1]] });
  expect(conform_result(2, sum.waiting)).toBe('2 vérifications passées en C. 1 reste à pointer : valeur à renseigner (n° 3).');
  expect(conform_result(1, [])).toBe('1 vérification passée en C.');
});

test('pasted rows, layouts, lifts signed by the cover box of the same person, the deletion typed exactly', () => {
  expect(['2012-04-23', '23/04/2012', '3.4.2012', '40991', 'avril', ''].map(paste_date)).toEqual(['2012-04-23', '2012-04-23', '2012-04-03', '2012-03-23', null, '']);
  const pasted = pasted_rows('IN 00465\tn°1\t23/04/2012\tDTS n°1\r\n\nIG 1\t\tbientôt\tX\n', [['identifier', 'N'], ['version', 'V'], ['versionDate', 'D', 'date'], ['title', 'T']], () => ({ id: 'x', identifier: '', version: '', versionDate: '', title: '' }));
  expect(pasted.rows.map((r) => [r.identifier, r.versionDate])).toEqual([['IN 00465', '2012-04-23'], ['IG 1', '']]);
  expect(pasted.unreadable).toEqual(['bientôt']);
  expect(['MA', 'ma', ' Ma ', 'IG', 'MAR'].map(layout_from_choice)).toEqual(['marche', 'marche', 'marche', 'ig', 'ig']);
  expect([pieces(book()), pieces(book('vt', 'marche'))]).toEqual([{ repertoire: 4, reserves: 5 }, { repertoire: 2, reserves: 3 }]);
  const b = book();
  b.header.preparation.name = 'DUPONT';
  b.header.responsible = { name: 'Mme Hélène FABRE', function: 'Responsable VT', date: '', visa: '' };
  expect(lift_function(b, { ...stamp(), function: ' ' })).toBe('Responsable VT');
  b.header.responsible.name = 'Hélène FABREGAS';
  expect(lift_function(b, { ...stamp(), function: '' })).toBe('');
  b.reserves = [{ id: 'a', number: 1, identification: 'Gaine', observations: '', lift: null, blocking: true }, { id: 'b', number: 2, identification: 'Clé', observations: 'gaine', lift: null }];
  const sheetOf = (id: string) => (id === 'b' ? { number: 1, status: 'a_envoyer' } : undefined);
  expect(filtered(b, { query: 'GAINE', blocking: false, toSend: false, newestFirst: true }, sheetOf).map((r) => r.number)).toEqual([2, 1]);
  expect(filtered(b, { query: '', blocking: false, toSend: true, newestFirst: false }, sheetOf).map((r) => r.number)).toEqual([2]);
  // Blocking ones: open and marked blocking; a search by number; nothing typed shows all.
  b.reserves.push({ id: 'c', number: 3, identification: 'Borne', observations: '', lift: { date: '', name: '', function: '', visa: '', observations: '' }, blocking: true });
  expect(filtered(b, { query: '', blocking: true, toSend: false, newestFirst: false }, sheetOf).map((r) => r.number)).toEqual([1]);
  expect(filtered(b, { query: ' r3 ', blocking: false, toSend: false, newestFirst: false }, sheetOf).map((r) => r.number)).toEqual([3]);
  expect(filtered(b, { query: '  ', blocking: false, toSend: false, newestFirst: false }, sheetOf).map((r) => r.number)).toEqual([1, 2, 3]);
  // The name of a cover box and a user's: exactly, or every word of the user's among the box's; blanks never match.
  const people: [string, string, boolean][] = [
    ['Mme Hélène FABRE', 'helene fabre', true], ['FABRE', 'fabre', true], ['H. Fabre', 'Hélène Fabre', false], ['', 'Fabre', false], ['Fabre', ' ', false],
    ['Fabre 2', 'fabre 2', true], ['Mme FABRE', 'Fabre', true], ['Fabre9', 'fabre', false], ['-', '-', true], ['Fabre', '--', false],
  ];
  for (const [box, name, same] of people) expect(same_person(box, name), `${box} / ${name}`).toBe(same);
  expect(confirms('VEM-77', 'VEM-77')).toBe(true);
  expect(confirms('VEM-77 ', 'VEM-77')).toBe(false);
  expect(summary_text({ cahiers: 2, cahiersClosed: 1, sheets: 1, documents: 0, plans: 3, sources: 1 })).toBe(
    'Sur ce poste : 2 cahiers VT ou de contrôles (dont 1 clôturé) · 1 fiche · 0 document généré · 3 plans · 1 source de plans.',
  );
  expect([holder_ids('["a","",1,"b"]'), holder_ids('a,b'), holder_ids('{"a":1}')]).toEqual([['a', 'b'], [], []]);
});

test('the dashboard counts the missions that wait for the user: handed in for a manager, entrusted for an agent', () => {
  const m = (state: string, assignee: string, extra: Record<string, unknown> = {}) =>
    ({ id: state + assignee, mission: { number: 1, assignee, assigneeName: '', targets: [], state, createdBy: '', createdByName: '', createdAt: '', updatedAt: '' }, ...extra }) as any;
  const missions = [m('transmise', 'a'), m('attribuee', 'me'), m('attribuee', 'a'), m('annulee', 'me'), m('attribuee', 'me', { active: false }), m('validee', 'me')];
  expect(missions_to_handle({ missions, manager: true, me: 'me' })).toBe(2);
  expect(missions_to_handle({ missions, manager: false, me: 'me' })).toBe(1);
  expect(missions_to_handle(null)).toBe(0);
});

test('a reserve is cited by each fiche once, and may be deleted only uncited and without an anomaly sheet', () => {
  const b = book();
  const one = citing('T1', ['a', 'b']);
  const two = citing('T2', ['c'], 58);
  one.records = { [one.sections![0].operations[0].id]: { value: 'R4', name: '', date: '', visa: '' }, [one.sections![0].operations[1].id]: { value: 'r4', name: '', date: '', visa: '' } };
  two.records = { [two.sections![0].operations[0].id]: { value: 'R4', name: '', date: '', visa: '' } };
  b.fiches = [citing('T0', ['z']), one, two];
  const reserve = { id: 'r4', number: 4, identification: '', observations: '', lift: null };
  expect(cited_in(b, 4).map((t) => t.split(' · ')[1])).toEqual(['T1', 'T2']);
  // Lifted, the reserve is still said to be cited where its lines remember it; never cited, it says so for good.
  const stamp = { me: 'u1', fullName: 'Nora Vasseur', name: 'VASSEUR', function: 'Agent VT', visa: 'NVA', date: '2026-03-02', at: '2026-03-02T08:00:00Z' };
  const lifted = lift({ ...b, reserves: [reserve] }, 'r4', stamp, 'Torche posée');
  expect(cited_in(lifted, 4).map((t) => t.split(' · ')[1])).toEqual(['T1', 'T2']);
  expect(cited_text(lifted, lifted.reserves[0])).toMatch(/^Citée dans : .* · T1 · .* · T2$/);
  const alone = { ...reserve, number: 9 };
  expect([cited_text(b, alone), cited_text(b, { ...alone, lift: lifted.reserves[0].lift })]).toEqual(['Citée dans : aucune fiche pour l’instant', 'Citée dans : aucune fiche']);
  expect([deletable(b, reserve, undefined), deletable({ ...b, fiches: [] }, reserve, undefined), deletable({ ...b, fiches: [] }, reserve, { number: 1, status: 'a_envoyer' } as never)])
    .toEqual([false, true, false]);
});

test('photos added to a reserve join its anomaly sheet while the sheet is not sent', () => {
  const fa = { status: 'a_envoyer', photos: ['p1'] } as any;
  const reserve = { photos: [{ id: 'p1' }, { id: 'p2' }, { id: 'p3' }] };
  expect(with_new_reserve_photos(fa, reserve)).toEqual({ sheet: { status: 'a_envoyer', photos: ['p1', 'p2', 'p3'] }, added: 2 });
  expect(new_photos_text(2)).toBe('2 nouvelles photos de la réserve ajoutées à la FA.');
  expect(new_photos_text(1)).toBe('1 nouvelle photo de la réserve ajoutée à la FA.');
  for (const sent of [{ ...fa, status: 'envoyee' }, { ...fa, sent: { name: 'X', function: '', date: '2026-03-01' } }]) {
    expect(with_new_reserve_photos(sent, reserve).added).toBe(0);
  }
  // Nothing new: the sheet as it was, none added.
  const all = { status: 'a_envoyer', photos: ['p1', 'p2', 'p3'] } as any;
  expect(with_new_reserve_photos(all, reserve)).toEqual({ sheet: all, added: 0 });
});

test('what “Pointer C les cases vides” did: the cells that were empty (spaces alone included) and are filled now, C and NA apart', () => {
  const cases: [Record<string, string>, Record<string, string>, string][] = [
    [{ a: 'C', b: ' ', c: '' }, { a: 'C', b: 'C', c: 'NA' }, 'Aig. 1 : 2 cases pointées (C 1 · NA 1).'],
    [{ a: 'C', b: '' }, { a: 'C', b: 'C', d: 'C' }, 'Aig. 1 : 2 cases pointées (C 2).'],
    [{ a: '' }, { a: 'NA' }, 'Aig. 1 : 1 case pointée (NA 1).'],
    [{}, { a: 'C', b: 'NA', c: 'C' }, 'Aig. 1 : 3 cases pointées (C 2 · NA 1).'],
    [{ a: 'C', b: 'R1' }, { a: 'C', b: 'R1' }, 'Aig. 1 : aucune case vide à pointer.'],
    [{ a: '' }, { a: '  ' }, 'Aig. 1 : aucune case vide à pointer.'],
  ];
  for (const [before, after, text] of cases) expect([before, after, fill_row_text('Aig. 1', before, after)]).toEqual([before, after, text]);
});

test('an NS1 marker is 1 to 4 digits and an optional letter', () => {
  expect(['7', '1234', ' 12B ', '12b'].map(is_marker)).toEqual([true, true, true, true]);
  expect(['', '12345', 'B12', '12BC', '1 2'].map(is_marker)).toEqual([false, false, false, false, false]);
});
