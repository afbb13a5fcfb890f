// The memos' data and rules by tables: the cable colours of the five families, the assistant's cable answers,
// the memo and lamp searches, the signals' filter and schematics, and the help centre's search.
import { test, expect } from '@playwright/test';
import { CABLE_FAMILIES as FAMILIES, answer_cable_question, conductors, pair_counts } from '../../../web/src/memos/cables';
import { read_selection } from '../../../web/src/memos/cable_selection';
import { MEMOS, memo_count, search_memos } from '../../../web/src/memos/catalogue';
import { LAMP_SECTIONS, distinct_lamps, search_lamps } from '../../../web/src/memos/lamps';
import { CHASSIS, EQUIPMENT_CHAIN, HIERARCHY, SIGNALS, chassis_text, filter_signals, schematic, signal_by_id } from '../../../web/src/memos/signals';
import { CUTOUT_EQUIPMENT, PRINCIPLE } from '../../../web/src/memos/cutouts';
import { FIGURE_IDS, FIGURE_TITLES } from '../../../web/src/memos/cutout_figures';
import { NO_GUIDE, search_guides } from '../../../web/src/help/guides';

test('cable colours: every variant has 2 × n conductors; base, pair list and the special colour of pair 2', () => {
  for (const family of FAMILIES) {
    for (const n of pair_counts(family)) {
      const list = conductors(family, n);
      expect(list.length, `${family} ${n}`).toBe(2 * n);
      expect(list.map((c) => c.conductorNumber)).toEqual(Array.from({ length: 2 * n }, (_, i) => i + 1));
      for (const c of list) expect(c.pairNumber).toBe(Math.ceil(c.conductorNumber / 2));
    }
  }
  const colours = (family: (typeof FAMILIES)[number], n: number) => conductors(family, n).map((c) => c.color);
  expect(colours('ZUG-S', 3)).toEqual(['Blanc', 'Noir', 'Blanc', 'Bleu', 'Blanc', 'Jaune']);
  expect(colours('ZUT-S', 2)).toEqual(['Incolore', 'Noir', 'Jaune', 'Bleu']);
  expect(colours('ZPAU', 2)).toEqual(['Incolore', 'Noir', 'Jaune', 'Bleu']);
  expect(colours('ZUT-S', 6)).toEqual(colours('ZUG-S', 6));
  expect(colours('ZPGU', 28)).toEqual(colours('ZPFU', 28));
  expect(colours('ZPGU', 28).filter((_, i) => i % 2 === 1)).toEqual(colours('ZUG-S', 28).filter((_, i) => i % 2 === 1));
  expect(colours('ZPFU', 56).slice(-4)).toEqual(['Incolore', 'Bleu', 'Incolore', 'Jaune']);
  expect(conductors('ZUG-S', 12)[9]).toEqual({
    id: 'cable-expansion:1:ZUG-S:12:10',
    memo: 'Épanouissement câbles',
    family: 'ZUG-S',
    pairCount: 12,
    pairNumber: 5,
    conductorNumber: 10,
    color: 'Bleu',
    source: 'Mémo > Épanouissement câbles',
    dataVersion: 1,
  });
  expect(conductors('ZUG-S', 2)).toEqual([]);
  expect(read_selection(null)).toEqual({ family: 'ZUG-S', count: 12 });
  expect(read_selection('{"family":"ZUT-S","count":3}')).toEqual({ family: 'ZUG-S', count: 12 });
  expect(read_selection('{"family":"ZUT-S","count":6}')).toEqual({ family: 'ZUT-S', count: 6 });
  expect(read_selection('pas du json')).toEqual({ family: 'ZUG-S', count: 12 });
});

test('cable questions: the Part’s three cases and every clarification', () => {
  const text = (q: string) => answer_cable_question(q)?.text ?? null;
  expect(text('couleur du conducteur 10 en ZUG-S 12 paires')).toBe('ZUG-S 12p — Épanouissement câbles\nPaire 5 · Conducteur 10 : Bleu');
  expect(text('ZUT-S 2p paire 2')).toBe('ZUT-S 2p — Épanouissement câbles\nPaire 2 · Conducteur 3 : Jaune\nPaire 2 · Conducteur 4 : Bleu');
  expect(text('ZPGU 3 paires')).toBe('ZPGU 3p n’est pas présent dans le mémo. Variantes disponibles : 1p, 2p, 4p, 7p, 14p, 21p, 28p, 56p.');
  const cases: [string, string | null, string?][] = [
    ['Quel temps fait-il à Lyon ?', null],
    ['combien de paires dans un câble 12 ?', null],
    ['code couleur des câbles', 'Précisez un seul type de câble : ZUG-S, ZUT-S, ZPGU, ZPFU, ZPAU.'],
    ['épanouissement ZUG-S ou ZPAU 6p', 'Précisez un seul type de câble : ZUG-S, ZUT-S, ZPGU, ZPFU, ZPAU.'],
    ['ZUGS', 'ZUG-S : variantes disponibles 1p, 3p, 6p, 12p, 28p. Précisez le nombre de paires pour consulter les couleurs.'],
    ['zut – s 6p 12p', 'Précisez une seule variante ZUT-S : 2p, 6p, 12p.'],
    ['ZUG-S 12p conducteur 3 et conducteur 4', 'Précisez un seul conducteur ou une seule paire par question.'],
    ['ZUG-S 12p paire 1 conducteur 2', 'Précisez un seul conducteur ou une seule paire par question.'],
    ['ZUG-S 12p', 'Précisez un conducteur, une paire, une couleur ou demandez l’épanouissement complet du ZUG-S 12p.'],
    ['ZUG-S 12p conducteur 30', 'Aucune correspondance dans le mémo pour ZUG-S 12p (24 conducteurs).'],
    ['ZUG-S 3 paires, les fils rouges', 'Aucune correspondance dans le mémo pour ZUG-S 3p (6 conducteurs).'],
    ['ZUG-S 3p jaune', 'ZUG-S 3p — Épanouissement câbles\nPaire 3 · Conducteur 6 : Jaune', 'answered'],
    ['ZUG‑S 1p complet', 'ZUG-S 1p — Épanouissement câbles\nPaire 1 · Conducteur 1 : Blanc\nPaire 1 · Conducteur 2 : Noir', 'answered'],
  ];
  for (const [q, expected, status] of cases) {
    const a = answer_cable_question(q);
    expect(a?.text ?? null, q).toBe(expected);
    if (a) {
      expect([a.status, a.model, a.source, a.citations], q).toEqual([status ?? 'clarification_required', 'memo-local-v1', 'Épanouissement câbles', []]);
    }
  }
  expect(answer_cable_question('Les couleurs du câble ZPFU')).not.toBeNull();
  expect(answer_cable_question('zugstrasse')).toBeNull();
  expect(answer_cable_question('ZPFU 56p tous')!.text.split('\n').length).toBe(113);
});

test('memo list: search over title, description, kicker and extra words, accents and case aside', () => {
  expect(MEMOS.map((m) => m.id)).toEqual(['cable-expansion', 'signals', 'lampes', 'coupures']);
  const found = (q: string) => search_memos(q).map((m) => m.title);
  expect(found('datzd')).toEqual(['Lampes de signalisation']);
  expect(found('  ZPAU ')).toEqual(['Épanouissement câbles']);
  expect(found('epanouissement')).toEqual(['Épanouissement câbles']);
  expect(found('MANŒUVRE')).toEqual(['Signaux', 'Coupures bipolaires']);
  expect(found('paulvé')).toEqual(['Coupures bipolaires']);
  expect(found('signalisation')).toEqual(['Signaux', 'Lampes de signalisation']);
  expect(found('')).toHaveLength(4);
  expect(found('rien de tel')).toEqual([]);
  expect(MEMOS[0].words.slice(0, 2)).toEqual(['5 familles', 'jusqu’à 56 paires']);
  expect(MEMOS[1].words[0]).toBe('23 signaux');
  expect(MEMOS[2].words[0]).toBe(`${distinct_lamps()} lampes`);
  expect(distinct_lamps()).toBe(4);
  expect(MEMOS[3].words[0]).toBe('11 matériels');
  expect(CUTOUT_EQUIPMENT).toHaveLength(11);
  expect([memo_count(1), memo_count(4)]).toEqual(['1 mémo', '4 mémos']);
});

test('lamp memo: a matching title keeps all rows, otherwise only matching rows; empty sections hidden', () => {
  expect(search_lamps('')).toBe(LAMP_SECTIONS);
  expect(LAMP_SECTIONS).toHaveLength(16);
  const ids = (q: string) => search_lamps(q).map((s) => `${s.id}:${s.rows.length}`);
  expect(ids('datzd')).toEqual(['datzd:2', 'types:2', 'emploi:2', 'tolerances:2', 'periodicites:2']);
  expect(ids('7,2 V')).toEqual(['feux:1', 'datzd:1', 'types:1', 'emploi:1', 'tolerances:3', 'periodicites:1', 'usuelles:1']);
  expect(ids('7,2   v 15')).toEqual(['feux:1', 'datzd:1', 'types:1', 'emploi:1', 'tolerances:3', 'periodicites:1']);
  expect(ids('kvb')).toEqual(['feux:3', 'tolerances:6']);
  expect(ids('baf')).toEqual(['baf:2']);
  expect(ids('carrés violets')).toEqual([]);
  expect(ids('zzz')).toEqual([]);
  const feux = LAMP_SECTIONS[0];
  expect(feux.rows).toEqual([
    ['7,2 V 15 W', '7,2 V', '7,2 V', '6,5 V', '6,8 V', '150 mA (135 à 165)'],
    ['6,5 V 25 W', '6,5 V', '6,5 V', '5,9 V', '6,2 V', '267 mA (240 à 294)'],
    ['8 V 3 W', '8 V', '8 V', '7,6 V', '7,6 V', '—'],
  ]);
  expect(LAMP_SECTIONS.find((s) => s.id === 'intensites')!.rows.slice(0, 3)).toEqual([
    ['15 W', '150 mA (135 à 165)', '134 mA (121 à 147)'],
    ['25 W', '267 mA (240 à 294)', '237 mA (213 à 261)'],
    ['30 W', '300 mA (270 à 330)', '—'],
  ]);
  expect(LAMP_SECTIONS.find((s) => s.id === 'datzd')!.rows[1]).toEqual(['19,4 V 25 W', '24 V continu', '17,5 V', '19,4 V', '21,3 V', 'tous les 48 mois']);
  // Every row has a cell per column; a section without rows is one whose figures the memo does not hold.
  for (const s of LAMP_SECTIONS) {
    for (const r of s.rows) expect(r.length, s.id).toBe(s.columns.length);
    if (s.rows.length === 0) expect(s.complete, s.id).toBe(false);
  }
  expect(LAMP_SECTIONS.filter((s) => s.rows.length === 0).map((s) => s.id)).toEqual(['carres', 'pn-lampes', 'mecanique', 'tiv', 'pn', 'tml', 'temporaires']);
  // The figures of the derived sections are those of the shared tables, never others.
  const known = new Set(LAMP_SECTIONS.filter((s) => ['feux', 'datzd'].includes(s.id)).flatMap((s) => s.rows.flat()));
  for (const id of ['types', 'emploi', 'tolerances']) {
    for (const cell of LAMP_SECTIONS.find((s) => s.id === id)!.rows.flat()) if (/^\d+(,\d+)? V$/.test(cell)) expect(known.has(cell), `${id}: ${cell}`).toBe(true);
  }
});

test('signals: 23 in order, family filter and search, blinking codes circled', () => {
  expect(SIGNALS).toHaveLength(23);
  expect(SIGNALS.map((s) => s.id).join(' ')).toBe('vl vl-cl a-cl a d r30 r60 rr30 rr60 c cv s s-cl g m m-cl bande p tivm tivf tivr zr km');
  expect(filter_signals('arret', '').map((s) => s.id)).toEqual(['c', 'cv', 's', 'g']);
  expect(filter_signals('', 'clignotant').map((s) => s.id)).toEqual(['vl-cl', 'a-cl', 's-cl', 'm-cl', 'bande']);
  expect(filter_signals('', 'tiv').map((s) => s.id)).toEqual(['tivm', 'tivf', 'tivr']);
  expect(filter_signals('', 'MANŒUVRE').map((s) => s.id)).toEqual(['cv', 'm', 'm-cl']);
  expect(filter_signals('', 'pancarte z').map((s) => s.id)).toEqual(['tivm', 'zr']);
  expect(filter_signals('tableau', 'rr')).toEqual([]);
  expect([schematic('(RR)'), schematic('Z · R')]).toEqual([{ text: 'RR', blinking: true }, { text: 'Z · R', blinking: false }]);
});

test('every signal has its drawing, meaning, action and kin; the views have their texts', () => {
  for (const s of SIGNALS) {
    expect(s.meaning.trim(), s.id).not.toBe('');
    expect(s.action.trim(), s.id).not.toBe('');
    for (const t of [s.meaning, s.action, s.note ?? '']) expect(t, s.id).not.toMatch(/à compléter/);
    for (const r of s.related) expect(signal_by_id(r), `${s.id} → ${r}`).toBeTruthy();
    expect(s.related, s.id).not.toContain(s.id);
    // A blinking indication is drawn blinking, a steady one steady; lamps only for lights.
    const blinks = s.drawing.kind === 'lamps' ? s.drawing.lamps.some((l) => l.blink) : s.drawing.kind === 'bar' ? s.drawing.blink : false;
    expect(blinks, s.id).toBe(schematic(s.code).blinking);
    if (s.family === 'tableau') expect(s.drawing.kind, s.id).toBe('board');
    for (const c of s.chassis) expect(['A', 'C', 'F', 'H', 'K'], s.id).toContain(c);
  }
  expect(chassis_text(signal_by_id('c')!)).toBe('Affichable sur les châssis C, F et H.');
  expect(chassis_text(signal_by_id('km')!)).toBe('Tableau ou pancarte : ne figure sur aucun châssis-écran.');
  // The châssis C, F and H carry 5, 7 and 9 lamps; the hierarchy names every light code once.
  expect(CHASSIS.map((c) => [c.id, c.lamps.length])).toEqual([['C', 5], ['F', 7], ['H', 9]]);
  expect(HIERARCHY.flatMap((h) => h.code.split(' · '))).toEqual(['C', 'Cv', 'S', '(S)', 'D', 'RR', '(RR)', 'A', '(A)', 'R', '(R)', '(VL)', 'VL']);
  expect(EQUIPMENT_CHAIN.slice(0, 4).map((x) => [x.name, x.detail])).toEqual([
    ['Batterie', '24 V ='], ['Onduleur NS1 BAF 24', '127 V 400 Hz, 85 W'], ['Transformateur d’isolement NS1 2T1 1/1', ''],
    ['Relais BKF CL 20', 'contrôle 150 mA par lampe ± 20 %'],
  ]);
});

test('every cut-out equipment says where to connect, what to operate and what to read, with its illustrations', () => {
  expect(CUTOUT_EQUIPMENT).toHaveLength(11);
  for (const x of CUTOUT_EQUIPMENT) {
    expect(x.summary.trim(), x.id).not.toBe('');
    expect(x.connect.length, x.id).toBeGreaterThanOrEqual(3);
    expect(x.operate.length, x.id).toBeGreaterThanOrEqual(2);
    expect(x.read.length, x.id).toBeGreaterThanOrEqual(2);
    expect(x.figures.length, x.id).toBeGreaterThanOrEqual(1);
    for (const f of x.figures) expect(FIGURE_IDS, `${x.id}: ${f}`).toContain(f);
    // Both voltmeters read the same thing at each state of a sound equipment: a full or a half voltage.
    for (const r of x.read.slice(0, 2)) expect([r.state, r.v1], x.id).toEqual([r.state, r.v2]);
  }
  // The eight illustrations the memo names are all drawn, each with its title.
  expect(FIGURE_IDS.sort()).toEqual(['capot-contacts', 'circuit-vcm', 'grille-aiguille', 'grille-vcc', 'principe-ferme', 'principe-ouvert', 'schema-equivalent', 'svm-detecteur']);
  for (const id of FIGURE_IDS) expect(FIGURE_TITLES[id], id).toBeTruthy();
  expect(PRINCIPLE.setup.some((t) => t.startsWith('V1 :'))).toBe(true);
});

test('help centre: search over titles and steps, case aside', () => {
  expect(search_guides('fa')).toHaveLength(1);
  expect(search_guides('MOE')).toHaveLength(1);
  expect(search_guides('clôturer')).toHaveLength(1);
  expect(search_guides('de la réserve')).toHaveLength(1);
  expect(search_guides('signalisation ferroviaire')).toEqual([]);
  expect(NO_GUIDE).toBe('Aucun guide trouvé. Essaie « FA », « MOE » ou « clôture ».');
});
