// Lead-acid battery sheets (MT00476): the catalogue entries and the battery calculations shared by the form panel,
// the limits, the PDF drawer and the workbook — technology, element voltage, floating and charge voltages,
// tolerances, density window, end of life, the legacy conversion and the discharge series.
import type { Field, Releve, Sheet, SheetType } from '../model';
// Old sheets are read in today's form as they are listed; the rules test reads the conversion here.
export { convert_legacy } from '../../api/maintenance';

export const BATTERY_TYPES = ['batterie-scp', 'batterie-scp-scpe-scpeg', 'batterie-scpeg-24v', 'decharges', 'batterie-accu-in0476'];
export const isMt476 = (typeId: string) => BATTERY_TYPES.includes(typeId);

const NATURES = ['Maintenance préventive', 'Maintenance corrective', 'Contrôle de capacité', 'Mise en service'];
const range = (n: number, f: (i: number) => string) => Array.from({ length: n }, (_, i) => f(i));

function localisation(scp: boolean): Field[] {
  const g = 'Localisation';
  return [
    ...(scp ? [{ key: 'region', label: 'Région de', group: g }] : []),
    {
      key: 'lieu', label: 'Mention retenue (les autres sont rayées)', kind: 'select', group: g,
      options: scp ? ['Gare', 'Poste', 'Centre', 'N° de cote de PN'] : ['Gare', 'Poste n°', 'Centre n°', 'Pk'],
    },
    { key: 'lieuNom', label: 'Nom ou numéro', placeholder: 'nom du poste par défaut', group: g, optional: true },
    { key: 'affectation', label: 'Affectation', placeholder: 'Alimentation des feux, contrôle, CdV, ALIZET avec MCA…', group: g },
    { key: 'codeUp', label: 'Code UP', group: g },
    { key: 'cote', label: 'Classement géographique (3 cases)', placeholder: 'A12', group: g },
  ];
}

function battery_fields(typeId: string): Field[] {
  const r = 'Redresseur';
  const b = 'Batterie d’accumulateurs';
  const v24 = typeId === 'batterie-scpeg-24v';
  const out: Field[] = [
    { key: 'redresseur', label: 'Redresseur', placeholder: v24 ? '24 HF 60' : 'R12-10, 24 HF 60…', group: r },
    { key: 'redresseurMes', label: 'Redresseur mis en service le', kind: 'date', group: r },
    { key: 'nbElements', label: 'Nombre d’éléments', group: b },
    {
      key: 'type', label: 'Type', group: b,
      placeholder: typeId === 'batterie-scp-scpe-scpeg' ? '2 SCP 500, 2 SCPEG 600' : v24 ? '2 SCPEG 600' : '2 SCP 150, 12 SCPE PP 100',
    },
    { key: 'capacite', label: 'Capacité (Ah)', group: b },
    { key: 'batterieMes', label: 'Mise en service le', kind: 'date', group: b },
  ];
  if (typeId === 'batterie-scp-scpe-scpeg' || v24) out.push({ key: 'floating', label: 'Valeur pratique de la tension de floating (V)', group: b });
  out.push({ key: 'rebut', label: v24 ? 'Date de mise au rebut (revalorisation)' : 'Date prévisionnelle de mise au rebut (revalorisation)', kind: 'date', group: b });
  if (!v24)
    out.push({
      key: 'densite', label: 'Densité nominale constructeur : 1,…', group: b,
      placeholder: typeId === 'batterie-scp-scpe-scpeg' ? '240 (SCP seulement)' : '240 (valeur inscrite sur le bac)',
    });
  return out;
}

const accu = (key: string, label: string, unit: string | undefined, group?: string): Field => ({ key, label, unit, kind: 'number', dyn: 'accu', group });
const num = (key: string, label: string, unit: string): Field => ({ key, label, unit, kind: 'number' });

function scp_entry(id: string, label: string, legacy: boolean): SheetType {
  return {
    id, famille: 'poste', label, titre: 'Fiche de maintenance batterie d’accumulateurs au plomb type SCP ou SCPE PP', symbole: '0.018.6750-6',
    referentiel: 'MT00476 · IPSF 51710-2', sansEntete: ['ligne', 'voie', 'pk'],
    identification: [...localisation(true), ...battery_fields('batterie-scp')],
    items: { label: 'Élément ou monobloc', plural: 'Éléments ou monoblocs (en partant du pôle +)', placeholder: '1', fields: [], defaults: range(12, (i) => String(i + 1)) },
    releve: {
      general: [num('ubat', 'Tension aux bornes de la batterie', 'V'), num('usecteur', 'Tension du secteur', 'V'), num('iutil', 'Intensité normale dans l’utilisation', 'A')],
      item: [accu('u0', 'U 0’', 'V', 'Floating'), accu('d0', 'D 0’', undefined, 'Floating'), accu('u15', 'U 15’', 'V', 'Décharge sur l’utilisation'), accu('u30', 'U 30’', 'V', 'Décharge sur l’utilisation'), accu('d30', 'D 30’', undefined, 'Décharge sur l’utilisation')],
      natures: NATURES,
    },
    notes: [
      'U de chaque élément ou monobloc : Ubat / nombre ± 0,05 V (2 V), ± 0,10 V (6 V), ± 0,13 V (8 V), ± 0,15 V (12 V) ; en décharge (15’ et 30’), autour de la moyenne des éléments à cet instant (MT00476 § 15.1).',
      'D : Dmoy ± 0,02, corrigée à 20 °C (annexe H). Pas de mesure de densité sur les SCPE PP.',
    ],
    legacy,
    ready: true,
  };
}

export const BATTERIE_SCP = scp_entry('batterie-scp', 'Batterie SCP ou SCPE PP', false);
export const BATTERIE_IN0476 = scp_entry('batterie-accu-in0476', 'Batterie SCP ou SCPE PP (ancienne fiche IN 0476)', true);

export const BATTERIE_SCPEG: SheetType = {
  id: 'batterie-scp-scpe-scpeg', famille: 'poste', label: 'Batterie SCP – SCPE – SCPEG', titre: 'Fiche de maintenance batterie d’accumulateurs type SCP – SCPE – SCPEG',
  symbole: '0.018.6751-4', referentiel: 'MT00476 · I&P SF 51710-3', sansEntete: ['voie', 'pk'],
  identification: [...localisation(false), ...battery_fields('batterie-scp-scpe-scpeg')],
  items: { label: 'Élément', plural: 'Éléments ou monoblocs (en partant du pôle +)', placeholder: '1', fields: [], defaults: range(24, (i) => String(i + 1)) },
  releve: {
    general: [num('usecteur', 'U secteur', 'V'), num('ubatt', 'U batt', 'V'), num('iutil', 'I util', 'A')],
    item: [accu('u', 'U', 'V'), accu('d', 'd', undefined)],
    natures: NATURES,
  },
  notes: [
    'U de chaque élément : Ubat / nombre d’éléments ± 0,05 V (2 V), ± 0,10 V (6 V), ± 0,15 V (12 V) (MT00476 § 15.2 et § 18).',
    'd : Dmoy ± 0,02, corrigée à 20 °C (annexe H) ; pas de mesure de densité sur les SCPE et SCPEG.',
  ],
  ready: true,
};

export const BATTERIE_24V: SheetType = {
  id: 'batterie-scpeg-24v', famille: 'poste', label: 'Batterie SCPE(G) 24 V', titre: 'Fiche de maintenance batterie d’accumulateurs type SCPE(G) 24 V',
  symbole: '0.018.9751', referentiel: 'MT00476 · I&P SF 51710-4', sansEntete: ['voie', 'pk'],
  identification: [...localisation(false), ...battery_fields('batterie-scpeg-24v')],
  items: { label: 'Élément', plural: 'Éléments de chaque branche (en partant du pôle +)', placeholder: '1', fields: [], defaults: range(12, (i) => String(i + 1)) },
  releve: {
    general: [
      num('usecteur', 'U secteur', 'V'), num('ubatt', 'U batt', 'V'), num('iutil', 'I util', 'A'),
      ...[1, 2, 3, 4, 5].map((n) => ({ key: `obs${n}`, label: `Observation branche ${n}`, group: 'Observations (température…)', optional: true })),
    ],
    item: [1, 2, 3, 4, 5].map((n) => accu(`b${n}`, `Branche ${n}`, 'V')),
    natures: NATURES,
  },
  notes: ['Tension de chaque élément : Ubat / 12 ± 0,05 V (MT00476 § 18.1). Moyenne de chaque branche calculée sur la fiche.'],
  ready: true,
};

export const DECHARGES: SheetType = {
  id: 'decharges', famille: 'poste', label: 'Graphiques de décharges', titre: 'Graphiques de décharges', referentiel: 'MT00476 annexes A et B',
  sansEntete: ['voie', 'pk'],
  identification: [...localisation(false), { key: 'capacite', label: 'Capacité « C » totale de la batterie (Ah)', group: 'Essai de décharge' }],
  items: {
    label: 'Instant', plural: 'Relevés toutes les 15 minutes', placeholder: '0 h 00', fields: [],
    defaults: range(9, (i) => `${Math.floor(i / 4)} h ${String((i % 4) * 15).padStart(2, '0')}`),
  },
  releve: {
    general: [],
    item: [
      { key: 'ubat', label: 'U batterie', unit: 'V', kind: 'number', optional: true },
      { key: 'i', label: 'Courant d’utilisation', unit: 'A', kind: 'number', optional: true },
      { key: 'ah', label: 'Ah cumulés (calculés si vide)', unit: 'Ah', kind: 'number', optional: true },
      { key: 'umin', label: 'U élément le plus bas (toutes les heures)', unit: 'V', kind: 'number', dyn: 'accu', optional: true },
    ],
    natures: ['Contrôle de capacité', 'Mise en service (référence)', 'Alarme maintenance batterie'],
  },
  notes: [
    'Arrêter la décharge au niveau programmé par la carte CDB ou le MCA (30 %) ou dès qu’un élément descend sous 1,875 V. Batterie apte si la capacité vérifiée est comprise entre 0,8 Cn et Cn (MT00476 annexe A).',
  ],
  ready: true,
};

// ---------------------------------------------------------------- calculations

export type Technology = 'SCP' | 'SCPE PP' | 'SCPE CF' | 'SCPE' | 'SCPEG';
export const TECHNOLOGIES: Record<Technology, { floating: number; charge: number; life: number; density: boolean }> = {
  SCP: { floating: 2.25, charge: 2.4, life: 10, density: true },
  'SCPE PP': { floating: 2.29, charge: 2.4, life: 8, density: false },
  'SCPE CF': { floating: 2.27, charge: 2.35, life: 7, density: false },
  SCPE: { floating: 2.27, charge: 2.35, life: 7, density: false },
  SCPEG: { floating: 2.23, charge: 2.35, life: 13, density: false },
};
const TOLERANCE: Record<number, number> = { 2: 0.05, 4: 0.07, 6: 0.1, 8: 0.13, 12: 0.15 };
export const STOP_VOLTAGE = 1.875;

const round3 = (x: number) => Math.round(x * 1000) / 1000;
const read = (t: string | undefined) => {
  const s = (t ?? '').trim().replace(',', '.').replace(/\s+/g, '');
  if (!s) return NaN;
  const n = Number(s);
  return Number.isFinite(n) ? n : NaN;
};

export function technology(sheet: Sheet): Technology | null {
  const t = (sheet.identification.type ?? '').toUpperCase().replace(/\s+/g, ' ');
  if (/SCPE ?PP|PLOMB PUR/.test(t)) return 'SCPE PP';
  if (/SCPE ?\(?CF\)?/.test(t)) return 'SCPE CF';
  if (/SCPE ?\(?G\)?|GEL/.test(t)) return 'SCPEG';
  if (/SCPE|ETANCHE|ÉTANCHE/.test(t)) return 'SCPE';
  if (/SCP/.test(t)) return 'SCP';
  if (sheet.typeId === 'batterie-scpeg-24v') return 'SCPEG';
  if (sheet.typeId === 'batterie-scp' || sheet.typeId === 'batterie-accu-in0476') return 'SCP';
  return null;
}

/** The voltage of one element or monobloc: the number before "SCP" in the type, else 12 for SCPE PP. */
export function element_voltage(sheet: Sheet): number | null {
  if (sheet.typeId === 'batterie-scpeg-24v') return 2;
  const m = /(\d+)\s*SCP/i.exec(sheet.identification.type ?? '');
  if (m && [2, 4, 6, 8, 12].includes(Number(m[1]))) return Number(m[1]);
  return technology(sheet) === 'SCPE PP' ? 12 : null;
}

export function element_count(sheet: Sheet): number | null {
  if (sheet.typeId === 'batterie-scpeg-24v') return 12;
  const n = read(sheet.identification.nbElements);
  if (Number.isFinite(n)) return n;
  return sheet.items.length || null;
}

export interface BatteryFigures {
  technology: Technology | null;
  elementVoltage: number | null;
  elements: number | null;
  cells: number | null;
  nominal: number | null;
  floating: number | null;
  charge: number | null;
}

export function battery_figures(sheet: Sheet): BatteryFigures {
  const tech = technology(sheet);
  const v = element_voltage(sheet);
  const n = element_count(sheet);
  const cells = v !== null && n !== null ? (n * v) / 2 : null;
  const known = tech && cells !== null;
  return {
    technology: tech, elementVoltage: v, elements: n, cells, nominal: cells !== null ? cells * 2 : null,
    floating: known ? round3(TECHNOLOGIES[tech!].floating * cells!) : null,
    charge: known ? round3(TECHNOLOGIES[tech!].charge * cells!) : null,
  };
}

/**
 * The computed scrapping date: commissioning plus the technology's life, same month and day. A battery commissioned
 * on 29 February is scrapped on 28 February of a year that has no 29 February (not on 1 March).
 */
export function scrapping_date(sheet: Sheet): string | null {
  const tech = technology(sheet);
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(sheet.identification.batterieMes ?? '');
  if (!tech || !m) return null;
  const year = Number(m[1]) + TECHNOLOGIES[tech].life;
  const month = Number(m[2]);
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  const day = Math.min(Number(m[3]), last);
  return `${year}-${m[2]}-${String(day).padStart(2, '0')}`;
}

/** The scrapping date printed: the typed one, else the computed one. */
export const scrapping_used = (sheet: Sheet) => (sheet.identification.rebut ?? '').trim() || scrapping_date(sheet);

export function age_in_months(sheet: Sheet, today = new Date()): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(sheet.identification.batterieMes ?? '');
  if (!m) return null;
  let months = 12 * (today.getFullYear() - Number(m[1])) + (today.getMonth() + 1 - Number(m[2]));
  if (today.getDate() < Number(m[3])) months -= 1;
  return months;
}

/** The nominal density: "240" means 1.240; valid between 1 and 1.4 (exclusive). */
export function nominal_density(sheet: Sheet): number | null {
  let t = (sheet.identification.densite ?? '').trim().replace(',', '.');
  if (!t) return null;
  if (!t.startsWith('1.')) t = `1.${t.replace(/^\./, '')}`;
  const n = Number(t);
  return Number.isFinite(n) && n > 1 && n < 1.4 ? n : null;
}

export function density_window(sheet: Sheet): [number, number] | null {
  const d = nominal_density(sheet);
  return d === null ? null : [round3(d - 0.02), round3(d + 0.02)];
}

export const has_density = (sheet: Sheet) => {
  const t = technology(sheet);
  return t !== null && TECHNOLOGIES[t].density;
};

/** The mean and count of the numeric values of an item measure in a relevé. */
export function item_mean(sheet: Sheet, releve: Releve, key: string): { mean: number | null; count: number } {
  const values = sheet.items.map((it) => read(releve.items[it.id]?.[key])).filter((v) => Number.isFinite(v));
  return { mean: values.length ? values.reduce((a, b) => a + b, 0) / values.length : null, count: values.length };
}

/** The tolerance of an element voltage; without one, that of the voltage nearest to the reference. */
function tolerance(sheet: Sheet, reference: number): number {
  const v = element_voltage(sheet);
  if (v !== null) return TOLERANCE[v] ?? 0.05;
  const nearest = [2, 6, 8, 12].reduce((best, x) => (Math.abs(1.125 * x - reference) < Math.abs(1.125 * best - reference) ? x : best), 2);
  return TOLERANCE[nearest] ?? 0.05;
}

/** The window of a measure of a relevé (the `dyn` "accu" fields), or null. */
export function battery_limits(sheet: Sheet, releve: Releve | null, key: string): [number | null, number | null] | null {
  if (key === 'umin') return [STOP_VOLTAGE, null];
  if (!releve) return null;
  if (['d', 'd0', 'd30'].includes(key)) {
    const { mean, count } = item_mean(sheet, releve, key);
    const ref = count >= 2 ? mean : nominal_density(sheet);
    return ref === null ? null : [round3(ref - 0.02), round3(ref + 0.02)];
  }
  let reference: number | null = null;
  if (key === 'u15' || key === 'u30') reference = item_mean(sheet, releve, key).mean;
  else {
    const source = key === 'u0' ? 'ubat' : 'ubatt';
    const u = read(releve.values[source]);
    const n = sheet.typeId === 'batterie-scpeg-24v' ? sheet.items.length || 12 : element_count(sheet);
    if (Number.isFinite(u) && n) reference = u / n;
  }
  if (reference === null) return null;
  const t = tolerance(sheet, reference);
  return [round3(reference - t), round3(reference + t)];
}

/** Whether a field is optional on this sheet (not counted by the meter). */
export function battery_optional(sheet: Sheet, key: string): boolean {
  if (key === 'lieuNom' || /^obs[1-5]$/.test(key) || sheet.typeId === 'decharges') return true;
  if (key === 'rebut') return scrapping_date(sheet) !== null;
  if (['densite', 'd', 'd0', 'd30'].includes(key)) {
    const t = technology(sheet);
    return sheet.typeId === 'batterie-scp-scpe-scpeg' && t === null ? true : t !== null && !TECHNOLOGIES[t].density;
  }
  return false;
}

/** The place mentions of the type, the chosen one, and the name printed after them. */
export function place_mention(sheet: Sheet): { mentions: string[]; chosen: string; name: string } {
  const scp = sheet.typeId === 'batterie-scp' || sheet.typeId === 'batterie-accu-in0476';
  const mentions = scp ? ['Gare', 'Poste', 'Centre', 'N° de cote de PN'] : ['Gare', 'Poste n°', 'Centre n°', 'Pk'];
  const lieu = sheet.identification.lieu ?? '';
  const chosen = mentions.includes(lieu) ? lieu : mentions[1];
  const own = (sheet.identification.lieuNom ?? '').trim();
  const name = own || (chosen === 'Pk' ? sheet.pk : chosen.startsWith('Gare') ? '' : sheet.poste);
  return { mentions, chosen, name };
}

// ---------------------------------------------------------------- discharges

/** An instant's label as hours: "1 h 15", "1,5 h", "45 min", "45 mn", "45'", or a plain number of hours up to 24. */
export function instant_hours(label: string): number | null {
  const t = label.trim().replace(',', '.');
  let m = /^(\d+(?:\.\d+)?)\s*h\s*(\d{1,2})?$/i.exec(t);
  if (m) return Number(m[1]) + (m[2] ? Number(m[2]) / 60 : 0);
  m = /^(\d+(?:\.\d+)?)\s*(?:min|mn|')$/i.exec(t);
  if (m) return Number(m[1]) / 60;
  m = /^(\d+(?:\.\d+)?)$/.exec(t);
  if (m && Number(m[1]) <= 24) return Number(m[1]);
  return null;
}

export interface DischargePoint {
  hours: number;
  ubat: number | null;
  current: number | null;
  ah: number | null;
  computed: boolean;
  umin: number | null;
}

export function discharge_series(sheet: Sheet, releve: Releve) {
  const instants = sheet.items
    .map((it) => ({ it, h: instant_hours(it.label) }))
    .filter((x): x is { it: (typeof sheet.items)[number]; h: number } => x.h !== null)
    .sort((a, b) => a.h - b.h);
  const points: DischargePoint[] = [];
  let total: number | null = null;
  let last: { h: number; i: number } | null = null;
  for (const { it, h } of instants) {
    const m = releve.items[it.id] ?? {};
    if (!['ubat', 'i', 'ah', 'umin'].some((k) => (m[k] ?? '').trim())) continue;
    const current = Number.isFinite(read(m.i)) ? read(m.i) : null;
    const typed = read(m.ah);
    let computed = false;
    if (Number.isFinite(typed)) total = typed;
    else if (current !== null && last) {
      total = (total ?? 0) + ((last.i + current) / 2) * (h - last.h);
      computed = true;
    } else if (current !== null && total === null) {
      total = 0;
      computed = true;
    }
    if (current !== null) last = { h, i: current };
    points.push({
      hours: h, ubat: Number.isFinite(read(m.ubat)) ? read(m.ubat) : null, current, ah: total === null ? null : round3(total), computed,
      umin: Number.isFinite(read(m.umin)) ? read(m.umin) : null,
    });
  }
  const capacity = read(sheet.identification.capacite);
  const currents = points.map((p) => p.current).filter((c): c is number => c !== null);
  const totalAh = [...points].reverse().find((p) => p.ah !== null)?.ah ?? null;
  const stop = points.find((p) => p.umin !== null && p.umin < STOP_VOLTAGE) ?? null;
  const thirty = Number.isFinite(capacity) ? points.find((p) => p.ah !== null && p.ah >= 0.3 * capacity) ?? null : null;
  return {
    points,
    capacity: Number.isFinite(capacity) ? capacity : null,
    minCurrent: currents.length ? Math.min(...currents) : null,
    maxCurrent: currents.length ? Math.max(...currents) : null,
    duration: points.length ? points[points.length - 1].hours : 0,
    totalAh,
    share: totalAh !== null && Number.isFinite(capacity) && capacity > 0 ? totalAh / capacity : null,
    stop,
    thirty,
  };
}

/** "1 h 05" for 1.0833 hours. */
export const hours_text = (h: number) => {
  const total = Math.round(h * 60);
  return `${Math.floor(total / 60)} h ${String(total % 60).padStart(2, '0')}`;
};

// ---------------------------------------------------------------- the form panel

const fr = (x: number, d = 2) => x.toFixed(d).replace('.', ',');

export function age_text(months: number): string {
  if (months < 12) return `${months} mois`;
  const y = Math.floor(months / 12);
  const m = months % 12;
  return `${y} ${y >= 2 ? 'ans' : 'an'}${m ? ` ${m} mois` : ''}`;
}

export interface BatteryPanel {
  heading: string;
  figures: { label: string; value: string; note: string; alert?: boolean }[];
  releve: { title: string; lines: string[] } | null;
}

/** The texts of the battery panel ("Calculs automatiques"). */
export function battery_panel(sheet: Sheet, today = new Date()): BatteryPanel {
  const f = battery_figures(sheet);
  const heading =
    f.technology && f.elementVoltage !== null && f.nominal !== null
      ? `${f.technology} · éléments de ${f.elementVoltage} V · batterie ${f.nominal} V`
      : 'Saisissez le type (ex. 2 SCP 150, 12 SCPE PP 100, 2 SCPEG 600) et le nombre d’éléments';
  const tech = f.technology ? TECHNOLOGIES[f.technology] : null;
  const figures: BatteryPanel['figures'] = [];
  figures.push({
    label: 'Floating attendu à 20 °C',
    value: f.floating !== null ? `${fr(f.floating)} V` : '—',
    note: f.floating !== null && tech ? `${fr(tech.floating)} V × ${f.cells} éléments de 2 V · charge ${fr(f.charge!)} V` : '§ 9.4 : selon la technologie',
  });
  const tol = f.elementVoltage !== null ? TOLERANCE[f.elementVoltage] : null;
  figures.push({
    label: 'Dispersion admise',
    value: tol ? `± ${fr(tol)}` : '—',
    note: f.elementVoltage !== null ? `Autour de Ubat / nombre d’éléments (${f.elementVoltage} V)` : 'Selon la tension des éléments (2, 6, 8 ou 12 V)',
  });
  const w = density_window(sheet);
  figures.push(
    has_density(sheet)
      ? { label: 'Densité', value: w ? `${fr(w[0], 3)} à ${fr(w[1], 3)}` : '—', note: 'Nominale ± 0,02 ; relevés : Dmoy ± 0,02 corrigée à 20 °C (annexe H)' }
      : { label: 'Densité', value: 'sans objet', note: 'Batterie étanche : pas de mesure de densité' },
  );
  const rebut = scrapping_used(sheet);
  const age = age_in_months(sheet, today);
  const passed = !!rebut && rebut < today.toISOString().slice(0, 10);
  figures.push({
    label: 'Mise au rebut',
    value: rebut ? `${rebut.slice(8, 10)}/${rebut.slice(5, 7)}/${rebut.slice(0, 4)}` : '—',
    note: `Durée de vie ${tech ? tech.life : '—'} ans (§ 13)${age !== null ? ` · âge ${age_text(age)}` : ''}${!(sheet.identification.rebut ?? '').trim() && rebut ? ' · calculée' : ''}`,
    alert: passed,
  });
  let releve: BatteryPanel['releve'] = null;
  const latest = [...sheet.releves].sort((a, b) => (a.date < b.date ? 1 : -1))[0];
  const keys = sheet.typeId === 'batterie-scp' || sheet.typeId === 'batterie-accu-in0476' ? ['u0', 'd0', 'u15', 'u30', 'd30']
    : sheet.typeId === 'batterie-scp-scpe-scpeg' ? ['u', 'd'] : sheet.typeId === 'batterie-scpeg-24v' ? ['b1', 'b2', 'b3', 'b4', 'b5'] : [];
  if (latest && keys.length) {
    const lines: string[] = [];
    const bad: string[] = [];
    let measured = 0;
    sheet.items.forEach((it, e) => {
      for (const k of keys) {
        const text = latest.items[it.id]?.[k] ?? '';
        const n = read(text);
        if (!Number.isFinite(n)) continue;
        measured++;
        const l = battery_limits(sheet, latest, k);
        if (l && ((l[0] !== null && n < l[0]) || (l[1] !== null && n > l[1]))) bad.push(`${k.toUpperCase()} n° ${e + 1}`);
      }
    });
    lines.push(measured === 0 ? 'Aucune mesure d’élément' : bad.length ? `${bad.length} mesure${bad.length > 1 ? 's' : ''} hors tolérance` : `${measured} mesures dans la tolérance`);
    const first = battery_limits(sheet, latest, keys[0]);
    const ubat = latest.values[keys[0] === 'u0' ? 'ubat' : 'ubatt'] ?? '';
    if (first && first[0] !== null && first[1] !== null)
      lines.push(`${keys[0].toUpperCase()} : ${fr(first[0], 3)} à ${fr(first[1], 3)} V (Ubat ${ubat} V / ${f.elements ?? sheet.items.length})`);
    const u = read(ubat);
    if (f.floating !== null && Number.isFinite(u) && Math.abs(u - f.floating) / f.floating > 0.01) {
      const p = ((u - f.floating) / f.floating) * 100;
      lines.push(`Ubat ${p > 0 ? '+' : ''}${fr(p, 1)} % du floating attendu (${fr(f.floating)} V) : contrôler le redresseur.`);
    }
    if (bad.length) {
      lines.push(bad.slice(0, 12).join(', ') + (bad.length > 12 ? ` et ${bad.length - 12} autres` : ''));
      if (age !== null && age < 6) lines.push('Batterie de moins de 6 mois : ne rien faire.');
      else {
        const capacity = read(sheet.identification.capacite);
        const long = (f.technology === 'SCP' || f.technology === null) && capacity > 500;
        const sealed = f.technology !== null && f.technology !== 'SCP';
        const third = age !== null && tech ? Math.min(3, Math.floor((age / (tech.life * 12)) * 3) + 1) : null;
        const part = third === 1 ? '1er tiers de vie : l’élément ou le monobloc' : third === 2 ? '2e tiers de vie : la branche' : third === 3 ? '3e tiers de vie : toute la batterie' : null;
        lines.push(
          `Faire une décharge partielle (${long ? '1 heure, capacité > 500 Ah' : '30 minutes'} sur l’utilisation) suivie d’une charge ${sealed ? 'rapide' : 'd’égalisation'}, puis refaire les mesures. Si le défaut persiste : remplacement selon le § 10${part ? ` (${part})` : ''}.`,
        );
      }
    }
    releve = { title: `Relevé du ${latest.date.slice(8, 10)}/${latest.date.slice(5, 7)}/${latest.date.slice(0, 4)}`, lines };
  }
  return { heading, figures, releve };
}
