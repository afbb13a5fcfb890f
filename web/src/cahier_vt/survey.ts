// The material survey (fiche 39): its lines, their natures and families, the checks of each line and the
// NS1 markers they are resolved from.
import { new_item_id, type Fiche } from './model';

export const MATERIAL_KINDS: [string, string][] = [
  ['new', 'Matériels nouveaux'],
  ['function', 'Changement de fonction'],
  ['removed', 'Matériels déposés'],
];

export interface MaterialLine {
  id: string;
  designation: string;
  symbol: string;
  maker: string;
  seriesLetter: string;
  seriesNumber: string;
  manufactured: string;
  functionDate: string;
  function: string;
  line: string;
  pk: string;
  repere: string;
  ns1Marker?: string;
  origin?: string;
  scan?: string;
  scanSource?: string;
}

export const lines_of = (f: Fiche) => (f.material ?? []) as MaterialLine[];

export function new_line(): MaterialLine {
  return {
    id: new_item_id(), designation: '', symbol: '', maker: '', seriesLetter: '', seriesNumber: '', manufactured: '',
    functionDate: '', function: '', line: '', pk: '', repere: '',
  };
}

/** The columns after the NS1 marker, in order: key, header, hint. */
export const MATERIAL_COLUMNS: [keyof MaterialLine, string, string][] = [
  ['designation', 'Désignation / Type', ''],
  ['symbol', 'Symbole', '8 car. num'],
  ['maker', 'Constructeur', '4 car. alpha'],
  ['seriesLetter', 'Série lettre', '3 car. alpha'],
  ['seriesNumber', 'Série n°', '5 car. num'],
  ['manufactured', 'Fabrication', ''],
  ['functionDate', 'Mise en fonction', ''],
  ['function', 'Fonction', '50 car. maxi'],
  ['line', 'Ligne', ''],
  ['pk', 'PK', ''],
  ['repere', 'Repère', 'installation'],
];

/** An NS1 marker: 1 to 4 digits and an optional letter. */
export function is_marker(text: string): boolean {
  return /^\d{1,4}[A-Za-z]?$/.test(text.trim());
}

/** What the catalogue says of a marker: its designation and symbol, or that it is unknown. */
export type MarkerAnswer = { designation: string; symbol: string | null } | null;

/**
 * A line once its marker is resolved: the designation is taken, and the symbol too unless the line was
 * filled from a label; an unknown marker reads "Inconnu", a known one without symbol "Symbole ?".
 */
export function resolved(line: MaterialLine, marker: string, answer: MarkerAnswer): MaterialLine {
  const next = { ...line, ns1Marker: marker.trim() };
  if (!answer) return { ...next, designation: 'Inconnu' };
  const fromLabel = !!line.scan?.trim();
  return {
    ...next,
    designation: answer.designation,
    symbol: fromLabel ? line.symbol : answer.symbol ?? 'Symbole ?',
  };
}

const digits = (s: string) => s.replace(/[.\s]/g, '');

/** The warnings of each line, by line id. */
export function line_warnings(lines: MaterialLine[], catalogueSymbol: (marker: string) => string | null): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const l of lines) {
    const w: string[] = [];
    const marker = (l.ns1Marker ?? '').trim();
    const expected = marker ? catalogueSymbol(marker) : null;
    if (expected && l.symbol.trim() && l.symbol !== 'Symbole ?' && digits(l.symbol) !== digits(expected)) {
      w.push(`Symbole ${l.symbol} ≠ symbole du repère ${marker} (${expected})`);
    }
    const letter = l.seriesLetter.trim().toUpperCase();
    const number = l.seriesNumber.trim();
    if (number && !/^\d{5}$/.test(number)) w.push('Série : 5 chiffres attendus');
    if (number && lines.some((o) => o.id !== l.id && o.seriesLetter.trim().toUpperCase() === letter && o.seriesNumber.trim() === number && digits(o.symbol) === digits(l.symbol))) {
      w.push(`Série ${letter}${number} déjà relevée sur une autre ligne`);
    }
    if (w.length) out.set(l.id, w);
  }
  return out;
}

/** The material type of a line: the first word of its designation, "Saisie libre" without marker. */
export function material_type(l: MaterialLine): string {
  if (!(l.ns1Marker ?? '').trim()) return 'Saisie libre';
  return l.designation.trim().split(/\s+/)[0] || 'Saisie libre';
}

/** The types present and their counts, in order of first appearance. */
export function material_types(lines: MaterialLine[]): [string, number][] {
  const m = new Map<string, number>();
  for (const l of lines) m.set(material_type(l), (m.get(material_type(l)) ?? 0) + 1);
  return [...m];
}

/** A label read by the scanner fills the empty marker and designation, and what it read. */
export function from_label(
  line: MaterialLine,
  reading: { marker?: string; designation?: string; symbol?: string; maker?: string; seriesLetter?: string; seriesNumber?: string; manufactured?: string; texts?: string[]; source?: string },
): MaterialLine {
  const pick = (v: string | undefined, old: string) => (v && v.trim() ? v.trim() : old);
  return {
    ...line,
    ns1Marker: (line.ns1Marker ?? '').trim() ? line.ns1Marker : reading.marker ?? '',
    designation: line.designation.trim() ? line.designation : reading.designation ?? '',
    symbol: pick(reading.symbol, line.symbol),
    maker: pick(reading.maker, line.maker),
    seriesLetter: pick(reading.seriesLetter, line.seriesLetter),
    seriesNumber: pick(reading.seriesNumber, line.seriesNumber),
    manufactured: pick(reading.manufactured, line.manufactured),
    scan: (reading.texts ?? []).join(' | ').slice(0, 280),
    scanSource: reading.source || 'relais',
  };
}

/** The survey families a "Relevé du matériel" label names. */
export function survey_families(label: string): string[] {
  if (!/^\s*relevé du matériel/i.test(label)) return [];
  const t = label.toLocaleLowerCase('fr');
  const out: string[] = [];
  if (/relais/.test(t)) out.push('Relais NS1');
  if (/\btr\.|transfo/.test(t)) out.push('Transformateurs');
  if (/redresseur/.test(t)) out.push('Redresseurs');
  if (/\bddi\b/.test(t)) out.push('DDI');
  if (/carte|bloc/.test(t)) out.push('Blocs et cartes électroniques');
  if (/platine|châssis|chassis/.test(t)) out.push('Platines et châssis');
  if (/armoire|coffret|rack/.test(t)) out.push('Armoires, coffrets et racks');
  return out;
}
