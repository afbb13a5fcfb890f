// A relay label read for a line of the material survey (fiche 39): the line it is for, its checks against what
// the line expects, the save it allows and what saving writes (and the reserve it may declare).
import { designation_key, type Lookup } from '../scan/catalogue';
import type { LabelReading } from '../scan/labels';
import type { MaterialLine } from './survey';

export const SURVEY_SCAN = {
  target: 'Relais concerné',
  saveReserve: 'Enregistrer et déclarer une réserve',
  saveNext: 'Enregistrer et relais suivant',
  saveIncomplete: 'Enregistrer (incomplet)',
  reserveObservations: 'Relevé du matériel (fiche 39)',
  supports: [['relais', 'Matériel'], ['carton', 'Carton']] as [Support, string][],
  waiting: 'Lignes en attente du même symbole',
} as const;

export type Support = 'relais' | 'carton';
export type SaveKind = 'reserve' | 'next' | 'incomplete';

const digits = (s: string | null | undefined) => (s ?? '').replace(/[.\s]/g, '');
const scanned = (l: MaterialLine) => !!(l.scan ?? '').trim();

/** The line to fill first: the requested one, else the first not yet scanned, else the first. */
export function first_target(lines: MaterialLine[], requested: string | null): string | null {
  if (requested && lines.some((l) => l.id === requested)) return requested;
  return (lines.find((l) => !scanned(l)) ?? lines[0])?.id ?? null;
}

/** The line after a save: the next one not yet scanned after it, else the first not yet scanned. */
export function next_target(lines: MaterialLine[], saved: string): string | null {
  const at = lines.findIndex((l) => l.id === saved);
  const after = lines.slice(at + 1).find((l) => !scanned(l) && l.id !== saved);
  return (after ?? lines.find((l) => !scanned(l) && l.id !== saved))?.id ?? null;
}

export interface ScanChecks {
  warnings: string[];
  /** The series is already recorded on another line with this symbol: saving is refused. */
  refused: boolean;
  /** Lines still waiting with the symbol read (at most 8). */
  waiting: MaterialLine[];
}

/** The checks of a reading against its line: expected symbol and designation, series seen elsewhere. */
export function scan_checks(reading: LabelReading, line: MaterialLine, lines: MaterialLine[], expectedSymbol: string | null): ScanChecks {
  const warnings: string[] = [];
  const expected = mismatch(reading, line, expectedSymbol);
  if (expected) warnings.push(`Symbole lu ${reading.symbol} ≠ symbole attendu ${expected}`);
  if (reading.designation && line.designation.trim() && designation_key(reading.designation) !== designation_key(line.designation)) {
    warnings.push(`Désignation lue « ${reading.designation} » ≠ désignation attendue « ${line.designation} »`);
  }
  const series = `${reading.seriesLetter}${reading.seriesNumber}`.toUpperCase();
  const refused = !!(reading.seriesNumber && lines.some((o) => o.id !== line.id && digits(o.symbol) === digits(reading.symbol) && `${o.seriesLetter}${o.seriesNumber}`.trim().toUpperCase() === series));
  if (refused) warnings.push(`Série ${series} déjà relevée sur une autre ligne avec ce symbole : enregistrement refusé.`);
  const waiting = reading.symbol
    ? lines.filter((o) => o.id !== line.id && !scanned(o) && digits(o.symbol) === digits(reading.symbol)).slice(0, 8)
    : [];
  return { warnings, refused, waiting };
}

/** The symbol the line expects, when the reading reads another one. */
export function mismatch(reading: LabelReading, line: MaterialLine, expectedSymbol: string | null): string | null {
  const expected = expectedSymbol && expectedSymbol !== 'Symbole ?' ? expectedSymbol : line.symbol && line.symbol !== 'Symbole ?' && !scanned(line) ? line.symbol : '';
  return reading.symbol && digits(expected) && digits(expected) !== digits(reading.symbol) ? expected : null;
}

/** The save a reading allows: a reserve for a wrong symbol, else next relay when complete, else incomplete. */
export function save_kind(reading: LabelReading, line: MaterialLine, expectedSymbol: string | null): SaveKind {
  if (mismatch(reading, line, expectedSymbol)) return 'reserve';
  return reading.symbol && reading.maker && reading.seriesNumber && reading.manufactured ? 'next' : 'incomplete';
}

export const save_label = (k: SaveKind) => (k === 'reserve' ? SURVEY_SCAN.saveReserve : k === 'next' ? SURVEY_SCAN.saveNext : SURVEY_SCAN.saveIncomplete);

/** The support a reading comes from by default: the box for a box date (a 6-digit text), else the relay. */
export function default_support(reading: LabelReading): Support {
  return reading.source === 'carton' || reading.raw.some((t) => /^\d{6}$/.test(t.trim())) ? 'carton' : 'relais';
}

/** The line once saved: the read fields, the single catalogue match where the line has none, the raw texts. */
export function saved_line(line: MaterialLine, reading: LabelReading, support: Support, found: Lookup | null): MaterialLine {
  const pick = (v: string, old: string) => (v.trim() ? v.trim() : old);
  const single = found?.kind === 'single' ? found : null;
  return {
    ...line,
    symbol: pick(reading.symbol, line.symbol),
    maker: pick(reading.maker, line.maker),
    seriesLetter: pick(reading.seriesLetter, line.seriesLetter),
    seriesNumber: pick(reading.seriesNumber, line.seriesNumber),
    manufactured: pick(reading.manufactured, line.manufactured),
    ns1Marker: (line.ns1Marker ?? '').trim() ? line.ns1Marker : single?.marker ?? line.ns1Marker ?? '',
    designation: line.designation.trim() ? line.designation : single?.designation ?? line.designation,
    scan: reading.raw.join(' | ').slice(0, 280),
    scanSource: support,
  };
}

/** The reserve a wrong symbol declares. */
export function mismatch_reserve(line: MaterialLine, read: string, expected: string): { identification: string; observations: string } {
  const what = line.function.trim() || (line.ns1Marker ?? '').trim();
  return {
    identification: `Relevé matériel ${what} : symbole lu ${read} ≠ symbole attendu ${expected}`,
    observations: SURVEY_SCAN.reserveObservations,
  };
}
