// Phase-jump loops (BSP): the catalogue entry and the rules of the sheet — PK reading, distance and level, strap
// suggestions, CEP system and limits, default terminals, commanded messages and their per-message values.
import type { Field, Releve, Sheet, SheetType } from '../model';

const volts = (key: string, label: string, group: string, extra: Partial<Field> = {}): Field => ({ key, label, unit: 'V', kind: 'number', group, ...extra });

function bsp_releve(): Field[] {
  const out: Field[] = [1, 2, 3, 4].map((n) => ({ key: `m${n}`, label: `Msg ${n}`, kind: 'check' as const, group: 'N° de message' }));
  for (const [side, g] of [['sg', 'SG'], ['sd', 'SD']] as const) {
    out.push(
      volts(`${side}UAc`, 'UA=', `A · ${g}`, { dyn: 'bspUAdc', min: 11, max: 40 }),
      volts(`${side}UAa`, 'UA~', `A · ${g}`, { dyn: 'bspUA', min: 88, max: 117 }),
      volts(`${side}UA62`, 'UA 62,5', `A · ${g}`),
      volts(`${side}UA125`, 'UA 125', `A · ${g}`),
    );
  }
  for (const [side, g] of [['sg', 'SG'], ['sd', 'SD']] as const) {
    out.push(volts(`${side}UBc`, 'UB=', `B · ${g}`, { dyn: 'bspUBdc', min: 11 }), volts(`${side}UBa`, 'UB~', `B · ${g}`, { min: 50, max: 120 }));
  }
  out.push(volts('utbg', 'UTBG~', 'C · BG', { min: 5.1, max: 15 }), volts('utbd', 'UTBD~', 'C · BD', { min: 5.1, max: 15 }));
  return out;
}

const ADRESSES = ['A4 à C4', 'A6 à C6', 'A8 à C8', 'A10 à C10', 'A12 à C12'];

/** The fixed list of messages with their numbers ("X" for none). */
export const MESSAGES: [string, string][] = [
  ['ECSV1-Veille', '1'], ['ECSV2-Veille', '2'], ['ECSV2-ECSV2', '3'], ['ECSV1-ECSV1', '4'], ['ECSV1-ECSV2', '5'], ['C300-C430', '6'],
  ['ESL-Veille', '7'], ['ECSV1-ESL', '8'], ['ECSV2-ESL', '9'], ['Veille-CNF', '75'], ['CNF-VEILLE', '11'], ['CNF-CNF', '12'],
  ['VEILLE-VEILLE', '0'], ['K22', '73'], ['ABP', '25'], ['ELGV', '38'], ['AODJ', '44'], ['AODJ_1000-Veille', '44'], ['EODJ', '71'],
  ['ETU-STU', '76'], ['STU-ETU', '76'], ['ETU-Veille', '13'], ['STU-Veille', '14'], ['CCRX-Veille', '18'], ['CCRX-CCRy', '16'],
  ['CRSNCF-CSRSNCB', '20'], ['CRSNCB-Veille', '83'], ['CRSNCF-Veille', '84'], ['pas de message', 'X'],
];

function bsp_identification(): Field[] {
  const loc = ['tvm', 'sei', 'bes', 'biv', 'peu', 'pep', 'pc', 'pip', 'cep'].map((k) => ({ key: k, label: `${k.toUpperCase()} :`, group: 'Localisation de la CEP' }));
  const points: Field[] = [];
  for (const [k, name, borne, rep] of [
    ['sgPlus', 'SG+', '8', '(Z0.R5.8)'], ['sgMoins', 'SG-', '7', '(Z0.R5.7)'], ['sdPlus', 'SD+', '6', '(Z0.R5.6)'], ['sdMoins', 'SD-', '5', '(Z0.R5.5)'],
  ])
    points.push(
      { key: `${k}Borne`, label: `${name} : borne`, placeholder: borne, group: 'Points de mesure' },
      { key: `${k}Rep`, label: `${name} : repère`, placeholder: rep, group: 'Points de mesure' },
    );
  return [
    { key: 'pkPrci', label: 'PK PRCI/SEI/CAI', placeholder: '17920 ou 17+920', group: 'Calculs' },
    { key: 'systeme', label: 'Panier de la CEP', kind: 'select', options: ['PEU (TVM 430, baie BES)', 'PEP (SEI, baie BIV)'], group: 'Calculs' },
    { key: 'pose', label: 'Pose', kind: 'select', options: ['Pose 1', 'Pose 2', 'Pose 3', 'Pose 4'], group: 'Calculs' },
    ...points,
    ...loc,
    { key: 'cepSerie', label: 'CEP : lettre et numéro de série', group: 'Matériel' },
    { key: 'tadSerie', label: 'TAD 125 : lettre et numéro de série', group: 'Matériel' },
    { key: 'cepMes', label: 'CEP : date de mise en service', placeholder: '06/2025', group: 'Matériel' },
    { key: 'tadMes', label: 'TAD 125 : date de mise en service', placeholder: 'mai-2007', group: 'Matériel' },
    ...[1, 2, 3].map((n) => ({ key: `adresse${n}`, label: `Adresse (ligne ${n})`, kind: 'select' as const, options: ADRESSES, group: 'Réglage de la CEP' })),
    ...[1, 2, 3].map((n) => ({ key: `filtre${n}`, label: `Date et identification du filtre BSP (${n})`, group: 'Filtre et messages' })),
    ...[1, 2, 3, 4, 5, 6].map((n) => ({ key: `msg${n}`, label: `Message commandé ${n}`, kind: 'select' as const, options: MESSAGES.map(([m]) => m), group: 'Filtre et messages' })),
  ];
}

export const BSP: SheetType = {
  id: 'bsp',
  famille: 'campagne',
  label: 'Boucles à sauts de phase (BSP)',
  titre: 'Fiche de maintenance boucle à sauts de phase',
  repere: { label: 'BSP', placeholder: 'NF1302, ACCT.V1B.P…' },
  referentiel: 'IN04077 · IN04076',
  identification: bsp_identification(),
  releve: { general: bsp_releve(), natures: ['Maintenance', 'Visite sécurité', 'Contrôle IN 0498', 'Étalonnage'] },
  notes: [
    'Limites UA~ calculées selon la distance PRCI/SEI/CAI – BSP (niveau 0 : 88 à 117 V, 1 : 133 à 177 V, 2 : 198 à 262 V, 3 : 238 à 315 V) ; UA= 15 à 40 V pour les CEP de série ABx et EAx, 11 à 40 V pour les autres (UB= au moins égale) ; UB~ 50 à 120 V, UTBx~ 5,1 à 15 V (IN04077).',
  ],
  ready: true,
};

// ---------------------------------------------------------------- distance and limits

/** A PK in metres: "K+M" (M right-padded to three digits), or digits with a decimal part (below 1 000 with a point: km). */
export function read_pk(text: string | undefined): number | null {
  const t = (text ?? '').trim().replace(/\s+/g, '').replace(',', '.');
  if (!t) return null;
  let m = /^(\d+)\+(\d{1,3})$/.exec(t);
  if (m) return Number(m[1]) * 1000 + Number(m[2].padEnd(3, '0'));
  m = /^(\d+)(\.\d+)?$/.exec(t);
  if (!m) return null;
  const v = Number(t);
  return m[2] && v < 1000 ? Math.round(v * 1000) : v;
}

/** A PK as printed: kilometres, "+", three digits of metres; as typed when unreadable. */
export function print_pk(text: string): string {
  const m = read_pk(text);
  if (m === null) return text;
  const r = Math.round(m);
  return `${Math.floor(r / 1000)}+${String(r % 1000).padStart(3, '0')}`;
}

export const LEVELS: { level: number; from: number; to: number; ua: [number, number] }[] = [
  { level: 0, from: 0, to: 1999, ua: [88, 117] },
  { level: 1, from: 2000, to: 3999, ua: [133, 177] },
  { level: 2, from: 4000, to: 5999, ua: [198, 262] },
  { level: 3, from: 6000, to: 7000, ua: [238, 315] },
];

export function bsp_distance(sheet: Sheet): number | null {
  const a = read_pk(sheet.pk);
  const b = read_pk(sheet.identification.pkPrci);
  return a === null || b === null ? null : Math.abs(b - a);
}

export function bsp_level(distance: number | null) {
  if (distance === null) return null;
  return LEVELS.find((l) => distance >= l.from && distance <= l.to) ?? null;
}

const NO_STRAP = '/   à   /';

/** Power and phase strap suggestions for the three lines of the CEP. */
export function bsp_straps(distance: number | null): { power: string[]; phase: string[] } {
  const d = distance;
  const on = (test: boolean, strap: string) => (d !== null && test ? strap : NO_STRAP);
  return {
    power: [on(d! >= 2000 && d! <= 7000, 'A24 à C24'), on(d! >= 4000 && d! <= 7000, 'A22 à C22'), on(d! >= 6000 && d! <= 7000, 'A20 à C20')],
    phase: [on(d! >= 0 && d! <= 3999, 'A16 à C16'), on(d! <= 1999 || (d! >= 4000 && d! <= 5999), 'A14 à C14'), on(d! >= 8000 && d! <= 9000, 'A14 à C14')],
  };
}

export type BspSystem = 'SEI' | 'PRCI';

/** The CEP's system: from the basket chosen, else from the installation's name. */
export function bsp_system(sheet: Sheet): { system: BspSystem; deduced: boolean } {
  const s = (sheet.identification.systeme ?? '').toLowerCase();
  if (/pep|sei/.test(s)) return { system: 'SEI', deduced: false };
  if (/peu|prci|tvm/.test(s)) return { system: 'PRCI', deduced: false };
  return { system: /^SEI\b/i.test(sheet.poste.trim()) ? 'SEI' : 'PRCI', deduced: true };
}

export const LOCATION_FIELDS: Record<BspSystem, string[]> = { PRCI: ['tvm', 'bes', 'peu', 'pc'], SEI: ['sei', 'biv', 'pep', 'pip'] };

/** Why a location field does not apply (it belongs to the other system), or null. */
export function bsp_not_applicable(key: string, sheet: Sheet): string | null {
  const { system } = bsp_system(sheet);
  const other: BspSystem = system === 'SEI' ? 'PRCI' : 'SEI';
  return LOCATION_FIELDS[other].includes(key) ? `Sans objet avec une CEP au ${system === 'PRCI' ? 'PEU' : 'PEP'} (IN04077)` : null;
}

/** UA= limits: 15 (series AB or EA) or 11 to 40 V; UB= has the same minimum and no maximum. */
export function ua_dc_limits(sheet: Sheet): [number, number] {
  return [/^\s*(AB|EA)/i.test(sheet.identification.cepSerie ?? '') ? 15 : 11, 40];
}

export function ua_ac_limits(sheet: Sheet): [number, number] {
  return bsp_level(bsp_distance(sheet))?.ua ?? [88, 117];
}

/** Default terminals from `cep`: a digit 1 to 5, or a letter of "CGLQU" / "AEJNS". */
export function default_terminals(cep: string | undefined): [number, number, number, number] | null {
  const t = (cep ?? '').trim().toUpperCase();
  if (t.length !== 1) return null;
  let n = /[1-5]/.test(t) ? Number(t) : 'CGLQU'.indexOf(t) + 1 || 'AEJNS'.indexOf(t) + 1;
  if (!(n >= 1 && n <= 5)) return null;
  return [4 * n, 4 * n - 1, 4 * n - 2, 4 * n - 3];
}

/** The PIP line 1 to 4 of a `pip` text ending with "L" and that digit. */
export function pip_line(pip: string | undefined): number | null {
  const m = /L\s*([1-4])\s*$/i.exec(pip ?? '');
  return m ? Number(m[1]) : null;
}

export const PIP_LINES: { line: number; dco: string; straps: string[] }[] = [
  { line: 1, dco: '00101', straps: ['A12 à C12', 'A10 à C10', 'A6 à C6'] },
  { line: 2, dco: '01100', straps: ['A12 à C12', 'A6 à C6', 'A4 à C4'] },
  { line: 3, dco: '10010', straps: ['A10 à C10', 'A8 à C8', 'A4 à C4'] },
  { line: 4, dco: '11000', straps: ['A8 à C8', 'A6 à C6', 'A4 à C4'] },
];

export const POSES: Record<string, { bdMinus: string; tbd: string; bdPlus: string; bgMinus: string; tbg: string; bgPlus: string; left: string; right: string; up: string; down: string }> = {
  'Pose 1': { bdMinus: 'BG-', tbd: 'TBG', bdPlus: 'BG+', bgMinus: 'BD-', tbg: 'TBD', bgPlus: 'BD+', left: 'Boucle Droite', right: 'Boucle Gauche', up: 'SENS PAIR', down: 'SENS IMPAIR' },
  'Pose 2': { bdMinus: 'BD-', tbd: 'TBD', bdPlus: 'BD+', bgMinus: 'BG-', tbg: 'TBG', bgPlus: 'BG+', left: 'Boucle Gauche', right: 'Boucle Droite', up: 'SENS IMPAIR', down: 'SENS PAIR' },
  'Pose 3': { bdMinus: 'BD-', tbd: 'TBD', bdPlus: 'BD+', bgMinus: 'BG-', tbg: 'TBG', bgPlus: 'BG+', left: 'Boucle Gauche', right: 'Boucle Droite', up: 'SENS PAIR', down: 'SENS IMPAIR' },
  'Pose 4': { bdMinus: 'BG-', tbd: 'TBG', bdPlus: 'BG+', bgMinus: 'BD-', tbg: 'TBD', bgPlus: 'BD+', left: 'Boucle Droite', right: 'Boucle Gauche', up: 'SENS IMPAIR', down: 'SENS PAIR' },
};
export const pose_of = (sheet: Sheet) => POSES[sheet.identification.pose ?? ''] ?? POSES['Pose 3'];

// ---------------------------------------------------------------- messages

/** The sheet's own messages: [name, number] pairs; anything else is ignored. */
export function own_messages(sheet: Sheet): [string, string][] {
  try {
    const raw = JSON.parse(sheet.identification.msgAjouts || '[]');
    if (!Array.isArray(raw)) return [];
    return raw.filter((p): p is [string, string] => Array.isArray(p) && typeof p[0] === 'string' && p[0] !== '' && typeof p[1] === 'string').map((p) => [p[0], p[1]]);
  } catch {
    return [];
  }
}

/** The list of the printed form: the fixed list and the sheet's own messages. */
export function message_list(sheet: Sheet): [string, string][] {
  const out = MESSAGES.slice(0, -1);
  for (const m of own_messages(sheet)) if (!out.some(([n]) => n.toLowerCase() === m[0].toLowerCase())) out.push(m);
  out.push(MESSAGES[MESSAGES.length - 1]);
  return out;
}

/** The number of a message name: "X" for an empty name, "?" for an unknown one. */
export function message_number(sheet: Sheet, name: string): string {
  if (!name.trim()) return 'X';
  return message_list(sheet).find(([n]) => n.toLowerCase() === name.trim().toLowerCase())?.[1] || '?';
}

const commanded_name = (name: string | undefined) => !!(name ?? '').trim() && (name ?? '').trim().toLowerCase() !== 'pas de message';

/** The commanded messages: `msg1` … `msg6` set and not "pas de message"; a single unnamed message 1 when none. */
export function commanded(sheet: Sheet): { n: number; name: string }[] {
  const out = [1, 2, 3, 4, 5, 6].filter((n) => commanded_name(sheet.identification[`msg${n}`])).map((n) => ({ n, name: sheet.identification[`msg${n}`].trim() }));
  return out.length ? out : [{ n: 1, name: '' }];
}

/** The key of field `k` for message n: `k` for message 1, `k@n` for the others. */
export const message_key = (k: string, n: number) => (n === 1 ? k : `${k}@${n}`);

export const MEASURE_KEYS = ['sgUAc', 'sgUAa', 'sgUA62', 'sgUA125', 'sdUAc', 'sdUAa', 'sdUA62', 'sdUA125', 'sgUBc', 'sgUBa', 'sdUBc', 'sdUBa', 'utbg', 'utbd'];

const holds_value = (releve: Releve, n: number) => MEASURE_KEYS.some((k) => (releve.values[message_key(k, n)] ?? '').trim() !== '');

/** The messages a relevé prints: all of them for the oldest relevé; else the first and those holding a value. */
export function printed_messages(sheet: Sheet, releve: Releve, oldest: boolean): { n: number; name: string }[] {
  const all = commanded(sheet);
  if (oldest) return all;
  return all.filter((m, i) => i === 0 || holds_value(releve, m.n));
}

/** The messages whose measures the meter expects: all for the oldest relevé; else those holding a value, or the first. */
export function expected_messages(sheet: Sheet, releve: Releve, oldest: boolean): { n: number; name: string }[] {
  const all = commanded(sheet);
  if (oldest) return all;
  const some = all.filter((m) => holds_value(releve, m.n));
  return some.length ? some : [all[0]];
}

/** The oldest relevé of a sheet (by date, the first entered on a tie). */
export function oldest_releve(sheet: Sheet): Releve | null {
  let best: Releve | null = null;
  for (const r of sheet.releves) if (!best || r.date < best.date) best = r;
  return best;
}
