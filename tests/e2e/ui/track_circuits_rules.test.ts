// The track-circuit sheets without a browser: the UM 71 CB form's normalisation, fields that do not apply,
// limits and meter; the panel's figures for the examples of the calculation; the equipment suggestions and what
// the workstation remembers; the printed pages of both types (strap pairs, pages per relevés, crossings, struck
// texts, the kept KRV, UBIAR limits, the red first relevé) and the fitting of texts into the form's blocks.
import { test, expect } from '@playwright/test';
import { sheet_type, type Releve, type Sheet } from '../../../web/src/maintenance/catalogue';
import { completion, count_out_of_limits, limit_text } from '../../../web/src/maintenance/rules';
import { normalise_um71cb } from '../../../web/src/maintenance/type_rules';
import { TEMPLATES, type PageSpec, type Run } from '../../../web/src/maintenance/builders';
import { strap_pair, um71_line } from '../../../web/src/maintenance/types/cdv_pages';
import { compensation, calculate_sheet, type Result } from '../../../web/src/maintenance/um71cb';
import { CELL_MAP, cell_point, fit_runs, template_runs, text_width, um71FocusCells } from '../../../web/src/maintenance/um71cb_pages';
import {
  EMPTY_HINT, current_box, manufacturer_suggestions, panel_empty, panel_model, read_store, reduced_box, remember_equipment, type_suggestions,
} from '../../../web/src/maintenance/um71cb_form';
import { entries_of } from '../../../web/src/api/ns1';

const cb = sheet_type('cdv-um71-cb')!;
const JES = 'Émission et réception sur JES';
const REC_JI = 'Réception sur joint isolant';
const EM_JI = 'Émission sur joint isolant';
const CC = '1500 V continu';
const VALID = { frequence: '1700', electrification: '25 kV ou non électrifiée', montage: JES, longueur: '150' };

function sheet(typeId: string, identification: Record<string, string> = {}, releves: Releve[] = [], over: Partial<Sheet> = {}): Sheet {
  return {
    typeId, posteId: 'p1', poste: 'SEI 13', repere: 'Z1302A', ligne: 'Lille à Douai', voie: 'V1', pk: '', logoHash: null,
    identification, items: [], releves, observations: '', ...over,
  };
}
const releve = (n: number, nature: string, values: Record<string, string> = {}, over: Partial<Releve> = {}): Releve => ({
  id: `r${n}`, date: `2026-${String(Math.floor(n / 28) + 1).padStart(2, '0')}-${String((n % 28) + 1).padStart(2, '0')}`,
  nature, agent: `Agent ${n}`, observations: '', values, items: {}, ...over,
});
const text = (v: unknown) => (Array.isArray(v) ? (v as Run[]).map((r) => r.t).join('') : String(v ?? ''));
const struck = (v: unknown) => (Array.isArray(v) ? (v as Run[]).filter((r) => r.s).map((r) => r.t.trim()).filter(Boolean) : []);
const pages = (s: Sheet): PageSpec[] => TEMPLATES[s.typeId].pages(s, undefined as never);
const block = (page: PageSpec, side: 'recto' | 'verso', name: string) => page.values![CELL_MAP[side][name].ref];

test('a new UM 71 CB sheet splits the line into its two halves and turns both synoptic switches on', () => {
  const s = normalise_um71cb(sheet('cdv-um71-cb', {}));
  expect([s.identification.ligneDe, s.identification.ligneA, s.identification.traceMontage, s.identification.repereLiaisons]).toEqual(['Lille', 'Douai', '1', '1']);
  // What was stored stays: halves already typed, a switch turned off.
  const kept = normalise_um71cb(sheet('cdv-um71-cb', { ligneA: 'Arras', traceMontage: '0' }));
  expect([kept.identification.ligneDe ?? '', kept.identification.ligneA, kept.identification.traceMontage]).toEqual(['', 'Arras', '0']);
  expect(normalise_um71cb(sheet('cdv-um71-cb', {}, [], { ligne: 'Lille' })).identification.ligneA).toBe('');
});

test('the meter counts only the listed identification fields that apply, and the measures the calculation asks', () => {
  const empty = completion(cb, normalise_um71cb(sheet('cdv-um71-cb')));
  // Repère + the 24 listed fields, of which cit, citZone… do not apply yet: cit (25 kV), piDistance (no PI), jesaMontage (no JESA).
  expect(empty.missing).toContain('Fréquence du CdV');
  expect(empty.missing).not.toContain('CIT des extrémités sur JI (1500 V)');
  expect(empty.missing).not.toContain('Distance émetteur – PI');
  expect(empty.missing).not.toContain('Trait du montage');
  const withCc = completion(cb, sheet('cdv-um71-cb', { electrification: CC, montage: EM_JI }));
  expect(withCc.missing).toContain('CIT des extrémités sur JI (1500 V)');
  // A valid BRB reception counts UBIA; a receiver does not; a CV-SJB adds its six measures.
  const measures = (id: Record<string, string>) =>
    completion(cb, sheet('cdv-um71-cb', id, [releve(0, 'Étalonnage', { tempsT: 'T', tempsH: 'S' })])).missing.find((m) => m.includes('mesure'));
  expect(measures(VALID)).toBe('Relevé du 01/01/2026 : 9 mesures à saisir');
  expect(measures({ ...VALID, montage: REC_JI })).toBe('Relevé du 01/01/2026 : 8 mesures à saisir');
  expect(measures({ ...VALID, jesa: 'JESA – BIA série AB' })).toBe('Relevé du 01/01/2026 : 15 mesures à saisir');
  expect(measures({ ...VALID, longueur: '300' })).toBe('Relevé du 01/01/2026 : 9 mesures à saisir'); // no valid result: UBIA counts
});

test('measures are checked against the computed limits of the relevé, shown under their headings', () => {
  const f = (key: string) => cb.releve.general.find((x) => x.key === key)!;
  const s = sheet('cdv-um71-cb', { ...VALID, li_ur1r2_maxi: '0,5' }, [
    releve(0, 'Étalonnage', { uve: '3,7', ur1r2: '0,36' }),
    releve(1, 'Maintenance', { uve: '3,7', ur1r2: '0,45' }),
  ]);
  // Calibration: UVE 2,6 à 3,65 and UR1R2 0,22 à 0,35 from the tables; maintenance: the typed intervention limit.
  expect(count_out_of_limits(cb, s)).toBe(3);
  expect(limit_text(f('uve'), { sheet: s, releve: s.releves[0] })).toBe('2,6 à 3,65');
  expect(limit_text(f('ur1r2'), { sheet: s, releve: s.releves[1] })).toBe('≤ 0,5');
  // Out of the tables' written rows: the typed calibration limits, and nothing else.
  const gap = sheet('cdv-um71-cb', { ...VALID, longueur: '300', et_ube_mini: '22' }, [releve(0, 'Étalonnage', { uve: '9', ube: '20' })]);
  expect(count_out_of_limits(cb, gap)).toBe(1);
});

test('compensation: 500 m is not compensated, 501 m is', () => {
  expect(compensation(500, 'JES')).toEqual({ compense: false, nc: 0, demiPas: null, longueurCalcul: null });
  expect(compensation(501, 'JES')).toEqual({ compense: true, nc: 5, demiPas: 37.5, longueurCalcul: 475 });
  expect(compensation(1250, 'EmJI')).toEqual({ compense: true, nc: 12, demiPas: 68.5, longueurCalcul: 1237 });
});

test('the panel shows the figures of the examples: KEM, KRV with its increases and the kept value, compensation', () => {
  const model = (id: Record<string, string>) => {
    const c = calculate_sheet({ ...VALID, ...id }) as Result;
    return Object.fromEntries(panel_model(c, { ...VALID, ...id }, []).figures.map((f) => [f.label, `${f.value} | ${f.note}`]));
  };
  const cases: [Record<string, string>, Record<string, string>][] = [
    [{}, { 'Puissance émetteur': 'fP | Faible puissance (CdV ≤ 500 m)', KEM: '4 | Base 4', 'KRV du BRB': '18 | Base 18', Compensation: 'CdV ≤ 500 m : non compensé | ' }],
    [{ longueur: '501', cableEm: '600' }, { 'Puissance émetteur': 'FP | Forte puissance (CdV compensé)', KEM: '5,75 | Base 5,5 · majoration +0,25 (câble 600 m)', Compensation: '5 | Pas 100 m · demi-pas 37,5 m' }],
    [{ pi: 'avec PI' }, { 'KRV du BRB': '21 | Base 18 · PI +3' }],
    [{ cableRec: '1000' }, { 'KRV du BRB': '20 | Base 18 · majoration +2' }],
    [{ krvRetenu: '17' }, { 'KRV du BRB': '17 | Réduit (réglage particulier) · calculé 18 · Base 18' }],
    [{ electrification: CC, liaisonSur: 'CIT', liaison1Type: 'CIT 1400 CT1', liaison2Type: 'CIT 1400 CT1' }, { 'KRV du BRB': '22 | Base 18 · CIT dans la zone (+20 %)' }],
    [{ montage: REC_JI }, { 'KRV du récepteur': '10 | Base 10' }],
    [{ montage: EM_JI }, { 'Puissance émetteur': 'fP | Faible puissance (émission sur JI)', KEM: '3,5 | Base 3,5' }],
  ];
  for (const [id, want] of cases) expect(model(id), JSON.stringify(id)).toMatchObject(want);
  const c = calculate_sheet({ ...VALID, jesa: 'JESA – BIA série AB' }) as Result;
  const m = panel_model(c, {}, []);
  expect(m.subtitle).toBe('1700 Hz (V1.F1) · émission et réception sur jes · 25 kV / non électrifiée');
  expect(m.cvSjb?.title).toBe('CV-SJB · 8500 Hz');
  expect(m.limits.map((l) => [l.label, l.min, l.note ?? l.max])).toContainEqual(['UBIAR (V~)', '', 'étalonnage ± 20 %']);
  expect(m.emitter[0]).toEqual({ label: 'Rapport KEM', chips: ['aucune'] });
  // Without a valid result: the error, or the hint.
  expect(panel_empty(calculate_sheet({ ...VALID, longueur: '300' }))).toBe('Table IN 00657 annexe B2 à compléter pour cette longueur.');
  expect(panel_empty(calculate_sheet({ ...VALID, longueur: '' }))).toBe(EMPTY_HINT);
});

test('the two side boxes compute on the spot from what is typed', () => {
  expect(current_box('24', '6')).toBe('Ir à régler : 7,35 mA · majoration de 22,5 %');
  expect(current_box('', '6')).toBe('saisissez l’alimentation et Ir');
  const kept = calculate_sheet({ ...VALID, krvRetenu: '17' }) as Result;
  expect(reduced_box(kept, '400')).toBe('KRV réduit : 13 · à reporter dans « KRV retenu », puis vérification et étalonnage');
  expect(reduced_box(kept, '300')).toBe('UR1R2 ≤ 300 mV : pas de réduction');
  expect(reduced_box(kept, '')).toBe('saisissez UR1R2');
});

test('equipment types: NS1 references of the row, those of the frequency and "-MOD-" first, then the remembered ones', () => {
  const rows = entries_of([
    { row: { cells: ['Émetteur UM 71', 'N.CO-EM-V1.F1'] } },
    { row: { cells: ['Émetteur UM 71', 'N.CO-EM-V2.F1'] } },
    { row: { cells: ['Émetteur TVM', 'N.CO-EM-TVM-V2.F1'] } },
    { row: { cells: ['Émetteur modulaire', 'N.CO-EM-MOD-V2.F1'] } },
    { row: { cells: ['Récepteur', 'N.CO-RE-V2.F1'] } },
    { nothing: true },
    { row: { cells: ['Transformateur d’adaptation', 'TAD-125'] } },
  ]);
  expect(rows).toHaveLength(6);
  const store = remember_equipment(read_store(null), { emetteurType: ' N.CO-EM-X ', emetteurConst: 'CSEE', recepteurConst: 'Alstom' });
  expect(type_suggestions('emetteur', '2000', rows, store)).toEqual(['N.CO-EM-MOD-V2.F1', 'N.CO-EM-V2.F1', 'N.CO-EM-V1.F1', 'N.CO-EM-X']);
  expect(type_suggestions('tadJi', '2000', rows, store)).toEqual(['TAD-125']);
  expect(manufacturer_suggestions(store).slice(0, 3)).toEqual(['Alstom', 'CSEE', 'ANSA']);
  // A known text stays in place, a new one goes first, 30 at most; unreadable content is empty.
  let many = read_store(null);
  for (let i = 0; i < 35; i++) many = remember_equipment(many, { emetteurType: `T${i}` });
  expect(many.types.emetteur).toHaveLength(30);
  expect(remember_equipment(many, { emetteurType: 'T20' }).types.emetteur[0]).toBe('T34');
  expect(read_store('{"types": 3, "constructeurs": [1, "ANSA"]}')).toEqual({ types: {}, constructeurs: ['ANSA'] });
  expect(read_store('pas du JSON')).toEqual({ types: {}, constructeurs: [] });
});

test('UM71 C: the settings page, then one measures page per 24 relevés; straps in the two cells of their pair', () => {
  const releves = Array.from({ length: 25 }, (_, n) => releve(n, n === 0 ? 'Étalonnage' : 'MP – Maintenance préventive', { s12UEM: '45', shunt: n === 1 ? '1' : '' }, { observations: n === 0 ? 'Réglage' : '' }));
  const ps = pages(sheet('cdv-um71', { cecS11: 'A4 à C4', crrS2: 'A6à A22', lfrS41: 'C26', outilDate: '2025-02-03' }, releves));
  expect(ps.map((p) => p.sheet)).toEqual(['Fiche de réglages', 'Fiche de mesures', 'Fiche de mesures']);
  expect([ps[0].values!.A51, ps[0].values!.D51, ps[0].values!.BY53, ps[0].values!.CB53, ps[0].values!.BH57, ps[0].values!.BK57]).toEqual(['A4', 'C4', 'A6', 'A22', 'C26', '']);
  expect([ps[0].values!.BR63, ps[0].values!.S6]).toEqual(['03/02/2025', 'Ligne de Lille à Douai']);
  expect([ps[1].values!.A43, ps[1].values!.BW43, ps[1].values!.BY43, ps[1].values!.BW45, ps[1].values!.BS45, ps[1].values!.Q43]).toEqual([
    '01/01/2026', 'ETAL', 'Réglage – Agent 0', 'MP', 'X', '45',
  ]);
  expect(ps[2].values!.A43).toBe('25/01/2026');
  expect(ps[2].values!.A45).toBeUndefined();
  expect(strap_pair('sans strap')).toEqual(['sans strap', '']);
  expect([um71_line(''), um71_line('ligne 226 000'), um71_line('Paris à Lille')]).toEqual(['', 'ligne 226 000', 'Ligne de Paris à Lille']);
});

test('UM 71 CB recto: a valid result crosses what the terminations do not use and draws the trace', () => {
  const s = normalise_um71cb(sheet('cdv-um71-cb', { ...VALID, montage: REC_JI, shunt: '0,25 Ω', pi: 'avec PI', liaisonSur: 'CIT', liaison1Km: '12+400', liaison1Type: 'CIT 1400 CT1', liaisonEm: 'Oui' }));
  const [recto, verso] = pages(s);
  const crossed = recto.crosses!.map((c) => c.from);
  const at = (name: string) => CELL_MAP.recto[name].ref;
  expect(crossed).toEqual(expect.arrayContaining([at('tEmJi'), at('tRecJes'), at('jesaT'), at('jesaC'), at('FP'), at('biaType'), at('brbType'), at('citRecType'), at('sjbLabel')]));
  expect(crossed).not.toContain(at('tRecJi'));
  expect(crossed).not.toContain(at('horsJes'));
  expect(struck(block(recto, 'recto', 'horsJes'))).toEqual(['SV-PMM', 'Self (ancienne CI 50Hz)']);
  expect(struck(block(recto, 'recto', 'shunt'))).toEqual(['0,15 Ω']);
  expect(struck(block(recto, 'recto', 'pi'))).toEqual(['sans']);
  expect(struck(block(recto, 'recto', 'em'))).toEqual(['Non']);
  expect(text(block(recto, 'recto', 'ligne'))).toMatch(/Lille.*Douai.*V1.*25 kV/);
  // The trace and one link marker (line, circle, "LT 12,400").
  expect(recto.traces).toHaveLength(2);
  expect(recto.traces![0]).toMatchObject({ color: 'D7263D', width: 2.6, opacity: 0.85 });
  expect(recto.shapes!.map((x) => x.text ?? x.kind)).toEqual(['ellipse', 'LT 12,400']);
  // The reception straps on the verso: the receiver's table, the BRB block struck out.
  expect(text(block(verso, 'verso', 'recepteur'))).toContain('R3');
  expect(struck(block(verso, 'verso', 'brbRec')).length).toBeGreaterThan(0);
  // Switches off: no trace, no marker.
  const off = pages({ ...s, identification: { ...s.identification, traceMontage: '0', repereLiaisons: '0' } })[0];
  expect([off.traces, off.shapes]).toEqual([[], []]);
});

test('UM 71 CB: no link at all crosses the whole link area; the kept KRV prints struck, followed by the kept value', () => {
  const s = normalise_um71cb(sheet('cdv-um71-cb', { ...VALID, krvRetenu: '17' }));
  const [recto, verso] = pages(s);
  expect(recto.crosses).toContainEqual({ from: CELL_MAP.recto.horsJes.ref, to: CELL_MAP.recto.liaison3Kca.end, both: true, fill: 'E6E6E6' });
  for (const v of [block(recto, 'recto', 'krvTotal'), block(verso, 'verso', 'krv')]) {
    expect(struck(v)).toEqual(['18']);
    expect(text(v)).toMatch(/18 17/);
  }
  // An incomplete identification: nothing that needs a result is crossed but the two JESA blocks (and what is empty);
  // templates stay.
  const [bare] = pages(normalise_um71cb(sheet('cdv-um71-cb', { frequence: '1700' })));
  expect(bare.crosses!.map((c) => c.from)).toEqual([CELL_MAP.recto.horsJes.ref, CELL_MAP.recto.jesaT.ref, CELL_MAP.recto.jesaC.ref, CELL_MAP.recto.ag1.ref]);
  expect(text(block(bare, 'recto', 'kemTotal'))).toBe('KEM = ........');
  expect(bare.traces).toEqual([]);
});

test('UM 71 CB verso: 15 relevés a page, the first of the sheet in red, UBIAR ± 20 % once a calibration holds one', () => {
  const jesa = { ...VALID, jesa: 'JESA – BIA série AB' };
  const releves = Array.from({ length: 17 }, (_, n) => releve(n, n === 0 ? 'Étalonnage' : 'Maintenance', { ube: '24', ...(n === 0 ? { ubiar: '2,5', urel: '25', shunt: '1' } : {}) }));
  const ps = pages(normalise_um71cb(sheet('cdv-um71-cb', jesa, releves)));
  expect(ps.map((p) => p.sheet)).toEqual(['Recto', 'Verso', 'Verso']);
  const [line0, line1] = CELL_MAP.ops;
  const colour = (v: unknown) => (v as Run[])[0]?.c;
  expect(colour(ps[1].values![line0[0]])).toBe('FF0000');
  expect(colour(ps[1].values![line1[0]])).toBeUndefined();
  expect(colour(ps[2].values![line0[0]])).toBeUndefined();
  expect(text(ps[1].values![line0[20]])).toBe('URel 25 V');
  expect([text(ps[1].values![line0[17]]), text(ps[1].values![line0[21]]), text(ps[1].values![line1[22]])]).toEqual(['X', 'X', 'X']);
  expect(text(ps[2].values![line0[0]])).toBe('16/01/26');
  expect(ps[2].values![CELL_MAP.ops[2][0]]).toBeUndefined();
  expect(ps[2].clear).toContain(CELL_MAP.ops[14][25]);
  expect(text(block(ps[1], 'verso', 'et_ubiar_maxi'))).toContain('3');
  expect(text(block(ps[1], 'verso', 'et_ubiar_mini'))).toContain('2');
  const none = pages(normalise_um71cb(sheet('cdv-um71-cb', jesa, [releve(0, 'Maintenance', { ubiar: '2,5' })])))[1];
  expect(text(block(none, 'verso', 'et_ubiar_maxi')).trim()).toBe('......');
  // Straps of the CV-SJB in current at 1 700 Hz: C+C1 on emission (SDCP 2 – 3), C+C1+C2 on reception (SVMS B2 – C1,
  // C1 – C2): only 3 – 4 is struck.
  expect(['b2c1', 'c1c2', 's23', 's34'].map((n) => struck(block(ps[1], 'verso', n)).length)).toEqual([0, 0, 0, 1]);
});

test('texts are fitted to their block and the trace points turned into cells', () => {
  const long = template_runs('Un texte beaucoup trop long pour cette case étroite du formulaire', 8);
  const fitted = fit_runs(long, 60, 40);
  expect(text(fitted)).toContain('\n');
  expect(Math.max(...fitted.map((r) => r.sz!))).toBeLessThan(8);
  expect(Math.min(...fitted.map((r) => r.sz!))).toBeGreaterThanOrEqual(4);
  expect(fit_runs(template_runs('K_CA = 10', 8), 200, 20).map((r) => [r.t, r.va, r.sz])).toEqual([['K', undefined, 8], ['CA', 'sub', 8], [' = 10', undefined, 8]]);
  // Lines that all hold " à " are aligned on it.
  const aligned = fit_runs([{ t: 'V8 à V7\nV10 à V2', sz: 8 }], 300, 60);
  expect(text(aligned).split('\n')[0].startsWith('\u00a0')).toBe(true);
  expect(text_width('ii')).toBeLessThan(text_width('MM'));
  const g = CELL_MAP.grid.Recto;
  expect(cell_point(g, [g.x[1] + (g.x[2] - g.x[1]) / 2, g.y[0]])).toEqual({ ref: 'B1', fx: 0.5, fy: 0 });
  expect(um71FocusCells('emetteurSerie')).toEqual([{ page: 0, ref: CELL_MAP.recto.emetteurType.ref }]);
  expect(um71FocusCells('krvRetenu')).toEqual([{ page: 0, ref: CELL_MAP.recto.krvTotal.ref }, { page: 1, ref: CELL_MAP.verso.krv.ref }]);
  expect(um71FocusCells('zone').map((x) => x.page)).toEqual([0, 1]);
});

test('UM 71 CB at a length the shipped tables do not give: the sheet prints what is typed, its calculated places marked', () => {
  // 300 m lies between two written rows of the JES KRV table of 1 700 Hz.
  const s = normalise_um71cb(sheet('cdv-um71-cb', { ...VALID, longueur: '300', kcAutre: '12', li_ibe_maxi: '1,2' }));
  const [recto, verso] = pages(s);
  for (const name of ['kemBase', 'kemTotal', 'krvBase', 'krvTotal', 'kca', 'kcr', 'kce']) {
    expect([name, text(block(recto, 'recto', name))]).toEqual([name, expect.stringContaining('à compléter')]);
  }
  for (const name of ['kem', 'kce', 'kca', 'krv', 'kcr']) {
    expect([name, text(block(verso, 'verso', name))]).toEqual([name, expect.stringContaining('à compléter')]);
  }
  // What was typed prints as typed; the calibration limits keep their dots to be filled by hand.
  expect(text(block(recto, 'recto', 'longueur'))).toContain('300');
  expect(text(block(recto, 'recto', 'kcAutre'))).toContain('12');
  expect(text(block(verso, 'verso', 'li_ibe_maxi'))).toContain('1,2');
  expect(text(block(verso, 'verso', 'et_uve_maxi'))).toBe('......');
  // As the panel's note says, the form has no field for what the tables would give.
  const fields = new Set(cb.identification.map((f) => f.key));
  for (const key of ['kem', 'krv', 'kca', 'kce', 'kcr', 'et_uve_maxi', 'et_uvr_maxi', 'et_ubia_maxi', 'et_ur1r2_maxi', 'et_ir_maxi']) {
    expect([key, fields.has(key)]).toEqual([key, false]);
  }
  for (const key of ['et_ibe_maxi', 'et_iber_mini', 'li_ur1r2_maxi', 'u0']) expect([key, fields.has(key)]).toEqual([key, true]);
  // A valid result and an incomplete identification mark nothing.
  for (const other of [normalise_um71cb(sheet('cdv-um71-cb', VALID)), normalise_um71cb(sheet('cdv-um71-cb', { frequence: '1700' }))]) {
    const [r, v] = pages(other);
    expect(text(block(r, 'recto', 'kemTotal'))).not.toContain('à compléter');
    expect(text(block(v, 'verso', 'krv'))).not.toContain('à compléter');
  }
});
