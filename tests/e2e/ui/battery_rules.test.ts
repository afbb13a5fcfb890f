// Battery, vehicle-fall detector and ITE sheets without a browser: the battery calculations (floating, tolerances,
// density window, the scrapping date of a 29 February), the legacy IN 0476 conversion, discharge series, the
// workbook written from scratch (a number only when the whole text is one, and its two charts read back by
// openpyxl), the DCV emitter bridges and what the ITE commands are given.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sheet_type, type Releve, type Sheet } from '../../../web/src/maintenance/catalogue';
import { completion } from '../../../web/src/maintenance/rules';
import {
  battery_figures, battery_limits, battery_optional, battery_panel, convert_legacy, discharge_series, instant_hours, scrapping_date,
} from '../../../web/src/maintenance/types/battery';
import { exportMt476Xlsx } from '../../../web/src/maintenance/types/battery_xlsx';
import { numeric_value } from '../../../web/src/maintenance/xlsx_builder';
import { dcv_bridges, dcv_pk } from '../../../web/src/maintenance/types/dcv';
import { ite_focus_path, ite_identification_of, ite_inputs, ite_releves_of } from '../../../web/src/maintenance/types/ite';
import { curve_pdf, dossier_pdf, new_test, points_interval, printed_points } from '../../../web/src/battery/doc';

const PYTHON = '/usr/bin/python3';
const TMP = join(process.env.QV_TEST_TMP || '/tmp', 'battery-rules');

function sheet(typeId: string, identification: Record<string, string> = {}, releves: Releve[] = [], items = 0, over: Partial<Sheet> = {}): Sheet {
  return {
    typeId, posteId: 'p1', poste: 'PRS Douai', repere: 'B1', ligne: 'Lille à Douai', voie: '1', pk: '', logoHash: null, identification,
    items: Array.from({ length: items }, (_, k) => ({ id: `e${k + 1}`, label: String(k + 1), fields: {} })), releves, observations: '', ...over,
  };
}
const releve = (id: string, date: string, values: Record<string, string> = {}, items: Releve['items'] = {}, nature = 'Maintenance'): Releve => ({
  id, date, nature, agent: 'A. Petit', observations: '', values, items,
});

const fonts = async (file: string) => new Uint8Array(readFileSync(join(__dirname, '../../../web/public/fonts', file)));

test('a workbook cell is a number only when the whole text is one finite number', () => {
  const cases: [string, number | null][] = [
    ['12,5', 12.5], ['1 250', 1250], ['-0,5', -0.5], ['+3', 3], ['.5', 0.5], ['  27.1 ', 27.1],
    ['2020-03-15', null], ['1 - 2', null], ['1,2,3', null], ['12 V', null], ['', null], ['-', null], ['+', null], [',', null],
    ['1e400', null], ['Infinity', null], ['12,', null], ['1 2', 12],
  ];
  for (const [text, expected] of cases) expect([text, numeric_value(text)]).toEqual([text, expected]);
});

test('battery figures, tolerances and density; a 29 February commissioning is scrapped on 28 February', () => {
  const scp = sheet('batterie-scp', { type: '2 SCP 150', nbElements: '12', densite: '240', batterieMes: '2016-02-29' }, [], 12);
  expect(battery_figures(scp)).toMatchObject({ technology: 'SCP', elementVoltage: 2, elements: 12, cells: 12, nominal: 24, floating: 27, charge: 28.8 });
  expect(scrapping_date(scp)).toBe('2026-02-28'); // 10 years, no 29 February in 2026
  const dates: [string, string, string | null][] = [
    ['2 SCP 150', '2020-02-29', '2030-02-28'],
    ['2 SCPEG 600', '2019-02-28', '2032-02-28'],
    ['12 SCPE PP 100', '2016-02-29', '2024-02-29'], // 8 years: a leap year keeps its day
    ['2 SCP 150', '2020-12-31', '2030-12-31'],
    ['2 SCP 150', '31/12/2020', null],
    ['', '2020-01-01', '2030-01-01'], // SCP by the sheet's type
  ];
  for (const [type, mes, expected] of dates) expect([type, mes, scrapping_date(sheet('batterie-scp', { type, batterieMes: mes }))]).toEqual([type, mes, expected]);
  // A typed scrapping date is kept; the computed one makes the field optional.
  expect(battery_optional(scp, 'rebut')).toBe(true);
  expect(battery_optional(sheet('batterie-scp', { type: '2 SCP 150' }), 'rebut')).toBe(false);
  // Element voltage window around Ubat / n, density window around the mean of at least two elements.
  const r = releve('a', '2026-03-02', { ubat: '27,0' }, { e1: { u0: '2,26', d0: '1,245' }, e2: { u0: '2,19', d0: '1,235' } });
  expect(battery_limits(scp, r, 'u0')).toEqual([2.2, 2.3]);
  expect(battery_limits(scp, r, 'd0')).toEqual([1.22, 1.26]);
  expect(battery_limits(scp, releve('b', '2026-03-02', {}, { e1: { d0: '1,25' } }), 'd0')).toEqual([1.22, 1.26]); // nominal 1,240
  expect(battery_limits(sheet('batterie-scp', { type: '12 SCPE PP 100', nbElements: '2' }), releve('c', '2026-03-02', { ubat: '27,48' }), 'u0')).toEqual([13.59, 13.89]);
  // Sealed batteries have no density.
  expect(battery_optional(sheet('batterie-scp-scpe-scpeg', { type: '2 SCPEG 600' }), 'd')).toBe(true);
  expect(battery_optional(scp, 'd0')).toBe(false);
  const panel = battery_panel({ ...scp, releves: [r] }, new Date('2026-05-01T12:00:00Z'));
  expect(panel.heading).toBe('SCP · éléments de 2 V · batterie 24 V');
  expect(panel.figures.map((f) => [f.label, f.value])).toEqual([
    ['Floating attendu à 20 °C', '27,00 V'], ['Dispersion admise', '± 0,05'], ['Densité', '1,220 à 1,260'], ['Mise au rebut', '28/02/2026'],
  ]);
  expect(panel.figures[3].alert).toBe(true);
  expect(panel.releve!.lines[0]).toBe('1 mesure hors tolérance');
  expect(panel.releve!.lines).toContain('U0 n° 2');
});

test('a battery relevé asks every element for its measures: the densities only of a technology that has them, no optional one', () => {
  const general = { ubat: '27', usecteur: '230', iutil: '2', ubatt: '27' };
  const voltages = { u0: '2,25', u15: '2,1', u30: '2,05', u: '2,25' };
  const all = { ...voltages, d0: '1,24', d30: '1,23', d: '1,24' };
  const cases: [string, string, Releve['items'], string[]][] = [
    ['batterie-scp', 'SCP', { e1: voltages, e2: all }, ['Relevé du 10/01/2026 : 2 mesures à saisir']],
    ['batterie-scp', 'SCP', { e1: all, e2: all }, []],
    ['batterie-scp', 'SCPE PP', { e1: voltages, e2: voltages }, []],
    ['batterie-scp', 'SCPE PP', { e1: voltages, e2: {} }, ['Relevé du 10/01/2026 : 3 mesures à saisir']],
    ['batterie-scp-scpe-scpeg', 'SCP', { e1: { u: '2,25' }, e2: all }, ['Relevé du 10/01/2026 : 1 mesure à saisir']],
    ['batterie-scp-scpe-scpeg', 'SCPEG', { e1: { u: '2,25' }, e2: { u: '2,25' } }, []],
    ['decharges', '', { e1: {}, e2: {} }, []],
  ];
  for (const [typeId, type, items, missing] of cases) {
    const s = sheet(typeId, { type }, [releve('a', '2026-01-10', general, items)], 2);
    expect(completion(sheet_type(typeId)!, s).missing.filter((l) => l.includes('mesure')), `${typeId} ${type}`).toEqual(missing);
  }
});

test('a legacy IN 0476 sheet is converted once: place, affectation and the floating measures', () => {
  const old = sheet('batterie-accu-in0476', { installation: 'PN', installationNom: '12', type: '2 SCP 150' }, [
    releve('a', '2015-06-01', { ubat: '27' }, { e1: { u: '2,25', d: '1,24' }, e2: { u: '2,24', u0: '2,23' } }),
  ], 2);
  const now = convert_legacy(old);
  expect(now.identification).toMatchObject({ mt476: '1', lieu: 'N° de cote de PN', lieuNom: '12', affectation: 'B1' });
  expect(now.releves[0].items).toEqual({ e1: { u0: '2,25', d0: '1,24' }, e2: { u: '2,24', u0: '2,23' } }); // a typed U 0’ wins
  expect(convert_legacy(now)).toBe(now);
  const other = sheet('batterie-scp', { installation: 'PN' });
  expect(convert_legacy(other)).toBe(other);
});

test('discharge series: instants, ampere-hours by trapezes unless typed, the stop and 30 % points', () => {
  expect(['0 h 15', '1,5 h', '45 min', "45'", '2', '25', 'fin'].map(instant_hours)).toEqual([0.25, 1.5, 0.75, 0.75, 2, null, null]);
  const s = sheet('decharges', { capacite: '100' }, [], 0, {
    items: ['0 h 00', '0 h 30', '1 h 00', '1 h 30'].map((label, k) => ({ id: `t${k}`, label, fields: {} })),
  });
  const r = releve('a', '2026-04-01', {}, {
    t0: { ubat: '26', i: '20' }, t1: { ubat: '25', i: '20' }, t2: { ubat: '24', i: '40', umin: '1,9' }, t3: { ah: '50', umin: '1,85' },
  });
  const d = discharge_series(s, r);
  expect(d.points.map((p) => [p.hours, p.ah, p.computed])).toEqual([[0, 0, true], [0.5, 10, true], [1, 25, true], [1.5, 50, false]]);
  expect([d.totalAh, d.share, d.minCurrent, d.maxCurrent, d.stop?.hours, d.thirty?.hours]).toEqual([50, 0.5, 20, 40, 1.5, 1.5]);
  // 20 A at 0 h 00 and 30 A at 0 h 15: 6,25 Ah at 0 h 15.
  const quarter = sheet('decharges', {}, [], 0, { items: ['0 h 00', '0 h 15'].map((label, k) => ({ id: `q${k}`, label, fields: {} })) });
  expect(discharge_series(quarter, releve('q', '2026-04-01', {}, { q0: { i: '20' }, q1: { i: '30' } })).totalAh).toBe(6.25);
});

test('the battery workbook keeps texts as texts and draws both discharge charts', () => {
  mkdirSync(TMP, { recursive: true });
  const scp = sheet('batterie-scp', { type: '2 SCP 150', nbElements: '2', affectation: '1 - 2', codeUp: '2020-03-15', densite: '240', batterieMes: '2020-02-29' }, [
    releve('a', '2026-03-02', { ubat: '4,5' }, { e1: { u0: '2,25' }, e2: { u0: '2 250' } }),
  ], 2);
  const dis = sheet('decharges', { capacite: '100' }, [
    releve('a', '2026-04-01', {}, { t0: { ubat: '26', i: '20' }, t1: { ubat: '25', i: '20' }, t2: { ubat: '24', i: '40', umin: '1,9' } }, 'Contrôle de capacité'),
  ], 0, { items: ['0 h 00', '0 h 30', '1 h 00'].map((label, k) => ({ id: `t${k}`, label, fields: {} })) });
  writeFileSync(join(TMP, 'scp.xlsx'), exportMt476Xlsx(scp, null));
  writeFileSync(join(TMP, 'decharges.xlsx'), exportMt476Xlsx(dis, null));
  const out = execFileSync(PYTHON, ['-c', `
import json, sys
from openpyxl import load_workbook
def cells(path):
    wb = load_workbook(path)
    found = {}
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    found.setdefault(repr(c.value), type(c.value).__name__)
    return wb, found
_, scp = cells(sys.argv[1])
wb, dis = cells(sys.argv[2])
charts = [(ws.title, len(ch.series)) for ws in wb.worksheets for ch in ws._charts]
print(json.dumps({"scp": scp, "charts": charts, "sheets": wb.sheetnames}))
`, join(TMP, 'scp.xlsx'), join(TMP, 'decharges.xlsx')]).toString();
  const read = JSON.parse(out) as { scp: Record<string, string>; charts: [string, number][]; sheets: string[] };
  expect(read.scp["'1 - 2'"]).toBe('str');
  expect(read.scp["'2020-03-15'"]).toBe('str');
  expect(read.scp['2.25']).toBe('float');
  expect(read.scp['2250']).toBe('int');
  expect(read.sheets).toContain('Graphiques');
  expect(read.charts).toEqual([['Graphiques', 1], ['Graphiques', 1]]);
});

test('DCV bridges from the transmission length: table rows, limits and what is missing', () => {
  expect(['16+800', '16,8', '16+800,5', '', 'km 3', '-2'].map(dcv_pk)).toEqual([16.8, 16.8, 16.8005, null, null, null]);
  const dcv = (pk: string, pkPoste: string, filet: string) => sheet('dcv', { pkPoste, dcv1Filet: filet }, [], 0, { pk });
  const cases: [string, string, string, string | null, string | null][] = [
    ['17+920', '16+800', '800', '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10', null], // 1,12 + 0,4 + 1,12 = 2,64 km
    ['22+800', '16+800', '400', '1 - 8 / 9 - 10', null], // 12,2 km
    ['16+800', '16+800', '0', '1 - 2 / 3 - 4 / 5 - 6 / 7 - 8 / 9 - 10', null],
    ['16+801', '16+800', '0', '1 - 4 / 5 - 6 / 7 - 8 / 9 - 10', null],
    ['17+800', '16+800', '0', '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10', null], // exactly 2 km: the next row
    ['31+800', '16+800', '0', '1 - 10', null], // exactly 30 km
    ['31+801', '16+800', '0', null, 'Transmission 30,002 km : au-delà de 30 km, hors table'],
    ['', '16+800', '400', null, 'Renseignez le PK d’émission et le PK du DCV'],
    ['17+800', '16+800', '', null, 'Renseignez la longueur du fil du filet'],
  ];
  for (const [pk, poste, filet, bridges, message] of cases) {
    const r = dcv_bridges(dcv(pk, poste, filet), 1);
    expect([pk, filet, r.ok ? r.bridges : null, r.ok ? null : r.message]).toEqual([pk, filet, bridges, message]);
  }
});

test('ITE sheets give the commands their identification, the relevés by date, and focus paths', () => {
  const s = sheet('cdv-ite', { centre: 'CE 12', region: 'Nord', frequency: '', length: '850' }, [
    releve('b', '2026-03-02', { checkA: '1', checkB: '', maintenanceType: '', measure: ' 1,2 ' }),
    releve('a', '2026-01-10', { maintenanceType: 'MC' }, {}, 'Contrôle'),
  ]);
  expect(ite_identification_of(s)).toEqual({ emission: 'CE 12', length: '850', line: 'Lille à Douai', post: 'PRS Douai', zone: 'B1', track: '1' });
  const rel = ite_releves_of(s);
  expect(rel.map((r) => [r.entryDate, r.nature, r.maintenanceType, r.controlType])).toEqual([
    ['2026-01-10', 'Contrôle', undefined, 'K'], ['2026-03-02', 'Maintenance', 'MP', undefined],
  ]);
  expect(rel[1]).toMatchObject({ checkA: 'X', measure: '1,2' });
  expect(rel[1].checkB).toBeUndefined();
  expect(ite_inputs(s)).toMatchObject({ emission: 'CE 12', checkA: 'X', entryDate: '2026-03-02' });
  expect([ite_focus_path(s, 'r:b:measure'), ite_focus_path(s, 'rf:a:agent'), ite_focus_path(s, 'id:length'), ite_focus_path(s, 'r:zz:x'), ite_focus_path(s, 'obs')])
    .toEqual(['rk:1:measure', 'rk:0:visaAgent', 'id:length', null, null]);
});

test('the battery dossier prints its table of points every chosen interval, and the logo on the dossier and the curve', async () => {
  const LOGO = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGM4IacBRAwQCgAgFgQ5YebC6gAAAABJRU5ErkJggg==';
  // One point a minute for an hour and a half, then a last one 30 s later.
  const points: [number, number, number, number][] = Array.from({ length: 91 }, (_, k) => [k * 60, 26 - k * 0.01, 20, (k * 20) / 60]);
  points.push([5_430, 25, 20, 30.2]);
  const recording = {
    id: 'r1', fichier: 'banc.txt', banc: 'BT', version: '1', gammeV: 30, gammeI: 50, vDebut: 26, vMin: 21, iDecharge: 20, dureeMax: 7_200, pas: 60,
    debut: '2026-03-02T08:00:00', client: '', testeur: '', remarque: '', points, ignorees: 0,
  };
  const doc = new_test({ name: 'Poste de Creil' }, 'PRS Creil', [recording]);
  expect(points_interval(doc)).toBe(10);
  expect(points_interval({ ...doc, intervalle: '15' })).toBe(15);
  expect(points_interval({ ...doc, intervalle: 0 })).toBe(10);
  expect(points_interval({ ...doc, intervalle: 1 })).toBe(1);
  expect(points_interval({ ...doc, intervalle: '2,5' })).toBe(10);
  expect(printed_points(recording, 10).map((p) => p[0])).toEqual([0, 600, 1_200, 1_800, 2_400, 3_000, 3_600, 4_200, 4_800, 5_400, 5_430]);
  expect(printed_points(recording, 45).map((p) => p[0])).toEqual([0, 2_700, 5_400, 5_430]);
  // A recording that ends on a mark prints its last point once; points between marks wait for the next mark.
  const even = { ...recording, points: [[0, 26, 20, 0], [300, 25.9, 20, 1.7], [610, 25.8, 20, 3.4], [1_200, 25.5, 20, 6.7]] as [number, number, number, number][] };
  expect(printed_points(even, 10).map((p) => p[0])).toEqual([0, 610, 1_200]);
  expect(printed_points(even, 5).map((p) => p[0])).toEqual([0, 300, 610, 1_200]);
  // Less than a minute counts as one.
  expect(printed_points(even, 0).map((p) => p[0])).toEqual([0, 300, 610, 1_200]);
  const fine = { ...recording, points: [0, 30, 60, 90, 120].map((t) => [t, 26, 20, t / 180]) as [number, number, number, number][] };
  expect(printed_points(fine, 0).map((p) => p[0])).toEqual([0, 60, 120]);
  mkdirSync(TMP, { recursive: true });
  const text_of = async (name: string, bytes: Uint8Array) => {
    const file = join(TMP, `${name}.pdf`);
    writeFileSync(file, bytes);
    execFileSync('qpdf', ['--check', file]);
    const images = execFileSync('pdfimages', ['-list', file]).toString().split('\n').slice(2).filter((l) => l.trim()).length;
    return { text: execFileSync('pdftotext', ['-layout', file, '-']).toString(), images };
  };
  const every10 = await text_of('dossier-10', await dossier_pdf(doc, LOGO, fonts));
  expect(every10.text).toContain('Tableau des points · banc.txt');
  expect(every10.text).toContain('Un point toutes les 10 min');
  for (const t of ['00h10mn00s', '01h30mn00s', '01h30mn30s']) expect(every10.text).toContain(t);
  expect(every10.text).not.toContain('00h05mn00s');
  expect(every10.images).toBe(1);
  const every45 = await text_of('dossier-45', await dossier_pdf({ ...doc, intervalle: 45 }, null, fonts));
  expect(every45.text).toContain('00h45mn00s');
  expect(every45.text).not.toContain('00h10mn00s');
  expect(every45.images).toBe(0);
  const none = await text_of('dossier-sans', await dossier_pdf({ ...doc, tableau: false }, LOGO, fonts));
  expect(none.text).not.toContain('Tableau des points');
  const curve = await text_of('courbe', await curve_pdf(doc, LOGO, fonts));
  expect(curve.images).toBe(1);
  // Its figures with a decimal comma, as the rest of the file prints them.
  expect(curve.text).toMatch(/Capacité mesurée : \d+,\d Ah · recalculée : \d+,\d Ah · courant moyen : 20,0 A/);
  expect(curve.text).toContain('26,00 V');
  expect(curve.text).not.toMatch(/\d\.\d+ (V|A|Ah)\b/);
  expect(every10.text).not.toMatch(/\d\.\d+ (V|A|Ah)\b/);
});
