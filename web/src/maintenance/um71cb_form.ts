// What the UM 71 CB form shows beside its fields: the "Calculs automatiques" panel as texts, the equipment type
// suggestions (NS1 catalogue and the types remembered on this workstation) and the two side computations. Pure
// functions of the calculation's result; the panel component only lays them out.
import {
  EQUIPMENT, GAP_ERROR, cv_sjb_current, cv_sjb_frequency, is_valid, num, reduced_krv, show, strap_set, um71_limits, type Link, type Outcome,
  type Result,
} from './um71cb';

export const EMPTY_HINT = 'Choisissez la fréquence, l’électrification et les terminaisons, puis saisissez la longueur du CdV';
const CODES: Record<string, string> = { '1700': 'V1.F1', '2300': 'V1.F2', '2000': 'V2.F1', '2600': 'V2.F2' };
const MONTAGE_LABELS: Record<string, string> = {
  JES: 'Émission et réception sur JES',
  RecJI: 'Réception sur joint isolant',
  EmJI: 'Émission sur joint isolant',
};

/** The frequency code that ends the NS1 references of equipment tuned to that frequency. */
export const frequency_code = (freq: string) => CODES[freq.trim()] ?? '';

export const link_text = (l: Link) => `${l.de} à ${l.a}`;

export interface Figure {
  label: string;
  value: string;
  note: string;
}

export interface ChipRow {
  label: string;
  chips: string[];
  note?: string;
}

export interface LimitRow {
  label: string;
  min: string;
  max: string;
  note?: string;
}

export interface PanelModel {
  subtitle: string;
  figures: Figure[];
  emitter: ChipRow[];
  ci: { title: string; rows: ChipRow[] } | null;
  receiver: { title: string; rows: ChipRow[] };
  limits: LimitRow[];
  cvSjb: { title: string; mounting: string; rows: ChipRow[] } | null;
  alerts: string[];
}

const chips = (links: Link[]) => (links.length ? links.map(link_text) : ['aucune']);

/** The panel's texts for a valid result; the sheet's relevés give the UBIAR of the last calibration. */
export function panel_model(c: Result, identification: Record<string, string>, releves: { date: string; nature: string; values: Record<string, string> }[]): PanelModel {
  const input = c.input;
  const subtitle =
    `${input.freq} Hz (${frequency_code(input.freq)}) · ${MONTAGE_LABELS[input.montage].toLowerCase()} · ` +
    (input.elec === 'CA' ? '25 kV / non électrifiée' : `1500 V · ${input.cit === 'CIT1400' ? 'CIT-1400 CT1' : 'CIT-1000 CD'}`);
  const power =
    c.puissance === 'FP' ? 'Forte puissance (CdV compensé)' : input.montage === 'EmJI' ? 'Faible puissance (émission sur JI)' : 'Faible puissance (CdV ≤ 500 m)';
  const kemNote =
    `Base ${show(c.kem.base)}` +
    (c.kem.majoration !== 0 ? ` · majoration ${c.kem.majoration > 0 ? '+' : ''}${show(c.kem.majoration)} (câble ${show(input.cableEm)} m)` : '');
  const krv = c.krv;
  const krvNote =
    (krv.retenu !== null ? `Réduit (réglage particulier) · calculé ${show(krv.total)} · ` : '') +
    `Base ${show(krv.base)}` +
    (krv.majoration > 0 ? ` · majoration +${show(krv.majoration)}` : '') +
    (krv.citZone !== null ? ` · CIT dans la zone (+${10 * input.citZone} %)` : '') +
    (krv.pi !== null ? ` · PI +${show(krv.pi)}` : '');
  const figures: Figure[] = [
    { label: 'Puissance émetteur', value: c.puissance, note: power },
    { label: 'KEM', value: show(c.kem.total), note: kemNote },
    { label: c.reception.kind === 'BRB' ? 'KRV du BRB' : 'KRV du récepteur', value: show(krv.retenu ?? krv.total), note: krvNote },
    c.compense
      ? { label: 'Compensation', value: show(c.nc), note: `Pas 100 m · demi-pas ${show(c.demiPas)} m` }
      : { label: 'Compensation', value: 'CdV ≤ 500 m : non compensé', note: '' },
  ];
  const ratios = [`KA ${show(c.ka)}`, ...(c.kce !== null ? [`KCE ${show(c.kce)}`] : []), ...(c.kca !== null ? [`KCA ${show(c.kca)}`] : [])];
  const emitter: ChipRow[] = [
    { label: 'Rapport KEM', chips: chips(c.emetteur.liaisons) },
    { label: 'Puissance', chips: chips(c.emetteur.puissance) },
    { label: input.montage === 'EmJI' ? 'Vers la CI' : 'Vers le TAd', chips: chips(c.emetteur.sortie) },
    { label: 'Rapports', chips: ratios },
  ];
  let ci: PanelModel['ci'] = null;
  if (c.citEm || c.kcr !== null) {
    const rows: ChipRow[] = [];
    if (c.citEm) {
      rows.push({ label: 'Liaisons KCE', chips: chips(c.citEm.liaisonsKce) });
      if (c.citEm.condo) rows.push({ label: 'Condensateur 0,1 µF', chips: [link_text(c.citEm.condo)] });
      rows.push({ label: 'Liaisons KCA', chips: chips(c.citEm.liaisonsKca) });
    }
    if (c.kcr !== null) {
      rows.push({ label: 'KCR', chips: [show(c.kcr)], note: 'Ca = 0,1 µF' });
      if (c.citRec) {
        rows.push({ label: 'Condensateur', chips: [link_text(c.citRec.condo)] });
        rows.push({ label: 'Liaisons', chips: chips(c.citRec.liaisons) });
      } else rows.push({ label: 'Liaisons', chips: ['Selon le repérage de la planche 40'] });
    }
    ci = { title: c.citEm ? 'CI d’émission' : 'CIT de réception', rows };
  }
  const r = c.reception;
  const straps = [...(r.a ? [link_text(r.a)] : []), ...(r.b ? [link_text(r.b)] : []), ...r.liaisons.map(link_text)];
  const receiver = {
    title: r.kind === 'BRB' ? 'BRB (IN 00657 annexe B2, planche 36)' : 'Récepteur (IN 00657 annexe B2, planche 37)',
    rows: [
      { label: 'Straps', chips: straps.length ? straps : ['aucune'] },
      { label: 'Branchements', chips: chips(r.branchement), note: r.kind === 'BRB' ? 'BRB → récepteur' : 'TAd → récepteur' },
      { label: 'Sur le récepteur', chips: chips(r.recepteur) },
    ],
  };
  const pair = (label: string, p: [number | null, number | null] | null | undefined, note?: string): LimitRow => ({
    label, min: show(p?.[0] ?? null), max: show(p?.[1] ?? null), note,
  });
  const limits: LimitRow[] = [pair('UVE (V~)', c.limites.uve), pair('UVR (V~)', c.limites.uvr)];
  if (r.kind === 'BRB') limits.push(pair('UBIA (V~)', c.limites.ubia));
  limits.push(pair('UR1R2 (V~)', c.limites.ur1r2));
  let cvSjb: PanelModel['cvSjb'] = null;
  if (c.cvSjb) {
    const cv = c.cvSjb;
    const f = cv_sjb_frequency(cv);
    limits.push({ label: `CV-SJB ${f} Hz · MT 32131`, min: '', max: '' });
    limits.push(pair('IRec (mA~)', cv.irec));
    limits.push(pair(cv.montage === 'courant' ? 'UBIAE (V~)' : 'UTAd voie (V~)', cv.ubiae));
    limits.push(pair('URel (V)', cv.urel));
    const ubiar = um71_limits('ubiar', '', identification, releves, c);
    limits.push(ubiar ? pair('UBIAR (V~)', ubiar) : { label: 'UBIAR (V~)', min: '', max: '', note: 'étalonnage ± 20 %' });
    const rows: ChipRow[] = [];
    if (cv.emission) rows.push({ label: 'Boucle émission', chips: [cv.emission, ...strap_set(cv.emission).sdcp], note: 'SDCP ou SVM' });
    rows.push({ label: 'Boucle réception', chips: [cv.reception, ...strap_set(cv.reception).svms], note: 'SVM.S sur BRB' });
    if (cv.montage === 'tension') rows.push({ label: 'TAd', chips: [`KCA ${show(cv.kca)}`, `KCE ${show(cv.kce)}`] });
    cvSjb = { title: `CV-SJB · ${f} Hz`, mounting: `Montage en ${cv.montage}`, rows };
  }
  return { subtitle, figures, emitter, ci, receiver, limits, cvSjb, alerts: c.alertes };
}

/** What the panel shows without a valid result: the error, or the hint. */
/** Where the shipped part of the table ends: which table is missing, and what the technician does instead. */
export const GAP_NOTE =
  'Cette version ne livre qu’une partie de la table IN 00657 annexe B2 (JES et KRV de réception sur joint, grille des câbles JES, limites d’étalonnage) : les autres longueurs sont à compléter. Rien n’est donc calculé pour ce CdV. Les réglages KEM, KRV, K_CA, K_CE et K_CR n’ont pas de champ dans la fiche : elle les imprime « à compléter ». Les limites d’étalonnage de UVE, UVR, UBIA et UR1R2 (et, avec un CV-SJB, de IRec, UBIAE et UBIAR) n’en ont pas non plus : elles restent en pointillés sur la fiche imprimée et ne contrôlent aucun relevé. Seules les limites saisies dans l’identification (étalonnage de IBE, UBE, UEM, IBR, UBR, UBER et IBER, limites d’intervention, U0) contrôlent les relevés et s’impriment telles que saisies.';

/** The note under the panel's message when the calculation stops at a part of the table that is not shipped. */
export function panel_gap_note(outcome: Outcome): string | null {
  return outcome && 'erreur' in outcome && outcome.erreur === GAP_ERROR ? GAP_NOTE : null;
}

export function panel_empty(outcome: Outcome): string | null {
  if (is_valid(outcome)) return null;
  return outcome && 'erreur' in outcome ? outcome.erreur : EMPTY_HINT;
}

/** Only digits, "," and "." stay in the side boxes. */
export const box_text = (text: string) => text.replace(/[^0-9,.]/g, '');

export function current_box(supply: string, measured: string): string {
  const r = cv_sjb_current(num(supply), num(measured));
  if (!r) return 'saisissez l’alimentation et Ir';
  return `Ir à régler : ${show(r.courant)} mA · majoration de ${String(r.majoration).replace('.', ',')} %`;
}

export function reduced_box(c: Result, measured: string): string {
  const u = num(measured);
  if (Number.isNaN(u)) return 'saisissez UR1R2';
  const k = reduced_krv(c, u);
  if (k === null) return 'UR1R2 ≤ 300 mV : pas de réduction';
  return `KRV réduit : ${k} · à reporter dans « KRV retenu », puis vérification et étalonnage`;
}

// ---------------------------------------------------------------- equipment types

export const STORE_KEY = 'fm-um71-appareils';
const STORE_LIMIT = 30;
export const MANUFACTURERS = ['ANSA', 'Ansaldo STS', 'CSEE', 'Alstom', 'Jeumont-Schneider', 'Siemens', 'Hitachi Rail', 'Thales'];

export interface EquipmentStore {
  types: Record<string, string[]>;
  constructeurs: string[];
}

/** The remembered types and manufacturers; unreadable content counts as empty. */
export function read_store(text: string | null): EquipmentStore {
  const out: EquipmentStore = { types: {}, constructeurs: [] };
  try {
    const raw = JSON.parse(text ?? '');
    const list = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string').slice(0, STORE_LIMIT) : []);
    if (raw && typeof raw === 'object') {
      if (raw.types && typeof raw.types === 'object' && !Array.isArray(raw.types))
        for (const [k, v] of Object.entries(raw.types)) out.types[k] = list(v);
      out.constructeurs = list(raw.constructeurs);
    }
  } catch {
    // Nothing remembered.
  }
  return out;
}

/** A text already listed stays where it is; a new one goes to the head; the list keeps 30. */
function remember(list: string[], text: string): string[] {
  if (!text || list.includes(text)) return list;
  return [text, ...list].slice(0, STORE_LIMIT);
}

/** The store after a save: each non-empty type (per equipment row) and manufacturer of the sheet. */
export function remember_equipment(store: EquipmentStore, identification: Record<string, string>): EquipmentStore {
  const out: EquipmentStore = { types: { ...store.types }, constructeurs: [...store.constructeurs] };
  for (const [key] of EQUIPMENT) {
    const type = (identification[`${key}Type`] ?? '').trim();
    if (type) out.types[key] = remember(out.types[key] ?? [], type);
    const maker = (identification[`${key}Const`] ?? '').trim();
    if (maker) out.constructeurs = remember(out.constructeurs, maker);
  }
  return out;
}

/** Designation or reference patterns of the NS1 rows that fit an equipment row. */
const PATTERNS: Record<string, RegExp> = {
  emetteur: /^N\.CO-EM-(?!TVM)/i,
  recepteur: /^N\.CO-RE-/i,
  tadEm: /transformateur d.adaptation|\bTAd\b/i,
  svaEm: /\bself\b.*(voie|accord)|\bSVa\b/i,
  baEm: /bloc d.accord/i,
  citEm: /\bCIT\b|condensateur d.isolement/i,
  bia: /\bBIA\b|boîte d.interface/i,
  brb: /\bBRB\b|bloc récepteur à boîte/i,
  sjbBer: /CV-SJB/i,
  sjbShr: /shunt résonnant|\bShR\b/i,
  sjbRk: /\bRK\b|résistance de réglage/i,
};
PATTERNS.tadJi = PATTERNS.tadEm;
PATTERNS.sjbTad = PATTERNS.tadEm;
PATTERNS.svaRec = PATTERNS.svaEm;
PATTERNS.baJi = PATTERNS.baEm;
PATTERNS.citRec = PATTERNS.citEm;
PATTERNS.sjbBia = PATTERNS.bia;

export interface Ns1Row {
  designation: string;
  reference: string;
}

/**
 * The types proposed for an equipment row: the NS1 references whose designation or reference fits the row,
 * those ending with the sheet's frequency code first and, in each group, those holding "-MOD-" first (the
 * catalogue order kept otherwise), then the types remembered for the row.
 */
export function type_suggestions(key: string, freq: string, rows: Ns1Row[], store: EquipmentStore): string[] {
  const pattern = PATTERNS[key];
  const code = frequency_code(freq);
  const found = pattern ? rows.filter((r) => r.reference && (pattern.test(r.designation) || pattern.test(r.reference))) : [];
  const rank = (ref: string) => (code && ref.endsWith(code) ? 0 : 2) + (ref.includes('-MOD-') ? 0 : 1);
  const sorted = found.map((r, i) => [r.reference, i] as const).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map(([ref]) => ref);
  const out: string[] = [];
  for (const t of [...sorted, ...(store.types[key] ?? [])]) if (!out.includes(t)) out.push(t);
  return out;
}

export function manufacturer_suggestions(store: EquipmentStore): string[] {
  const out: string[] = [];
  for (const t of [...store.constructeurs, ...MANUFACTURERS]) if (!out.includes(t)) out.push(t);
  return out;
}
