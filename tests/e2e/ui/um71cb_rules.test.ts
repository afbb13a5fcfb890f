// The UM 71 CB adjustment calculation, by tables of identifications: the domain, compensation, KEM and KRV
// with their increases, the kept KRV, the strap tables, the limits, the CV-SJB, the absent equipment, the two
// side computations — and the parts of the standard's long tables not written here, which answer their gap
// message instead of the next row's values.
import { test, expect } from '@playwright/test';
import {
  CABLE_ERROR, DOMAIN_ERROR, GAP_ERROR, absent_equipment, calculate_sheet, cv_sjb_current, is_valid, kem_straps, reduced_krv, show,
  um71_counted_measures, um71_limits, um71_not_applicable, type Result,
} from '../../../web/src/maintenance/um71cb';
import { panel_gap_note } from '../../../web/src/maintenance/um71cb_form';

const JES = 'Émission et réception sur JES';
const REC_JI = 'Réception sur joint isolant';
const EM_JI = 'Émission sur joint isolant';
const CA = '25 kV ou non électrifiée';
const CC = '1500 V continu';

const id = (over: Record<string, string> = {}) => ({ frequence: '1700', electrification: CA, montage: JES, longueur: '150', ...over });
function valid(over: Record<string, string>): Result {
  const r = calculate_sheet(id(over));
  expect(r && 'erreur' in r ? r.erreur : null, JSON.stringify(over)).toBeNull();
  return r as Result;
}
const text = (l: { de: string; a: string } | null) => (l ? `${l.de} à ${l.a}` : '');

test('an incomplete identification gives nothing; out of the domain gives the error record alone', () => {
  expect(calculate_sheet(id({ frequence: '' }))).toBeNull();
  expect(calculate_sheet(id({ frequence: '1800' }))).toBeNull();
  expect(calculate_sheet(id({ electrification: '750 V' }))).toBeNull();
  expect(calculate_sheet(id({ longueur: 'abc' }))).toBeNull();
  const cases: [Record<string, string>, string | null][] = [
    [{ longueur: '139' }, DOMAIN_ERROR],
    [{ longueur: '140' }, null],
    [{ longueur: '2200' }, null],
    [{ longueur: '2201' }, DOMAIN_ERROR],
    [{ cableRec: '1000' }, null],
    [{ cableEm: '1000' }, null],
    [{ cableRec: '1000,5' }, CABLE_ERROR],
    [{ cableEm: '1001' }, CABLE_ERROR],
  ];
  for (const [over, error] of cases) {
    const r = calculate_sheet(id(over));
    expect(r && 'erreur' in r ? r.erreur : null, JSON.stringify(over)).toBe(error);
  }
  expect(Object.keys(calculate_sheet(id({ longueur: '139' }))!)).toEqual(['erreur']);
});

test('a length or cable that falls between the written rows of the long tables answers the gap, never the next row', () => {
  const cases: Record<string, string>[] = [
    { longueur: '300' }, // JES KRV 1700 between 200 and 475 m
    { longueur: '500' }, // KRV written (41) but the limits between 150 and 500 m are not
    { longueur: '700' }, // JES KRV between 650 and 2 150 m
    { frequence: '2300', longueur: '1000' },
    { montage: REC_JI, frequence: '2000' }, // joint-reception KRV of 2 000 Hz not written
    { cableRec: '300' }, // JES cable grid row 300 m not written
  ];
  for (const over of cases) {
    expect(calculate_sheet(id(over)), JSON.stringify(over)).toEqual({ erreur: GAP_ERROR });
    // The panel says which table is not shipped and what is left to complete.
    expect(panel_gap_note(calculate_sheet(id(over))), JSON.stringify(over)).toContain('à compléter');
  }
  expect(panel_gap_note(calculate_sheet(id({ longueur: '3000' })))).toBeNull();
  expect(absent_equipment(calculate_sheet(id({ longueur: '300' })))).toEqual(new Set());
});

test('compensation from 501 m, with the power, the KEM and the calibration limits of the length', () => {
  const short = valid({ longueur: '150' });
  expect([short.compense, short.nc, short.demiPas, short.puissance]).toEqual([false, 0, null, 'fP']);
  expect(short.kem).toEqual({ base: 4, majoration: 0, total: 4 });
  expect(short.krv.total).toBe(18);
  expect(short.limites).toEqual({ uve: [2.6, 3.65], uvr: [1.7, 2.7], ubia: [1.2, 1.9], ur1r2: [0.22, 0.35] });
  expect(short.emetteur.puissance.map(text)).toEqual(['M1 à M3']);

  const long = valid({ longueur: '501', cableEm: '600' });
  expect([long.compense, long.nc, long.demiPas, long.longueurCalcul, long.puissance]).toEqual([true, 5, 37.5, 475, 'FP']);
  expect(long.kem).toEqual({ base: 5.5, majoration: 0.25, total: 5.75 });
  expect(long.krv.base).toBe(15);
  expect(long.limites.uve).toEqual([3.6, 4.95]);
  expect(long.emetteur.puissance.map(text)).toEqual(['M1 à M3', 'M2 à M4', 'M4 à M5']);
  expect(valid({ longueur: '2200' }).krv.base).toBe(54);
});

test('KEM straps: 4, 5,5, 7,5 and one that cannot be strapped', () => {
  const cases: [number, string[], string, string][] = [
    [4, [], 'V8', 'V7'],
    [5.5, ['V7 à V5', 'V4 à V3'], 'V8', 'V2'],
    [7.5, ['V6 à V5', 'V4 à V3'], 'V8', 'V2'],
    [3.25, ['V6 à V5', 'V4 à V2'], 'V7', 'V1'],
  ];
  for (const [kem, links, haut, bas] of cases) {
    const s = kem_straps(kem)!;
    expect([s.liaisons.map(text), s.haut, s.bas], String(kem)).toEqual([links, haut, bas]);
  }
  expect(kem_straps(0)).toBeNull();
  expect(kem_straps(8)).toBeNull();
});

test('the kept KRV: only an integer from 1 to the calculated KRV minus one, then used for the straps', () => {
  const ignored = (v: string, shown: string) =>
    `KRV retenu ${shown} ignoré : le réglage particulier réduit le KRV calculé (18) à un entier de 1 à 17 (IN 00657 annexe B2 § 3.2.3 C).`;
  for (const [v, shown] of [['18', '18'], ['0', '0'], ['12,5', '12,5']]) {
    const r = valid({ krvRetenu: v });
    expect(r.krv.retenu).toBeNull();
    expect(r.alertes).toEqual([ignored(v, shown)]);
  }
  const kept = valid({ krvRetenu: '17' });
  expect(kept.krv.retenu).toBe(17);
  expect(kept.krv.total).toBe(18);
  expect([kept.reception.kind, text(kept.reception.a), text(kept.reception.b), kept.reception.liaisons.map(text)]).toEqual([
    'BRB', '7 à F1', '1 à F2', ['3 à 5', '4 à 6'],
  ]);
});

test('the reduced KRV is computed from the KRV in use: the kept one when there is one', () => {
  const kept = valid({ krvRetenu: '17' });
  expect(reduced_krv(kept, 400)).toBe(13); // round(17 × 300 / 400); the calculated 18 would give 14
  expect(reduced_krv(kept, 300)).toBeNull();
  expect(reduced_krv(valid({}), 400)).toBe(14);
  expect(reduced_krv(valid({}), 30_000)).toBe(1);
});

test('increases: the JES cable grid, the information point, the CIT in the zone counted from the links', () => {
  expect(valid({ cableRec: '1000' }).krv).toMatchObject({ base: 18, majoration: 2, total: 20 });
  expect(valid({ cableRec: '500' }).krv.majoration).toBe(1);
  // At 1 700 Hz a PI adds 3 whatever the distance, even none.
  expect(valid({ pi: 'avec PI' }).krv).toMatchObject({ pi: 3, total: 21 });
  const zone = valid({
    electrification: CC, liaisonSur: 'CIT', citZone: '', liaison1Type: 'CIT 1400 CT1 n° 12', liaison2Type: 'CIT 1400 CT1', liaison3Type: 'SV-PMM 4',
  });
  expect(zone.input.citZone).toBe(2);
  expect(zone.krv.citZone).toBe(22);
  expect(zone.krv.total).toBe(22);
  expect(zone.alertes).toEqual([
    'CIT dans la zone : 2 CIT de liaison extérieure prises en compte (KRV +20 %, IN 00657 annexe B2, planches 38 et 39) — à corriger dans « CIT dans la zone » si elle n\'est pas dans la zone.',
    'CIT de liaison extérieure SV-PMM 4 : type hors des planches 38 et 39 de l’IN 00657 annexe B2 (CIT 1000 CD, 1000 CE, 1400 CT1), majoration du KRV non déterminée — indiquer « CIT dans la zone » si elle s\'applique.',
  ]);
  const entered = valid({ electrification: CC, liaisonSur: 'CIT', citZone: '1', liaison1Type: 'CIT 1000-CD' });
  expect([entered.krv.citZone, entered.alertes]).toEqual([20, []]);
});

test('JESA: cable alert, mounting in voltage, CV-SJB settings and the absent equipment', () => {
  const jesa = valid({ jesa: 'JESA – BIA série AB', cableRec: '500' });
  expect(jesa.alertes).toEqual(['Câble de réception > 200 m : maximum 200 m avec un JESA (IN 00657 annexe B1 § 5.4).']);
  expect(jesa.cvSjb).toEqual({ freq: '1700', montage: 'courant', emission: 'C+C1', reception: 'C+C1+C2', kca: null, kce: null, ubiae: [18, 33], irec: [4, 9], urel: [20, 32] });
  const tension = valid({ jesa: 'JESA – BIA série AC', jesaMontage: 'JESA en tension' });
  expect(tension.alertes[0]).toMatch(/^JESA en tension interdit/);
  expect(tension.cvSjb).toMatchObject({ montage: 'tension', emission: null, reception: 'C+C1+C2', kca: 10, kce: 9, ubiae: [1, 1.9] });
  expect([...absent_equipment(jesa)]).toEqual(['citEm', 'baJi', 'tadJi', 'citRec']);
  expect([...absent_equipment(valid({}))]).toEqual(['citEm', 'baJi', 'tadJi', 'citRec', 'sjbBia', 'sjbBer', 'sjbShr', 'sjbTad', 'sjbRk']);
  // No JESA with a reception on an insulated joint, whatever the field says.
  expect(valid({ montage: REC_JI, jesa: 'JESA – BIA série AB' }).cvSjb).toBeNull();
});

test('terminations on insulated joints: emission CI and CIT, receiver straps', () => {
  const em = valid({ montage: EM_JI, electrification: CC, cit: 'CIT-1400 CT1 Jeumont' });
  expect([em.reseau, em.puissance, em.kem.total, em.kce, em.kca]).toEqual(['CIT1400', 'fP', 3.25, 60, 68]);
  expect(em.emetteur.sortie.map(text)).toEqual(['V1 à K', 'V7 à H']);
  expect([text(em.citEm!.condo), em.citEm!.liaisonsKca.map(text), em.citEm!.liaisonsKce]).toEqual(['H à M', ['I à L'], []]);
  expect([...absent_equipment(em)]).toEqual(['tadEm', 'svaEm', 'baEm', 'baJi', 'tadJi', 'citRec', 'sjbBia', 'sjbBer', 'sjbShr', 'sjbTad', 'sjbRk']);

  const rec = valid({ montage: REC_JI });
  expect([rec.krv.base, rec.reception.kind, text(rec.reception.a), text(rec.reception.b), rec.reception.liaisons.map(text)]).toEqual([
    10, 'Récepteur', 'R3 à R1', 'R7 à R2', ['R5 à R6'],
  ]);
  expect(rec.reception.branchement.map(text)).toEqual(['8 à V2', '9 à V3', 'R1 à R2']);
  expect([rec.kcr, rec.citRec]).toEqual([null, null]);
  expect([...absent_equipment(rec)].slice(0, 4)).toEqual(['citEm', 'bia', 'brb', 'citRec']);
  const cit1000 = valid({ montage: REC_JI, frequence: '2600', electrification: CC, cit: 'CIT-1000 CD CSEE' });
  expect([cit1000.krv.base, cit1000.kcr]).toEqual([11, 14.75]);
  expect(cit1000.alertes).toContain('CIT-1000 CD : branchements de la CIT à réaliser pour le KCR indiqué (repérage IN 00657 annexe B2, planche 40), non détaillés par l’IN.');
});

test('side computations and number display', () => {
  expect(cv_sjb_current(24, 6)).toEqual({ majoration: 22.5, courant: 6 * 1.225 });
  expect(cv_sjb_current(0, 6)).toBeNull();
  expect([show(3.25), show(1 / 3), show(null), show(NaN)]).toEqual(['3,25', '0,333', '', '']);
  expect(is_valid(null)).toBe(false);
});

test('limits of a measure: receiver UBIA, intervention limits, UBIAR ± 20 %, calculated, then typed', () => {
  const base = id({ li_ur1r2_mini: '0,2', et_ube_mini: '22', et_ube_maxi: '26', et_uve_mini: '1' });
  const cases: [string, string, Record<string, string>, [number | null, number | null] | null][] = [
    ['uve', 'Étalonnage', base, [2.6, 3.65]],
    ['ur1r2', 'Étalonnage', base, [0.22, 0.35]],
    ['ur1r2', 'Maintenance', base, [0.2, null]], // the intervention limits of a relevé that is no calibration
    ['ube', 'Maintenance', base, [22, 26]], // nothing calculated: the typed calibration limits
    ['ibe', 'Maintenance', base, null],
    ['ubia', 'Étalonnage', { ...base, montage: REC_JI }, null], // a receiver has no UBIA limits
    ['uve', 'Étalonnage', { ...base, longueur: '300' }, [1, null]], // a gap of the tables: the typed limits
  ];
  for (const [key, nature, ident, want] of cases) expect(um71_limits(key, nature, ident, []), `${key} ${nature}`).toEqual(want);
  const jesa = id({ jesa: 'JESA – BIA série AB' });
  const releves = [
    { date: '2026-01-10', nature: 'Étalonnage', values: { ubiar: '2' } },
    { date: '2026-03-10', nature: 'Étalonnage', values: { ubiar: '2,5' } },
    { date: '2026-04-10', nature: 'Maintenance', values: { ubiar: '9' } },
  ];
  expect(um71_limits('ubiar', 'Maintenance', jesa, releves)).toEqual([2, 3]);
  expect(um71_limits('ubiar', 'Maintenance', jesa, [])).toBeNull();
  expect(um71_limits('ir', 'Étalonnage', jesa, [])).toEqual([4, 9]);
  expect(um71_counted_measures(calculate_sheet(jesa))).toEqual(['ube', 'ibe', 'uem', 'uve', 'uvr', 'ubr', 'ibr', 'ur1r2', 'ubia', 'uber', 'iber', 'ir', 'ubiae', 'ubiar', 'urel']);
  expect(um71_counted_measures(calculate_sheet(id({ montage: REC_JI })))).not.toContain('ubia');
});

test('fields that do not apply say why', () => {
  expect(um71_not_applicable('cit', id())).toBe('Sans objet en 25 kV ou voie non électrifiée');
  expect(um71_not_applicable('cit', id({ electrification: CC }))).toBe('Sans objet : CdV sans extrémité sur joint isolant');
  expect(um71_not_applicable('cit', id({ electrification: CC, montage: EM_JI }))).toBeNull();
  expect(um71_not_applicable('jesaMontage', id({ jesa: 'Sans JESA' }))).toBe('Sans JESA');
  expect(um71_not_applicable('piDistance', id({ pi: 'avec PI' }))).toMatch(/^1 700 Hz : majoration de 3/);
  expect(um71_not_applicable('piDistance', id({ pi: 'avec PI', frequence: '2300' }))).toBeNull();
});
