// The two built-in fiche templates checked for their structure, not their wording: the fiche lists with their
// numbers, titles, specialities, families and kinds as the instructions' annexes give them, the section titles,
// the operation counts, the Torches example word for word, the blank fiche; then every fiche of both templates
// instantiated (unit, survey, generic fiche and its group) and pointed to the end.
import { test, expect } from '@playwright/test';
import { TEMPLATES, type TemplateFiche } from '../../../web/src/cahier_vt/templates';
import {
  all_conform, all_conform_plan, fiche_progress, issue_text, progress_text, set_measure, new_book, operations_of, take_template_operations, template_sections_for,
  type BookKind, type CahierVt, type Stamp,
} from '../../../web/src/cahier_vt/model';
import { ensure_generic, linked_templates, new_group, new_survey, new_unit, SURVEY_FAMILIES } from '../../../web/src/cahier_vt/creation';
import { fill_row } from '../../../web/src/cahier_vt/groups';
import { templates_by_family } from '../../../web/src/cahier_vt/layout';
import { cited_numbers } from '../../../web/src/cahier_vt/repertoire';

const VT_LIST =
  "1 Mécanismes d'Aiguilles, 2 Contrôleurs conduit, 3 Contrôleurs VCC, 4 Centres à accus, 5 Armoires extérieures, 6 STM, 7 Baies informatiques, 8 Câbles, 9 Cadres Jeumont, 10 Circuits de voie sans joint court, 11 Circuits de voie sans joint à boucle, 12 Circuits de voie ITE, 13 Circuits de voie UM 71, 14 Châssis, 15 Conformité de câblage, 16 Détecteurs électromécaniques, 17 Pédales électroniques, 18 DCV - DCR, 19 Guérites, 20 KVB Points d'Informations, 21 KVB Coffrets codeurs, 22 Aménagement des locaux de signalisation, 23 Coffrets annulation de transit, 24 Répétiteurs électromécaniques, 25 Serrures - Transmetteurs, 26 Sonneries, 27 CM - VCM, 28 Téléphones et VAT, 29 Boutons - Commutateurs, 30 Verrous de poste - Verrous sur leviers - Commutateurs verticaux, 31 Boucles à sauts de phase, 32 Tableaux lumineux - caissons, 33 Crocodiles, 34 Détonateurs, 35 Panneaux lumineux, 36 Repères et jalons LGV, 37 PN, 38 Pictogrammes - TVP - DAELZD - DATZD, 39 Relevé du matériel de signalisation, 40 Retour traction 1500 V, 41 Retour traction 25KV, 42 Mécanismes électriques de sectionneur, 45 Pancartes - Tableaux non éclairés, 46 Balises fixes, polarisées, commutables, 47 Réchauffages d'aiguilles, 48 Baies alimentations, 49 DBC, 50 Eurobalises Points d'Informations, 51 Balises KCVP - KCVB, 52 Artères - Chambres de tirage, 53 Massifs de signaux, 54 Parachèvements, 55 ETCS Coffrets LEU – Micro Codeur - ALIS, 56 Télésurveillance Coffrets SIAM, 57 Torches, 100 Regroupements, 101 ADV - Aiguillage – Cœur pointe mobile, 102 ADV - Taquet-d'arrêt – Dérailleur - Enrailleur, 103 VCC - VPM, 104 Dispositif Complémentaire de Calage, 105 Dispositif de Verrouillage Talonnable, 106 Griffe d’aiguille, 107 Dispositif de manœuvre TR-TF-Électrique pour ADV – Verrou de tringle, 108 Verrou de tringle, 109 Signal – Tableau - Caisson, 110 Enclenchement – Cadenassement, 111 TR – TF compensée – Non compensée, 112 Levier campagne, 113 Levier – Manette de Poste, 114 Verrou - VCM/CM - Verrou Commutateur - Commutateur, 115 Soubassement, 116 Table – Enclenchement mécanique, 117 Assistance à la manœuvre, 200 Fiche vierge";
const CONTROLS_LIST =
  '1 Mécanismes d’aiguilles, 2 Contrôleurs conduits, 3 Contrôleurs VCC, 4 Centres à accus, 5 Armoires extérieures, 6 STM, 7 Baies informatiques, 901 Déroulage des câbles en extérieur, 902 Raccordement des câbles, 903 BJ câbles, 9 Cadres Jeumont, 10 Circuits de voie sans joint court, 11 Circuits de voie sans joint à boucle, 12 Circuits de voie ITE, 13 Circuits de voie UM 71, 931 Circuits de voie UM 71 C TVM 300, 14 Châssis, 15 Conformité de câblage, 16 Détecteurs électromécaniques, 17 Pédales électroniques, 18 DCV – DCR, 19 Guérites, 20 KVB points d’information, 21 KVB coffrets codeurs, 22 Aménagement des locaux, 23 Coffrets d’annulation de transit, 24 Répétiteurs électromécaniques, 25 Serrures – Transmetteurs, 26 Sonneries, 27 Commutateurs – VCM, 28 Téléphones et VAT, 30 Verrous de poste, 31 Boucles à saut de phase, 32 Tableaux lumineux – Caissons, 33 Crocodiles, 34 Détonateurs, 35 Panneaux lumineux, 36 Repères et jalons LGV, 37 Passages à niveau, 38 Pictogrammes – TVP – DAELZD – DATZD, 39 Relevé du matériel de signalisation, 40 Retour traction 1 500 V, 41 Retour traction 25 kV, 45 Pancartes – Tableaux, 46 Balises fixes, polarisées, commutables, 47 Réchauffage d’aiguilles, 48 Baies d’alimentation, 49 DBC, 50 Eurobalises – Points d’information, 51 Balises KCVP – KCVB, 52 Artères – Chambres de tirage, 53 Massifs de signaux, 54 Parachèvements, 55 ETCS coffrets LEU – Micro-codeur – ALIS, 56 Télésurveillance coffrets SIAM, 100 Regroupements, 200 Fiche vierge';

/** "1 Title, 2 Title, …" into pairs; a title may hold commas, a number never follows one inside a title. */
const pairs = (list: string): [number, string][] =>
  list.split(/, (?=\d+ )/).map((item) => {
    const m = /^(\d+) (.*)$/.exec(item)!;
    return [Number(m[1]), m[2]];
  });

const span = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const FAMILIES: [string, number[]][] = [
  ['Aiguilles', [1, 2, 3, 47]],
  ['Centres d’appareillage de signalisation', [4, 5, 6, 19, 22]],
  ['Baies', [7, 48]],
  ['Câbles', [8, 901, 902, 903]],
  ['Circuits de voie', [...span(9, 13), 931]],
  ['Châssis', [14]],
  ['Conformité de câblage', [15]],
  ['Détecteurs', [16, 17]],
  ['Dispositifs de protection des voies', [18]],
  ['Points d’informations', [20, 50, 51]],
  ['Divers', [21, ...span(23, 31), 46, 49, 52, ...span(54, 57)]],
  ['Panneaux', [...span(32, 36), 45, 53]],
  ['Passages à niveau', [37, 38]],
  ['Relevé du matériel', [39]],
  ['Retour traction', [40, 41]],
  ['Sectionneurs caténaire', [42]],
  ['Fiches de regroupement', [100]],
  ['Signalisation mécanique', span(101, 117)],
  ['Fiches locales', [200]],
];

const USUAL = [
  'Implantation', 'Pose', 'Repérage', 'Conformité détaillée de réalisation', 'Mesures, réglages électriques et mécaniques',
  'Opérations diverses, plombages, cadenassements', 'Approvisionnement matériel', 'Documents',
];
const ALLOWED: Record<BookKind, string[]> = {
  vt: [...USUAL, "Conformité détaillée de l'installation"],
  controles: [...USUAL, "Conformité détaillée de l'installation", 'Relevés', 'Mesures', 'Opérations diverses, cadenassement'],
};

const TORCHES: [string, string[]][] = [
  ['Implantation', ['Distance au point protégé']],
  ['Conformité détaillée de réalisation', [
    'Type de torche', 'Intégrité de la torche dont la présence du bouchon de protection', 'Circuit de commande de l’allumage',
    'Longueur du câble d’alimentation', 'Câbles (voir fiche 8)',
  ]],
  ['Mesures, réglages électriques et mécaniques', ['tension et polarités d’alimentation, simulation d’allumage', 'Résistance de stabilisation']],
  ['Opérations diverses, plombage, cadenassement', ['Absence de masquage, visibilité', 'Durée de vie / date de fabrication', 'Bon maintien des trois agrafes']],
  ['Approvisionnement matériel', ['Torche']],
  ['Documents', ['Fiche(s) de contrôles correspondantes']],
];

const CASES: { kind: BookKind; list: string; fiches: number; operations: number; measures: number; source: string }[] = [
  { kind: 'vt', list: VT_LIST, fiches: 74, operations: 820, measures: 22, source: 'IG93223 version 01 du 22-02-2022 — annexe 2 (trame KORVEL)' },
  { kind: 'controles', list: CONTROLS_LIST, fiches: 57, operations: 912, measures: 77, source: 'IG97121 version 01 du 22-02-2022 — annexe 3' },
];

// The wordings that ask for a measured value (a voltage, an insulation, a current, a duration, a resistance, a length,
// a frequency, a delay or a PK read on site): those operations carry a value, and a C needs the measure; no other does
// (a delay checked "conforme au dossier" is a check, not a reading).
const MEASURE =
  /^(Courant de manœuvre|Tensions? |tension et polarités|Isolement |Durée de (descente|manœuvre)|Délai entre .*(routiers|lisses)$|Consommation|Résistance |Référence et longueur|Affaiblissement|Fréquence du circuit$|Longueur du circuit|Niveau du courant|Distances mesurées|PK relevé|Profondeur de pose relevée)/;

const blank_book = (kind: BookKind): CahierVt =>
  new_book({
    kind, me: 'me', myName: 'Hélène Fabre', title: 'Poste 77', number: '77', indice: '0', establishment: 'Infrapôle', establishmentId: null,
    logoHash: null, chantier: 'Vémars', uo: '', location: '', line: '', perimeter: '', externalControl: false, preparationName: 'Fabre',
  });
const count = (f: TemplateFiche) => f.sections.reduce((n, s) => n + s.operations.length, 0);
const bytes = (s: string) => new TextEncoder().encode(s).length;

for (const c of CASES) {
  const t = TEMPLATES[c.kind];

  test(`${c.kind}: the template lists its fiches as the annex does, with their speciality, family and kind`, () => {
    expect(t.source).toBe(c.source);
    expect(t.fiches).toHaveLength(c.fiches);
    expect(t.fiches.map((f) => [f.number, f.title])).toEqual(pairs(c.list));
    for (const f of t.fiches) {
      const family = FAMILIES.filter(([, numbers]) => numbers.includes(f.number)).map(([name]) => name);
      const kind = f.number === 39 ? 'releve' : f.number === 100 ? 'regroupement' : f.number === 200 ? 'local' : 'type';
      const speciality = f.number >= 101 && f.number <= 117 ? 'SM' : f.number === 100 || f.number === 200 ? 'SE/SM' : 'SE';
      expect([f.family, f.kind, f.speciality, f.shown], `fiche ${f.number}`).toEqual([family[0], kind, speciality, undefined]);
    }
  });

  test(`${c.kind}: ${c.operations} operations in all, ${c.measures} asking for a measure, under usual section titles and the record limits`, () => {
    expect(t.fiches.reduce((n, f) => n + count(f), 0)).toBe(c.operations);
    expect(t.fiches.reduce((n, f) => n + f.sections.reduce((k, s) => k + s.operations.filter((o) => o.value).length, 0), 0)).toBe(c.measures);
    const numbers = new Set(t.fiches.map((f) => f.number));
    // Every fault is named, so that one run lists them all (an expect per operation would be slow too).
    const faults: string[] = [];
    for (const f of t.fiches) {
      const where = `fiche ${f.number}`;
      // The survey and the group fiche carry no operations of their own; every other fiche has some.
      if ((f.kind === 'releve' || f.kind === 'regroupement') !== (f.sections.length === 0)) faults.push(`${where}: sections`);
      if (f.kind !== 'releve' && f.kind !== 'regroupement' && count(f) === 0) faults.push(`${where}: no operation`);
      if (f.sections.length > 40) faults.push(`${where}: over 40 sections`);
      const labels = new Set<string>();
      for (const s of f.sections) {
        if (!(c.kind === 'vt' && f.number === 57) && !ALLOWED[c.kind].includes(s.title)) faults.push(`${where}: section ${s.title}`);
        if (f.kind === 'type' && s.operations.length === 0) faults.push(`${where}: empty section ${s.title}`);
        if (s.operations.length > 120) faults.push(`${where}: over 120 operations in ${s.title}`);
        for (const o of s.operations) {
          if (o.value !== MEASURE.test(o.label)) faults.push(`${where}: ${o.value ? 'a value asked of' : 'no value asked of'} ${o.label}`);
          if (!o.label.trim() || o.label !== o.label.trim() || bytes(o.label) > 1000) faults.push(`${where}: label «${o.label}»`);
          if (/à compléter/i.test(o.label)) faults.push(`${where}: placeholder ${o.label}`);
          if (labels.has(o.label)) faults.push(`${where}: repeated ${o.label}`);
          labels.add(o.label);
          // A "voir fiche <n>" line opens a fiche of the same template, never the survey.
          for (const n of cited_numbers(o.label)) if (!numbers.has(n) || n === 39 || n === f.number) faults.push(`${where}: ${o.label}`);
        }
      }
    }
    expect(faults).toEqual([]);
  });

  test(`${c.kind}: the blank fiche has the eight usual sections, empty but for "Documents"`, () => {
    const blank = t.fiches.find((f) => f.number === 200)!;
    expect(blank.sections.map((s) => s.title)).toEqual(USUAL);
    expect(blank.sections.filter((s) => s.operations.length > 0).map((s) => s.title)).toEqual(['Documents']);
  });

  test(`${c.kind}: every template fiche is instantiated and pointed to the end`, () => {
    const me: Stamp = { me: 'me', fullName: 'Hélène Fabre', name: 'FABRE', function: 'Technicien', visa: 'HFA', date: '2026-03-01', at: '2026-03-01T08:00:00Z' };
    let book = blank_book(c.kind);
    const ids = new Set<string>();
    const faults: string[] = [];
    const shape = (sections: { title: string; operations: { label: string; value: boolean }[] }[]) =>
      JSON.stringify(sections.map((s) => [s.title, s.operations.map((o) => [o.label, o.value])]));
    for (const tf of t.fiches) {
      if (tf.kind === 'regroupement') continue;
      const f = tf.kind === 'releve' ? new_survey(c.kind, SURVEY_FAMILIES[0], 'Poste 77', 'me') : new_unit(c.kind, tf.number, `Installation ${tf.number}`, 'me');
      const where = `fiche ${tf.number}`;
      if (f.kind !== (tf.kind === 'releve' ? 'releve' : 'unit') || f.template !== tf.number || f.templateTitle !== tf.title) faults.push(`${where}: fiche`);
      // The template's sections, every operation with a new identifier, applicable, no tolerance, not added.
      if (shape(f.sections ?? []) !== shape(tf.kind === 'releve' ? [] : tf.sections)) faults.push(`${where}: sections`);
      for (const o of operations_of(f)) {
        if (!/^[0-9a-f]{20}$/.test(o.id) || ids.has(o.id)) faults.push(`${where}: identifier ${o.id}`);
        ids.add(o.id);
        if (!o.applicable || o.tolerance !== '' || o.added) faults.push(`${where}: ${o.label}`);
      }
      book = { ...book, fiches: [...book.fiches, f] };
      // An operation that asks for a measure waits for it: "Tout passer en conforme" leaves it until one is entered.
      const measured = operations_of(f).filter((o) => o.value);
      const waiting = all_conform_plan(f).waiting;
      if (waiting.length !== measured.length || waiting.some((o, i) => o.id !== measured[i].id)) faults.push(`${where}: ${waiting.length} waiting`);
      for (const o of measured) book = set_measure(book, f.id, o.id, '12,5', me)!;
      // "Tout passer en conforme" then points every operation, so that the fiche's progress is whole.
      book = all_conform(book, f.id, me);
      const made = book.fiches.at(-1)!;
      if (measured.some((o) => made.records?.[o.id]?.value !== 'C' || made.records?.[o.id]?.measure !== '12,5')) faults.push(`${where}: measures`);
      // A survey counts once, when it has a material line (none yet).
      const p = fiche_progress(book, book.fiches.at(-1)!);
      const [done, whole] = tf.kind === 'releve' ? [0, 1] : [count(tf), count(tf)];
      if (p.done !== done || p.total !== whole) faults.push(`${where}: ${p.done}/${p.total}`);
      // Its "voir fiche" lines offer the fiches they name, as the creation dialog does.
      const offered = linked_templates(c.kind, f).map(([n]) => n).sort().join();
      if (offered !== [...new Set(operations_of(f).flatMap((o) => cited_numbers(o.label)))].sort().join()) faults.push(`${where}: links ${offered}`);
    }
    // The group fiche points its installations on a generic fiche copied from any template fiche.
    for (const tf of t.fiches.filter((x) => x.kind === 'type' || x.kind === 'local')) {
      const made = ensure_generic(book, c.kind, tf.number, 'me');
      const group = new_group(made.generic, `Regroupement ${tf.number}`, ['I1', 'I2'], 'me');
      let b: CahierVt = { ...made.book, fiches: [...made.book.fiches, group] };
      for (const row of group.installations as { id: string }[]) b = fill_row(b, group.id, row.id, me)!;
      const p = fiche_progress(b, b.fiches.at(-1)!);
      if (p.done !== 2 * count(tf) || p.total !== 2 * count(tf)) faults.push(`regroupement on ${tf.number}: ${p.done}/${p.total}`);
    }
    expect(faults).toEqual([]);
    expect(ids.size).toBe(c.operations);
  });

  test(`${c.kind}: the choice of a unit fiche offers every fiche but the survey and the group, by family`, () => {
    const offered = templates_by_family(c.kind);
    expect(offered.flatMap(([, list]) => list.map(([n]) => n)).sort((a, b) => a - b)).toEqual(
      t.fiches.filter((f) => f.kind !== 'releve' && f.kind !== 'regroupement').map((f) => f.number).sort((a, b) => a - b),
    );
    for (const [family, list] of offered) for (const [n] of list) expect(t.fiches.find((f) => f.number === n)!.family).toBe(family);
    expect(offered.map(([family]) => family)).toEqual(FAMILIES.map(([name]) => name).filter((name) => offered.some(([f]) => f === name)));
  });
}

test('VT fiche 57 "Torches" is the example of the instructions, word for word', () => {
  const torches = TEMPLATES.vt.fiches.find((f) => f.number === 57)!;
  expect(torches.sections.map((s) => [s.title, s.operations.map((o) => o.label)])).toEqual(TORCHES);
});

test('a fiche stored before its template had operations takes them once, and only while nothing is pointed', () => {
  const old = blank_book('vt');
  const unit = { ...new_unit('vt', 13, 'Cdv 12', 'me'), sections: [] };
  const generic = { ...ensure_generic(old, 'vt', 1, 'me').generic, sections: [] };
  const pointed = { ...new_unit('vt', 1, 'Aig. 3', 'me'), sections: [], records: { gone: { value: 'C', name: 'FABRE', date: '2026-03-01', visa: 'HFA' } } };
  const survey = new_survey('vt', SURVEY_FAMILIES[0], 'Relais', 'me');
  const book: CahierVt = { ...old, fiches: [unit, pointed, survey], generics: [generic] };
  expect(template_sections_for('vt', unit).length).toBeGreaterThan(0);
  const filled = take_template_operations(book, unit.id)!;
  expect(operations_of(filled.fiches[0]).map((o) => o.label)).toEqual(TEMPLATES.vt.fiches.find((f) => f.number === 13)!.sections.flatMap((s) => s.operations.map((o) => o.label)));
  expect(filled.fiches.slice(1)).toEqual(book.fiches.slice(1));
  const again = take_template_operations(filled, unit.id);
  expect(again).toBeNull();
  expect(operations_of(take_template_operations(book, generic.id)!.generics[0]).length).toBe(count(TEMPLATES.vt.fiches[0]));
  // A pointed fiche keeps what it has; a survey has no operations to take.
  expect(take_template_operations(book, pointed.id)).toBeNull();
  expect(take_template_operations(book, survey.id)).toBeNull();
  expect(take_template_operations(book, 'absent')).toBeNull();
  // A fiche whose template this page does not hold (a later version's number) has nothing to take.
  const unknown = { ...new_unit('vt', 13, 'Cdv 14', 'me'), template: 9999, sections: [] };
  expect(template_sections_for('vt', unknown)).toEqual([]);
  expect(take_template_operations({ ...book, fiches: [unknown] }, unknown.id)).toBeNull();
  // A template of a single operation in a single section gives it; a fiche holding one operation already takes none.
  const single = TEMPLATES.vt.fiches.find((f) => f.number === 200)!;
  expect(count(single)).toBe(1);
  const lone = { ...new_unit('vt', 200, 'Unique', 'me'), sections: [] };
  const with_lone = take_template_operations({ ...old, fiches: [lone] }, lone.id)!;
  expect(operations_of(with_lone.fiches[0]).map((o) => o.label)).toEqual(single.sections.flatMap((s) => s.operations.map((o) => o.label)));
  expect(template_sections_for('vt', with_lone.fiches[0])).toEqual([]);
  expect(take_template_operations(with_lone, lone.id)).toBeNull();
});

test('a fiche’s progress and a closing issue’s count agree with their number: one is singular, two plural', () => {
  const progress: [number, number, string][] = [
    [0, 0, '0/0 vérification pointée'], [1, 1, '1/1 vérification pointée'], [1, 2, '1/2 vérifications pointées'], [3, 12, '3/12 vérifications pointées'],
  ];
  for (const [done, total, text] of progress) expect(progress_text({ done, total })).toBe(text);
  const issues: [string, string][] = [
    ['Fiche 3 : 1 opération(s) non pointée(s).', 'Fiche 3 : 1 opération non pointée.'],
    ['Fiche 3 : 2 opération(s) non pointée(s).', 'Fiche 3 : 2 opérations non pointées.'],
    ['Fiche 3 : 0 opération(s) non pointée(s).', 'Fiche 3 : 0 opération non pointée.'],
  ];
  for (const [issue, text] of issues) expect(issue_text(issue)).toBe(text);
});
