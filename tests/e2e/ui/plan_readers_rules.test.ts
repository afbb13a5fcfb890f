// Rules of the plan readers that need no browser: the ONCF and VUVU line diagrams read from their words and
// strokes and built on their tracks, the joint PK completion, the drawing's PK scale, the workbook reader, the
// generic interpreter's installations and fallbacks, and the workstation's OCR lines cut into words.
import { test, expect } from '@playwright/test';
import { build_oncf, read_oncf } from '../../../web/src/geo/reading/oncf';
import { build_vuvu, joint_pk, pk_scale, read_vuvu } from '../../../web/src/geo/reading/vuvu';
import { read_sheet } from '../../../web/src/geo/reading/workbook';
import { interpret_page } from '../../../web/src/geo/reading/generic';
import { summary_text } from '../../../web/src/geo/reading/merge';
import { words_of_lines } from '../../../web/src/geo/reading/schematic';
import type { Segment, Token } from '../../../web/src/geo/reading/words';
import type { PlanObject } from '../../../web/src/geo/model';

const tok = (text: string, x: number, y: number, method: Token['method'] = 'native'): Token => ({
  text, box: [x, y, x + 6 * text.length, y + 10], confidence: method === 'ocr' ? 95 : null, method,
});
const h = (x: number, y: number, x2: number): Segment => ({ x, y, x2, y2: y });
const v = (x: number, y: number, y2: number): Segment => ({ x, y, x2: x, y2 });
const labels = (objects: PlanObject[], kind: PlanObject['kind']) => objects.filter((o) => o.kind === kind).map((o) => o.label);
const find = (objects: PlanObject[], label: string) => objects.find((o) => o.label === label)!;

/** An ONCF diagram: tracks at 200 and 320, the kilometre row at 260 (km 312 at x 100, 40 units a hectometre). */
function oncf_page(): { tokens: Token[]; lines: Segment[]; width: number; height: number } {
  const x_of = (m: number) => 100 + ((m - 312_000) / 100) * 40;
  const tokens: Token[] = [tok('312', 100, 255), tok('313', 500, 255), tok('314', 900, 255)];
  for (let d = 1; d <= 9; d++) tokens.push(tok(String(d), 100 + d * 40, 255), tok(String(d), 500 + d * 40, 255));
  for (let d = 1; d <= 3; d++) tokens.push(tok(String(d), 900 + d * 40, 255));
  // Two canton limits of V1; the second one's tag is 700 m off. The written length (650 m) is 50 m off.
  tokens.push(tok('Cm Pt', x_of(312_200), 140), tok('V1T', x_of(312_200), 152), tok('Km 312,200', x_of(312_200), 164), tok('312,2', x_of(312_200) + 40, 140));
  tokens.push(tok('Cm Pt', x_of(312_800), 140), tok('V1T', x_of(312_800), 152), tok('Km 312,800', x_of(312_800), 164), tok('313,5', x_of(312_800) + 40, 140));
  tokens.push(tok('Lcanton = 650 m', x_of(312_450), 176));
  tokens.push(tok('z123456', x_of(312_500), 228), tok('PRo (3126)', x_of(312_600) - 20, 280));
  tokens.push(tok('312,950 (Routier)', x_of(312_950), 345), tok('Détecteur sismique', x_of(313_200), 360));
  return { tokens, lines: [h(20, 200, 1180), h(20, 320, 1180)], width: 1200, height: 600 };
}

test('an ONCF diagram: its kilometre row, its canton limits and cantons checked against their tags and lengths, its items', () => {
  const page = oncf_page();
  const reading = read_oncf(page, { sourceId: 's', page: 2, words: 'autocad' })!;
  expect(reading.anchors.length).toBe(24);
  const objects = build_oncf([reading]);
  const [v1, v2] = objects;
  expect([v1.label, v2.label, v1.y, v2.y, v1.x, v1.x2]).toEqual(['V1', 'V2', 300, 420, (312_000 - 400_000) * 0.5, (314_300 - 400_000) * 0.5]);
  expect(v1.warnings).toContain('Voie principale lue de 312+000 à 314+300 ; voies de service non représentées.');
  const joints = objects.filter((o) => o.kind === 'joint');
  expect(joints.map((j) => [j.label, j.pk, j.trackId === v1.id])).toEqual([['Limite de canton', '312+200', true], ['Limite de canton', '312+800', true]]);
  expect(joints[0].warnings.some((w) => w.startsWith('L\'étiquette'))).toBe(false);
  expect(joints[1].warnings).toContain('L\'étiquette « 313,5 » ne correspond pas au PK retenu.');
  const canton = find(objects, 'Canton 600 m');
  expect([canton.kind, canton.x, canton.x2]).toEqual(['zone', (312_200 - 400_000) * 0.5, (312_800 - 400_000) * 0.5]);
  expect(canton.warnings).toContain('Longueur écrite sur le plan : 650 m ; entre les limites lues : 600 m.');
  expect(find(objects, 'z123456').kind).toBe('zone');
  const pro = find(objects, 'PRo (3126)');
  expect([pro.kind, pro.pk]).toEqual(['signal', '312+600']);
  expect(pro.warnings).toContain('Concerne les deux voies.');
  const access = find(objects, 'Accès Routier');
  expect([access.pk, access.y > 420]).toEqual(['312+950', true]);
  expect(find(objects, 'Détecteur sismique').warnings).toContain('PK déduit des bornes et hectomètres du plan, à vérifier.');
  for (const o of objects) expect(o.warnings, o.label).toContain('À vérifier : lu sur le plan technique (texte AutoCAD), page 2.');
  for (const o of objects) expect(o.evidence[0].pipeline).toBe('geo-oncf-1');
});

test('an ONCF reading needs three anchors, both tracks within 150 and kilometres within ±99,000 units', () => {
  const page = oncf_page();
  const ctx = { sourceId: 's', page: 1, words: 'autocad' as const };
  expect(read_oncf({ ...page, tokens: page.tokens.filter((t) => t.text !== '313') }, ctx)).toBeNull();
  expect(read_oncf({ ...page, lines: [h(20, 200, 1180)] }, ctx)).toBeNull();
  expect(read_oncf({ ...page, lines: [h(20, 100, 1180), h(20, 320, 1180)] }, ctx)).toBeNull();
  // Kilometre 200 lies 100,000 units off the drawing's origin.
  const far = page.tokens.map((t) => (/^31[234]$/.test(t.text) ? { ...t, text: String(Number(t.text) - 112) } : t));
  expect(read_oncf({ ...page, tokens: far }, ctx)).toBeNull();
});

/** A VUVU diagram: tracks at 300 and 340, hectometres between them at 40 units each from km 12 at x 100. */
function vuvu_page() {
  const tokens: Token[] = [tok('•12', 100, 315, 'ocr'), tok('•13', 500, 315, 'ocr'), tok('•14', 900, 315, 'ocr')];
  for (let d = 1; d <= 9; d++) tokens.push(tok(String(d), 100 + d * 40, 315, 'ocr'), tok(String(d), 500 + d * 40, 315, 'ocr'));
  tokens.push(tok('55', 246, 276, 'ocr'), tok('z1234a', 330, 303, 'ocr'), tok('7a', 600, 288, 'ocr'), tok('8a', 640, 345, 'ocr'));
  tokens.push(tok('Poste 4 - type PRS', 700, 372, 'ocr'), tok('Km 13,500', 700, 386, 'ocr'), tok('Accès 3 Km 13,700', 760, 262, 'ocr'));
  const lines: Segment[] = [h(50, 300, 1350), h(50, 340, 1350)];
  // Joints: tick pairs 10 high at x 250 (V1) and x 430 (V1).
  lines.push(v(250, 295, 305), v(254, 295, 305), v(430, 295, 305), v(434, 295, 305));
  return { tokens, lines, width: 1400, height: 700 };
}

test('a VUVU diagram: anchors, joints with their PK read or estimated, a zone between them, a crossover, a poste and an access', () => {
  const reading = read_vuvu(vuvu_page(), { sourceId: 's', page: 3, words: 'ocr' })!;
  expect(reading).not.toBeNull();
  expect(reading.joints.map((j) => [j.track, j.warning])).toEqual([['V1', 'PK lu sur le plan.'], ['V1', 'PK estimé entre les bornes : à contrôler.']]);
  // 55 completes the joint's PK on its hectometre; the other is interpolated between the marks around it.
  expect(reading.joints[0].metres).toBe(12_355);
  expect(Math.abs(reading.joints[1].metres - 12_825)).toBeLessThan(10);
  const objects = build_vuvu([reading]);
  const [v1, v2] = objects;
  expect([v1.label, v1.y, v2.label, v2.y]).toEqual(['V1', 250, 'V2', 500]);
  expect(v1.warnings[0]).toBe('Voie lue de 12+000 à 14+000 ; dessin dégrossi, pas à l\'échelle.');
  const zone = find(objects, 'z1234a');
  const joints = objects.filter((o) => o.kind === 'joint');
  expect([zone.from, zone.to]).toEqual([joints[0].id, joints[1].id]);
  const crossover = find(objects, 'Aiguilles 7/8');
  expect([crossover.kind, crossover.from, crossover.to, crossover.breaks, crossover.y, crossover.y2]).toEqual(['connection', v2.id, v1.id, [0.5], 500, 250]);
  expect(crossover.warnings[0]).toMatch(/^Pointes lues : V2 13\+\d{3}, V1 13\+\d{3} \(placées entre les bornes\)\.$/);
  const poste = find(objects, 'PRS 4');
  expect([poste.kind, poste.y, poste.pk]).toEqual(['centre', 110, '13+500']);
  expect([find(objects, 'Accès 3').pk, [30, -40, -110].includes(find(objects, 'Accès 3').y)]).toEqual(['13+700', true]);
  for (const o of objects) expect(o.warnings, o.label).toContain('À vérifier : lu sur le plan technique par l\'OCR du poste, page 3.');
  // Positions follow the PKs read, 80 to 220 units a step, left to right.
  const xs = joints.map((j) => j.x);
  expect(xs[1]).toBeGreaterThan(xs[0]);
  expect(summary_text(objects)).toBe('2 voies proposées · 2/2 PK de frontière établis · 1/1 CDV reliés à deux limites observées. Revue technique nécessaire.');
});

test('a VUVU reading needs the double track with its kilometre marks between; a zone at the end of the reading says so', () => {
  const page = vuvu_page();
  const ctx = { sourceId: 's', page: 1, words: 'ocr' as const };
  expect(read_vuvu({ ...page, lines: [h(50, 300, 1350)] }, ctx)).toBeNull();
  expect(read_vuvu({ ...page, lines: [h(50, 300, 1350), h(50, 400, 1350)] }, ctx)).toBeNull();
  expect(read_vuvu({ ...page, tokens: page.tokens.filter((t) => !t.text.startsWith('•')) }, ctx)).toBeNull();
  const lone = read_vuvu({ ...page, lines: page.lines.filter((l) => l.x > 400 || l.y === l.y2) }, ctx)!;
  expect(build_vuvu([lone]).find((o) => o.label === 'z1234a')!.warnings[0]).toBe('Zone en bout de lecture : limite non lue.');
});

test('a joint PK: 2 digits on the 100 m grid within 120 m, 3 digits on the 1000 m grid within 400 m, else the estimate', () => {
  const cases: [string | null, number, number, boolean][] = [
    ['55', 12_380, 12_355, true], ['95', 12_380, 12_395, true], ['05', 12_380, 12_405, true], ['50', 12_300, 12_250, true],
    ['345', 12_100, 12_345, true], ['345', 12_800, 12_800, false], ['900', 12_100, 11_900, true], ['7', 12_380, 12_380, false],
    [null, 12_380.4, 12_380, false], ['1234', 12_380, 12_380, false],
  ];
  for (const [label, at, metres, read] of cases) {
    const got = joint_pk(label, at);
    expect([label, at, got.read ? got.metres : Math.round(at), got.read], `${label} at ${at}`).toEqual([label, at, metres, read]);
  }
});

test('the drawing\'s PK scale: 0.4 × each gap within 80 and 220 units from 150, PKs under 15 m apart one position, mirrored', () => {
  const X = pk_scale([1000, 1100, 1105, 3000, 1500], false);
  expect([X(1000), X(1100), X(1105), X(1500), X(3000)]).toEqual([150, 230, 230, 390, 610]);
  const M = pk_scale([1000, 1100, 3000], true);
  expect([M(3000), M(1100), M(1000)]).toEqual([150, 370, 450]);
});

test('a workbook sheet: its track, its limits as joints between the zones read on their rows, its equipment cells', () => {
  const cell = (ref: string, text: string) => {
    const m = /^([A-Z]+)(\d+)$/.exec(ref)!;
    return { sheet: 'Joints', ref, text, row: Number(m[2]), column: m[1].charCodeAt(0) - 64 };
  };
  const sheet = {
    name: 'Joints', images: [],
    cells: [
      cell('A1', 'Poste SEI 12'), cell('B3', 'V1'),
      cell('A5', 'z1234'), cell('B5', '(CV 12)'), cell('C5', 'PK'), cell('D5', '12,300'),
      cell('A6', 'z1234'), cell('B6', 'z1236'), cell('C6', 'PK'), cell('D6', '12+845'),
      cell('K6', 'z1238'), cell('L6', 'P.K.'), cell('M6', '13.120'),
      cell('A9', 'BSP 12'), cell('B9', 'DCV 4'), cell('C9', 'ACCT.3'),
    ],
  };
  const objects = read_sheet(sheet, 's', 1);
  expect(labels(objects, 'track')).toEqual(['V1']);
  const joints = objects.filter((o) => o.kind === 'joint');
  expect(joints.map((j) => [j.label, j.pk, j.warnings[0]])).toEqual([
    ['z1234', '12+300', 'Une seule zone identifiée à cette limite.'],
    ['z1234 / z1236', '12+845', 'Limite commune proposée depuis les cellules adjacentes.'],
    ['z1238', '13+120', 'Une seule zone identifiée à cette limite.'],
  ]);
  expect(joints.map((j) => j.x)).toEqual([180, 330, 480]);
  const zone = (label: string) => objects.find((o) => o.kind === 'zone' && o.label === label)!;
  expect([zone('z1234').from, zone('z1234').to]).toEqual([joints[0].id, joints[1].id]);
  expect(zone('z1238').warnings).toEqual(['Limite extérieure non établie.']);
  expect(objects.filter((o) => o.kind === 'bsp' || o.kind === 'dcv').map((o) => [o.kind, o.label, o.y])).toEqual([['bsp', 'BSP 12', 100], ['dcv', 'DCV 4', 100], ['bsp', 'ACCT.3', 100]]);
  expect(find(objects, 'BSP 12').warnings).toEqual(['PK et voie non établis par cette cellule.', 'Périmètre de feuille : Poste SEI 12']);
  for (const o of objects) expect(o.evidence[0]).toMatchObject({ pipeline: 'geo-3', method: 'cell', sheet: 'Joints' });
});

test('generic interpreter: a signal wired to its track, a DCV and a DATZD by their labels, a Ch.V on a connection', () => {
  const lines: Segment[] = [h(20, 200, 800), h(20, 330, 800), { x: 300, y: 200, x2: 420, y2: 330 }];
  // The signal's box above V1, wired by a vertical stroke down to the track.
  lines.push(v(500, 140, 170), v(520, 140, 170), h(500, 140, 520), h(500, 170, 520), v(510, 170, 200));
  lines.push(v(650, 200, 230)); // the DATZD's stem
  const tokens = [
    tok('V1', 40, 188), tok('z', 100, 194), tok('1234', 108, 194), tok('V2', 40, 318), tok('z', 100, 324), tok('1236', 108, 324),
    tok('1207', 526, 150), tok('DCV 4', 580, 184), tok('DATZD', 640, 232), tok('Ch.V 12', 350, 262),
  ];
  const { objects } = interpret_page({ tokens, lines, width: 840, height: 595 }, { sourceId: 's', page: 1, pipeline: 'geo-5' });
  const signal = find(objects, 'Signal 1207');
  expect([signal.kind, signal.symbol?.type, signal.symbol?.side]).toEqual(['signal', 'signal', -1]);
  expect(signal.warnings).toEqual(['Installation candidate : identité et nature à confirmer sur le document source.']);
  expect(find(objects, 'DCV 4').kind).toBe('dcv');
  expect(find(objects, 'DATZD').warnings[0]).toMatch(/^DATZD candidat à vérifier\./);
  expect([find(objects, 'Ch.V 12').kind]).toEqual(['bsp']);
  expect(labels(objects, 'connection')).toEqual(['Branchement à vérifier']);
});

test('generic interpreter without a drawn track: rows of zone codes become tracks and an oblique stroke a proposed switch; a joints table its chain', () => {
  const tokens = [tok('z', 100, 100), tok('1234', 108, 100), tok('z', 300, 100), tok('1236', 308, 100), tok('z', 100, 300), tok('1240', 108, 300)];
  const lines = [{ x: 200, y: 110, x2: 260, y2: 300 }];
  const { objects } = interpret_page({ tokens, lines, width: 840, height: 595 }, { sourceId: 's', page: 1, pipeline: 'geo-5' });
  expect(labels(objects, 'track')).toEqual(['Voie à identifier 1', 'Voie à identifier 2']);
  expect(objects.filter((o) => o.kind === 'zone').map((z) => [z.label, z.warnings])).toEqual([
    ['z1234', ['Étendue schématique proposée ; limites à confirmer.']], ['z1236', ['Étendue schématique proposée ; limites à confirmer.']],
    ['z1240', ['Étendue schématique proposée ; limites à confirmer.']],
  ]);
  expect(find(objects, 'Aiguille proposée').warnings).toEqual(['Ports et nature du raccordement à confirmer ; un croisement ne crée pas de connexion.']);

  const table = [tok('KILOMÈTRE', 300, 50), tok('z1234', 100, 80), tok('z1236', 160, 80), tok('12+300', 300, 80), tok('z1236', 100, 100), tok('z1238', 160, 100), tok('12+845', 300, 100)];
  const read = interpret_page({ tokens: table, lines: [], width: 840, height: 595 }, { sourceId: 's', page: 1, pipeline: 'geo-5' }).objects;
  expect(labels(read, 'track')).toEqual(['Axe à identifier 1']);
  expect(read.filter((o) => o.kind === 'joint').map((j) => [j.label, j.pk])).toEqual([['z1234 / z1236', '12+300'], ['z1236 / z1238', '12+845']]);
  expect(read.find((o) => o.kind === 'zone' && o.label === 'z1236')!.warnings).toEqual(['Zone proposée depuis les joints du tableau.']);
  expect(find(read, 'Axe à identifier 1').warnings).toEqual(['Table de joints : voie non établie. Rattacher au schéma avant acceptation.']);
});

test('the workstation\'s OCR lines are cut into words along their line; boxes that are not numbers are dropped', () => {
  expect(words_of_lines([{ text: 'Km  12,345', box: [0, 0, 90, 10] }, { text: 'x', box: [0, 0, Number.NaN, 1] }]).map((w) => [w.text, w.box])).toEqual([
    ['Km', [0, 0, 20, 10]],
    ['12,345', [30, 0, 90, 10]],
  ]);
});
