// The field calculators' rules by tables: number reading, the voltmeter method (with the readings that add
// up to U), the meters, the stored forms, the cable check, the lamp transformer couplings, and the fault
// search (diagnosis, Poste / Ligne separation, plan, megohmmeter, report).
import { test, expect } from '@playwright/test';
import { french, ohms, megohms, read_number, volts } from '../../../web/src/tools/numbers';
import {
  INSULATION_DEFAULTS, NOTES, advised_calibre, cable_check, calibre_note, compute_form, gauge_position, insulation, meter_rv,
  meter_warnings, read_insulation_form, result_lines, threshold_of, verdict, type Inputs,
} from '../../../web/src/tools/insulation';
import { COUPLINGS, LOADS, coupling_of, pick_terminal, setting } from '../../../web/src/tools/lamp_transformer';
import {
  HUMIDITY_NOTE, SAME_POLE_NOTE, cause_networks, diagnose, fault_search_defaults, megger_judgement, read_fault_search, report,
  search_plan, separation, type FaultSearch,
} from '../../../web/src/tools/fault_search';

const NB = '\u00a0';

test('typed numbers: blanks removed, the first comma a decimal point, anything else invalid', () => {
  const cases: [string, number | null, boolean][] = [
    ['', null, false],
    ['   ', null, false],
    ['24', 24, false],
    [' 1 000,5 ', 1000.5, false],
    ['0,05', 0.05, false],
    ['-3', -3, false],
    ['1,2,3', null, true],
    ['12 V', null, true],
    ['abc', null, true],
    ['1e3', 1000, false],
  ];
  for (const [text, value, invalid] of cases) expect(read_number(text), text).toEqual({ value, invalid });
  expect([ohms(null), ohms(Infinity), ohms(600), ohms(54_545.4545), ohms(2_500_000), ohms(3e9)]).toEqual([
    '—', '∞', `600${NB}Ω`, `54,55${NB}kΩ`, `2,5${NB}MΩ`, `3${NB}GΩ`,
  ]);
  expect([megohms(100_000), megohms(1234), volts(7.0267)]).toEqual([`0,1${NB}MΩ`, `0,001${NB}MΩ`, `7,03${NB}V`]);
});

const base: Inputs = { u: 24, pPlus: 2, pMinus: 20, rv: 600_000, threshold: 100_000, calibre: 30 };

test('voltmeter method: the Part’s plus-pole fault, a good network, and every refusal in its order', () => {
  const r = insulation(base);
  expect(r.status).toBe('fault');
  expect(r.pole).toBe('plus');
  expect(r.rPlus).toBeCloseTo(60_000);
  expect(r.rMinus).toBeCloseTo(600_000);
  expect(ohms(r.riso)).toBe(`54,55${NB}kΩ`);
  expect(verdict(r)).toEqual({ title: `Défaut d’isolement · 54,55${NB}kΩ`, text: 'Fuite côté pôle + : R+ est sous le seuil.' });

  const good = insulation({ ...base, pPlus: 0.5, pMinus: 0.4 });
  expect(good.status).toBe('good');
  expect(good.pole).toBe('none');
  expect(verdict(good).text).toBe('Aucun pôle ne descend sous le seuil d’acceptation.');
  expect(good.perVolt).toBeCloseTo(good.riso! / 24);

  const cases: [Partial<Inputs>, string, string[]][] = [
    [{ u: null }, 'incomplete', []],
    [{ rv: null }, 'incomplete', []],
    [{ threshold: null }, 'incomplete', [NOTES.noThreshold]],
    [{ u: 0 }, 'invalid', [NOTES.uNotPositive]],
    [{ pPlus: -1 }, 'invalid', [NOTES.plusNegative]],
    [{ pMinus: -1 }, 'invalid', [NOTES.minusNegative]],
    [{ pPlus: 0, pMinus: 0 }, 'invalid', [NOTES.bothZero]],
    // 2 % of 24 V is 0,48 V: 24,5 is beyond, 24,4 is within.
    [{ pPlus: 12, pMinus: 12.5 }, 'invalid', [NOTES.incoherent]],
  ];
  for (const [over, status, notes] of cases) {
    const out = insulation({ ...base, ...over });
    expect([out.status, out.notes], JSON.stringify(over)).toEqual([status, notes]);
  }
  expect(verdict(insulation({ ...base, u: 0 })).text).toBe(NOTES.uNotPositive);
  expect(verdict(insulation({ ...base, u: null }))).toEqual({
    title: 'En attente des mesures',
    text: 'Renseignez U, P+ et P− pour obtenir l’isolement.',
  });
});

test('readings adding up to U are a nil insulation (a dead fault), never a good one', () => {
  // The formula's own limit: a reading a hair short of U is a fault of a few hundred ohms.
  const near = insulation({ ...base, pPlus: 12, pMinus: 11.99 });
  expect(near.status).toBe('fault');
  expect(near.riso!).toBeLessThan(300);
  expect(near.notes).toEqual([NOTES.imprecise]);
  const cases: [number, number, string][] = [
    [12, 12, 'both'], // the Part's 24 / 12 / 12
    [0, 24, 'plus'], // plus pole at earth
    [24, 0, 'minus'],
    [12, 12.4, 'both'], // within 2 %
  ];
  for (const [pPlus, pMinus, pole] of cases) {
    const r = insulation({ ...base, pPlus, pMinus });
    expect([r.status, r.riso, r.pole, r.notes], `${pPlus}/${pMinus}`).toEqual(['fault', 0, pole, [NOTES.sumReachesU]]);
    expect(verdict(r).title).toBe(`Défaut d’isolement · 0${NB}Ω`);
  }
  expect(insulation({ ...base, pPlus: 0, pMinus: 24 }).rMinus).toBe(Infinity);
});

test('calibre note on analogue meters, imprecision note, and the faulty pole across the threshold', () => {
  const over = insulation({ ...base, u: 40, pPlus: 20, pMinus: 15 });
  expect(over.notes).toEqual([calibre_note(30)]);
  expect(insulation({ ...base, u: 40, pPlus: 20, pMinus: 15, calibre: null }).notes).toEqual([]);
  // Both notes when a reading is over the calibre and the sum is close to U.
  expect(insulation({ ...base, u: 40, pPlus: 20, pMinus: 19.5 }).notes).toEqual([calibre_note(30), NOTES.imprecise]);
  // Inconsistent readings over the calibre: the first note is the verdict's text.
  const bad = insulation({ ...base, u: 40, pPlus: 21, pMinus: 21 });
  expect(verdict(bad).text).toBe(calibre_note(30));
  // Poles: R+ = 600k × D / P−, R− = 600k × D / P+ against 100 kΩ.
  const poles: [number, number, string][] = [
    [2, 2, 'none'], // 6 MΩ each
    [10, 10, 'both'], // D = 4: 240 kΩ each… above; Riso 120 kΩ
    [11, 11, 'both'], // D = 2: 109 kΩ each… none below; see below
    [1, 22, 'plus'],
    [22, 1, 'minus'],
  ];
  const expected = poles.map(([p, m]) => {
    const d = 24 - p - m;
    const rp = (600_000 * d) / m;
    const rm = (600_000 * d) / p;
    return rp < 100_000 && rm < 100_000 ? 'both' : rp < 100_000 ? 'plus' : rm < 100_000 ? 'minus' : 'none';
  });
  expect(poles.map(([p, m]) => insulation({ ...base, pPlus: p, pMinus: m }).pole)).toEqual(expected);
  const spread = insulation({ ...base, pPlus: 11, pMinus: 11 });
  expect([spread.status, spread.pole]).toEqual(['fault', 'none']);
  expect(verdict(spread).text).toBe('L’isolement global est sous le seuil (fuites réparties sur les deux pôles).');
});

test('meters: internal resistance and warnings; criteria and the custom threshold; advised calibre', () => {
  const m = (meter: string, calibre = '30', sensitivity = '20', customKohms = '') => ({ meter, calibre, sensitivity, customKohms });
  const cases: [ReturnType<typeof m>, number | null, number][] = [
    [m('ca5003'), 600_000, 0],
    [m('ca5003', '0'), null, 0],
    [m('analog', '10', '5'), 50_000, 1],
    [m('analog', '10', '10'), 100_000, 0],
    [m('analog', '', '10'), null, 0],
    [m('dmm', ''), 10_000_000, 1],
    [m('custom', '', '', '632'), 632_000, 0],
    [m('custom', '', '', '10000'), 10_000_000, 0],
    [m('custom', '', '', '10001'), 10_001_000, 1],
    [m('custom', '', '', '-1'), null, 0],
  ];
  for (const [input, rv, warnings] of cases) {
    expect([meter_rv(input), meter_warnings(input).length], JSON.stringify(input)).toEqual([rv, warnings]);
  }
  expect(meter_warnings(m('analog', '10', '5'))[0]).toBe(`Voltmètre interdit : sensibilité inférieure à 10${'\u202f'}000 Ω/V.`);
  expect(threshold_of('custom', '')).toEqual({ threshold: null, rule: 'Saisir le seuil en MΩ.' });
  expect(threshold_of('custom', '0')).toEqual({ threshold: null, rule: 'Saisir le seuil en MΩ.' });
  expect(threshold_of('custom', '2,5').threshold).toBe(2_500_000);
  expect(threshold_of('temp-ext', '').threshold).toBe(500_000);
  expect([24, 0.5, 1, 1.01, 300, 1000, 1001, 0].map(advised_calibre)).toEqual([30, 1, 1, 3, 300, 1000, null, null]);
  expect([gauge_position(1e4), gauge_position(5e8), gauge_position(1), gauge_position(Infinity)]).toEqual([0, 1, 0, 1]);
});

test('the stored calculator: unreadable or foreign values give the defaults; the copied result has six lines', () => {
  expect(read_insulation_form(null)).toEqual(INSULATION_DEFAULTS);
  expect(read_insulation_form('{nope')).toEqual(INSULATION_DEFAULTS);
  expect(read_insulation_form('[1,2]')).toEqual(INSULATION_DEFAULTS);
  const f = read_insulation_form(JSON.stringify({ criterion: 'ancien', meter: 'voltmètre', u: '24', pPlus: 2, calibre: '10' }));
  expect([f.criterion, f.meter, f.u, f.pPlus, f.calibre]).toEqual(['service-int', 'ca5003', '24', '', '10']);
  const form = { ...INSULATION_DEFAULTS, u: '24', pPlus: '2', pMinus: '20' };
  expect(compute_form(form).result.status).toBe('fault');
  expect(result_lines(form)).toEqual([
    'Calcul d’isolement — méthode du voltmètre',
    `Appareil : CA 5003 S · calibre 30 V · Rv 600${NB}kΩ`,
    'U = 24 V · U+T = 2 V · U−T = 20 V',
    `Riso = 54,55${NB}kΩ · R+ = 60${NB}kΩ · R− = 600${NB}kΩ`,
    `Critère : Installation en service · 24 V poste · seuil 0,1${NB}MΩ`,
    `Défaut d’isolement · 54,55${NB}kΩ`,
  ]);
});

test('cable check: 100 and 10 MΩ·km over the length, a reading equal to the quotient conforms', () => {
  expect(cable_check('50', '0')).toEqual([]);
  expect(cable_check('50', '')).toEqual([]);
  const lines = cable_check('50', '2');
  expect(lines.map((l) => [l.label, l.conform])).toEqual([
    ['Câble neuf · 100 MΩ·km ÷ 2 km = 50 MΩ', true],
    ['Câble en service · 10 MΩ·km ÷ 2 km = 5 MΩ', true],
  ]);
  expect(cable_check('49,9', '2').map((l) => l.conform)).toEqual([false, true]);
  expect(cable_check('', '4').map((l) => l.conform)).toEqual([null, null]);
});

test('lamp transformer: the Part’s 6,0 V on coupling I, arrival mode, diode modules and the out-of-range advice', () => {
  const lamp15 = LOADS[0];
  const I = coupling_of('1P5', '1P10')!;
  const s = setting(lamp15, false, 'light', 6.0, I)!;
  expect(s.arrival).toBeCloseTo(91.25);
  const fits = Object.fromEntries(s.rows.map((r) => [r.coupling.id, r.fit]));
  expect(fits).toEqual({
    A: 'Trop haut', B: 'Trop haut', C: 'Dans la plage', D: 'Dans la plage', E: 'Trop bas', F: 'Trop bas', G: 'Trop bas', H: 'Trop bas', I: 'Trop bas',
  });
  expect(volts(s.rows[2].voltage)).toBe(`7,03${NB}V`);
  expect(volts(s.rows[3].voltage)).toBe(`6,92${NB}V`);
  expect(s.title).toBe('Mets la ligne sur 1P5 et P2 (C)');
  expect(s.text).toBe(`Tension attendue au feu : 7,03${NB}V (nominale 7,20${NB}V)`);
  // With KVB the range starts at 6,5 V: E (6,74 V) and F (6,54 V) come in, C stays the best.
  expect(setting(lamp15, true, 'light', 6.0, I)!.rows.filter((r) => r.fit === 'Dans la plage').map((r) => r.coupling.id)).toEqual(['C', 'D', 'E', 'F']);
  // Already on the best coupling.
  const C = coupling_of('P2', '1P5')!;
  const kept = setting(lamp15, false, 'arrival', 91.25, C)!;
  expect(kept.title).toBe('Garde le réglage C — 1P5 / P2');
  expect(kept.text).toBe(`7,03${NB}V au feu : dans la plage, et aucun autre couplage ne fait mieux.`);
  // Exactly at the top of the range is in it.
  expect(setting(lamp15, false, 'arrival', 87, null)!.rows[0].fit).toBe('Dans la plage');
  // Diode modules: the lowest in-range voltage, no nominal in the text.
  const diodes = LOADS[4];
  const d = setting(diodes, true, 'arrival', 105, null)!;
  const inRange = d.rows.filter((r) => r.fit === 'Dans la plage');
  expect(d.advised!.voltage).toBe(Math.min(...inRange.map((r) => r.voltage)));
  expect(d.text).not.toContain('nominale');
  // Too low everywhere: the highest of those not too high; too high everywhere: the lowest.
  expect(setting(lamp15, false, 'arrival', 60, null)!.text).toBe(
    `Au mieux 4,97${NB}V sur A (P1 / P2) : la tension d’arrivée est trop faible. Vérifie la ligne 400 Hz (section, longueur, transfo de départ) ; le transfo doit être au plus près du feu.`,
  );
  expect(setting(lamp15, false, 'arrival', 200, null)!.text).toBe(
    `Même sur I (1P5 / 1P10), 13,15${NB}V : la tension d’arrivée est trop forte. Vérifie la mesure et l’alimentation en amont.`,
  );
  expect(setting(lamp15, false, 'light', 6, null)).toBeNull();
  expect(setting(lamp15, false, 'light', null, I)).toBeNull();
  // Terminals: the last two picked; two of one side make no coupling.
  expect(pick_terminal(['1P5', '1P10'], 'P2')).toEqual(['1P10', 'P2']);
  expect(pick_terminal(['P1', 'P2'], 'P1')).toEqual(['P2', 'P1']);
  expect(coupling_of('P1', 'P5')).toBeNull();
  expect(COUPLINGS.map((k) => coupling_of(k.right, k.left)!.id).join('')).toBe('ABCDEFGHI');
});

function search(over: (s: FaultSearch) => void): FaultSearch {
  const s = fault_search_defaults();
  over(s);
  return s;
}

test('fault search: diagnosis by measure or detector, franc or resistive, threshold by installation state', () => {
  const cases: [(s: FaultSearch) => void, string, string, string][] = [
    [() => {}, 'none', 'Non relevé', 'Saisir les trois tensions ou l’état du détecteur.'],
    [(s) => (s.networks.poste.detector = 'vert'), 'healthy', 'Réseau sain', 'Détecteur au vert.'],
    [(s) => (s.networks.poste.detector = 'minus'), 'fault', 'Défaut sur 24− P', 'Signalé par le détecteur (valeur non mesurée).'],
    [(s) => Object.assign(s.networks.poste, { u: '24', plus: '0,5', minus: '0,4' }), 'healthy', 'Réseau sain', `Isolement 15,4${NB}MΩ : au-dessus du seuil.`],
    [(s) => Object.assign(s.networks.poste, { u: '24', plus: '1', minus: '22' }), 'fault', 'Défaut sur 24+ P', ''],
    [(s) => Object.assign(s.networks.poste, { u: '24', plus: '2', minus: '20' }), 'fault', 'Défaut sur 24+ P', HUMIDITY_NOTE],
    [(s) => Object.assign(s.networks.poste, { u: '24', plus: '12', minus: '12' }), 'fault', 'Défaut sur 24+ P et 24− P', HUMIDITY_NOTE],
    [(s) => Object.assign(s.networks.poste, { u: '24', plus: '-1', minus: '12' }), 'redo', 'Mesures à refaire', insulation({ ...base, pPlus: -1 }).notes[0]],
    // Measures win over the detector; an incomplete set falls back on it.
    [(s) => Object.assign(s.networks.poste, { u: '24', plus: '0,5', minus: '0,4', detector: 'plus' }), 'healthy', 'Réseau sain', `Isolement 15,4${NB}MΩ : au-dessus du seuil.`],
    [(s) => Object.assign(s.networks.poste, { u: '24', plus: '0,5', detector: 'plus' }), 'fault', 'Défaut sur 24+ P', 'Signalé par le détecteur (valeur non mesurée).'],
  ];
  for (const [set, kind, title, text] of cases) {
    const d = diagnose(search(set), 'poste');
    expect([d.kind, d.title, d.text], title).toEqual([kind, title, text]);
  }
  // Spread leaks (no pole under the threshold): the pole of lower resistance.
  const spread = diagnose(search((s) => Object.assign(s.networks.ligne, { u: '24', plus: '11,5', minus: '11' })), 'ligne');
  expect([spread.kind, spread.title]).toEqual(['fault', 'Défaut sur 24− L']);
  // The same readings on a new installation (10 MΩ) are a fault.
  const healthy = (s: FaultSearch) => Object.assign(s.networks.poste, { u: '24', plus: '0,5', minus: '0,4' });
  expect(diagnose(search((s) => { healthy(s); s.installation = 'neuve'; }), 'poste').kind).toBe('healthy');
  expect(diagnose(search((s) => { healthy(s); s.installation = 'neuve'; s.networks.poste.plus = '2'; s.networks.poste.minus = '1'; }), 'poste').kind).toBe('fault');
  expect(diagnose(search(() => {}), 'ligne').threshold).toBe(50_000);
  expect(diagnose(search((s) => (s.installation = 'provisoire')), 'ligne').threshold).toBe(500_000);
});

test('fault search: Poste / Ligne separation in its order of rules, and the plan it gives', () => {
  const both = (s: FaultSearch, p: 'plus' | 'minus', l: 'plus' | 'minus') => {
    s.networks.poste.detector = p;
    s.networks.ligne.detector = l;
  };
  const cases: [(s: FaultSearch) => void, string, string[]?][] = [
    [() => {}, 'À vérifier', ['Mesurer entre 24− P et 24− L, et entre 24+ P et 24+ L.']],
    [(s) => (s.separation.consigned = '0,05'), 'Réseaux reliés'],
    [(s) => (s.separation.consigned = '0,1'), 'Réseaux séparés'],
    [(s) => Object.assign(s.separation, { reading: 'stable', minus: '0,3' }), 'Réseaux reliés'],
    [(s) => Object.assign(s.separation, { reading: 'stable', minus: '3' }), 'Liaison possible'],
    [(s) => { Object.assign(s.separation, { reading: 'stable', minus: '0,3' }); both(s, 'plus', 'minus'); }, 'Liaison possible'],
    [(s) => Object.assign(s.separation, { reading: 'stable', minus: '0,3', consigned: '5' }), 'Réseaux séparés'],
    [(s) => both(s, 'plus', 'plus'), 'Liaison possible', [SAME_POLE_NOTE]],
    [(s) => both(s, 'plus', 'minus'), 'À vérifier'],
    [(s) => { both(s, 'plus', 'plus'); s.separation.consigned = '20'; }, 'Réseaux séparés'],
    [(s) => (s.separation.reading = 'flottante'), 'Réseaux séparés'],
  ];
  for (const [set, title, reasons] of cases) {
    const s = search(set);
    const sep = separation(s, diagnose(s, 'poste'), diagnose(s, 'ligne'));
    expect(sep.title, JSON.stringify(s.separation) + JSON.stringify(s.networks)).toBe(title);
    if (reasons) expect(sep.reasons).toEqual(reasons);
  }
  const plan = (set: (s: FaultSearch) => void) => {
    const s = search(set);
    const p = diagnose(s, 'poste');
    const l = diagnose(s, 'ligne');
    const out = search_plan(p, l, separation(s, p, l));
    return out.message ?? out.steps.map((x) => x.title).join(' | ');
  };
  expect(plan(() => {})).toBe('Renseigner l’étape 2 (tensions ou détecteur) pour obtenir le plan de recherche.');
  expect(plan((s) => { s.networks.poste.detector = 'vert'; s.networks.ligne.detector = 'vert'; })).toBe('Aucun défaut : les deux réseaux sont sains.');
  expect(plan((s) => (s.networks.ligne.detector = 'plus'))).toBe(
    'Accord avant de couper | Ligne : ouvrir les barrettes des câbles | Ligne : défaut toujours là, câbles ouverts | Ligne : suivre le câble en défaut | Confirmer au mégohmmètre | Après réparation : remesurer',
  );
  expect(plan((s) => both(s, 'minus', 'minus'))).toBe(
    'Accord avant de couper | Confirmer la liaison Poste / Ligne | Trouver le pont entre les réseaux | Remonter le mélange | Ligne : ouvrir les barrettes des câbles | Ligne : défaut toujours là, câbles ouverts | Ligne : suivre le câble en défaut | Poste : retirer les fusibles de départ | Poste : descendre sur le départ | Poste : parafoudres et filtres | Confirmer au mégohmmètre | Après réparation : remesurer',
  );
  // Both healthy but linked: the link steps only.
  expect(plan((s) => { s.networks.poste.detector = 'vert'; s.networks.ligne.detector = 'vert'; s.separation.consigned = '0,01'; })).toBe(
    'Accord avant de couper | Confirmer la liaison Poste / Ligne | Trouver le pont entre les réseaux | Remonter le mélange | Confirmer au mégohmmètre | Après réparation : remesurer',
  );
  // Causes: those of the faulty networks, else both.
  const causes = (set: (s: FaultSearch) => void) => {
    const s = search(set);
    return cause_networks(diagnose(s, 'poste'), diagnose(s, 'ligne'));
  };
  expect(causes(() => {})).toEqual(['poste', 'ligne']);
  expect(causes((s) => (s.networks.ligne.detector = 'minus'))).toEqual(['ligne']);
});

test('fault search: megohmmeter judgement, stored state and report', () => {
  const s = fault_search_defaults();
  const line = { network: 'ligne' as const, conductor: 'C12', mohms: '10', km: '2' };
  expect(megger_judgement(s, line)).toEqual({ limit: 5, verdict: 'Correct' });
  expect(megger_judgement({ ...s, installation: 'neuve' }, line)).toEqual({ limit: 50, verdict: 'Insuffisant' });
  expect(megger_judgement(s, { ...line, km: '', mohms: '0,04' })).toEqual({ limit: 0.05, verdict: 'Insuffisant' });
  expect(megger_judgement(s, { ...line, mohms: '' }).verdict).toBeNull();

  expect(read_fault_search('not json')).toEqual(fault_search_defaults());
  const back = read_fault_search(JSON.stringify({
    installation: 'martienne', calibre: '100', networks: { poste: { u: '24', detector: 'rouge' } },
    journal: [{ network: 'ligne', depart: 'D3', result: 'Défaut reste' }, 'x'], megger: 'nope', causes: ['a', 3],
  }));
  expect(back.installation).toBe('service');
  expect(back.calibre).toBe('100');
  expect(back.networks.poste).toEqual({ u: '24', plus: '', minus: '', detector: '' });
  expect(back.journal).toEqual([
    { network: 'ligne', depart: 'D3', result: 'Défaut reste', note: '' },
    { network: 'poste', depart: '', result: 'À tester', note: '' },
  ]);
  expect(back.megger).toEqual([]);
  expect(back.causes).toEqual(['a']);

  const filled = search((x) => {
    x.place = 'Poste 2 de Lyon';
    Object.assign(x.networks.ligne, { u: '24', plus: '1,5', minus: '21' });
    x.networks.poste.detector = 'vert';
    x.journal.push({ network: 'ligne', depart: 'Départ 4', result: 'Défaut disparaît', note: 'pluie' });
    x.megger.push(line);
    x.causes.push('Bornier de départ oxydé');
  });
  expect(report(filled).split('\n')).toEqual([
    'Recherche de défaut d’isolement – Poste 2 de Lyon',
    'Installation : En service',
    '24 V Poste : Réseau sain',
    '  U = — · 24+ P / terre = — · 24− P / terre = —',
    '  Détecteur : Vert',
    '24 V Ligne : Défaut sur 24+ L (défaut résistif)',
    '  U = 24 V · 24+ L / terre = 1,5 V · 24− L / terre = 21 V',
    `  R+ = 42,86${NB}kΩ · R− = 600${NB}kΩ · isolement = 40${NB}kΩ (seuil 0,05${NB}MΩ)`,
    'Séparation Poste / Ligne : À vérifier',
    'Sectionnement :',
    '  24 V Ligne · Départ 4 : Défaut disparaît – pluie',
    'Mégohmmètre :',
    '  24 V Ligne · C12 : 10 MΩ sur 2 km – correct',
    'Points vérifiés :',
    '  - Bornier de départ oxydé',
  ]);
  expect(french(0.05, 3)).toBe('0,05');
});
