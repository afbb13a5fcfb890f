// Completing a relay label read in the field: the line it fills (a new one when none is waiting), the
// designation taken from another line, the NS1 catalogue or the one remembered for that symbol, the platform's
// OCR of the frame when something is still missing and the network is there, and the message the technician
// reads. The camera, the catalogue, the OCR and the storage are given by the caller.
import { date_label, empty_reading, reading_from_ocr, type LabelAnnotation, type LabelReading } from './labels';

export const DESIGNATIONS_KEY = 'terrain.designations';

export const FIELD_TEXTS = {
  ocr: 'Lecture du texte de l’étiquette…',
  dateOffline: ' La date de fabrication se lit avec du réseau : complétez-la à la main ou rescannez plus tard.',
  designationOffline: ' La désignation se lit avec du réseau : complétez-la à la main.',
  nothingOnline: 'Rien de lisible : rapprochez-vous de l’étiquette, bien à plat et sans reflet.',
  nothingOffline: 'Aucun code-barres lisible. Sans réseau, seuls les codes-barres se lisent : rapprochez-vous, ou saisissez à la main.',
  noDesignation: ' Désignation non trouvée : saisissez-la.',
  read: (summary: string) => `Lu : ${summary}. Vérifiez, puis complétez la fonction et le repère.`,
} as const;

/** The fields of a material line a label fills. */
export interface FieldLine {
  id?: string;
  designation?: string;
  symbol?: string;
  maker?: string;
  seriesLetter?: string;
  seriesNumber?: string;
  manufactured?: string;
  ns1Marker?: string;
  scan?: string;
  scanSource?: string;
  [key: string]: string | undefined;
}

export interface CatalogueMatch {
  designation: string;
  marker: string;
}

export interface FieldDeps {
  online: boolean;
  /** Refreshes the NS1 catalogue (the caller bounds the wait) and gives the rows of an 8-digit symbol. */
  bySymbol: (symbol: string) => Promise<CatalogueMatch[]>;
  /** The rows whose designation is this text. */
  byDesignation: (designation: string) => Promise<CatalogueMatch[]>;
  /** The platform's OCR of the frame; null when there is no frame. */
  ocr: (() => Promise<LabelAnnotation[]>) | null;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  progress?: (text: string) => void;
}

export interface FieldOutcome {
  /** The index of the line filled; equal to the lines' count when a new line is to be added. */
  index: number;
  line: FieldLine;
  reading: LabelReading;
  message: string;
  /** Nothing readable: the lines are left as they were. */
  nothing: boolean;
}

const digits8 = (s: string | undefined) => /^\d{8}$/.test((s ?? '').replace(/[.\s]/g, ''));
const same_symbol = (a: string | undefined, b: string) => (a ?? '').replace(/[.\s]/g, '') === b.replace(/[.\s]/g, '');

function designations(storage: FieldDeps['storage']): Record<string, string> {
  try {
    const value = JSON.parse(storage.getItem(DESIGNATIONS_KEY) ?? '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

export function remembered_designation(storage: FieldDeps['storage'], symbol: string): string {
  const v = designations(storage)[symbol.replace(/[.\s]/g, '')];
  return typeof v === 'string' ? v : '';
}

/** Remembers the designation confirmed for an 8-digit symbol. */
export function remember_designation(storage: FieldDeps['storage'], symbol: string, designation: string): void {
  const s = symbol.replace(/[.\s]/g, '');
  if (!digits8(s) || !designation.trim()) return;
  try {
    storage.setItem(DESIGNATIONS_KEY, JSON.stringify({ ...designations(storage), [s]: designation.trim() }));
  } catch {
    // A full or refused storage only loses the reminder.
  }
}

/** An NS1 designation read by OCR: after its last hyphen, separators between digits become points. */
export function normalise_designation(text: string): string {
  const t = text.trim().replace(/\s+/g, ' ');
  if (!/\bNS\s?1\b/i.test(t)) return t;
  const cut = t.lastIndexOf('-');
  if (cut < 0) return t;
  return t.slice(0, cut + 1) + t.slice(cut + 1).replace(/(\d)\s*[\s,;:/_.]\s*(?=\d)/g, '$1.');
}

/** The line a reading fills: the requested one, else the first with neither symbol nor scan; else a new line. */
export function target_line(lines: FieldLine[], requested: number | null): number {
  if (requested !== null && requested >= 0 && requested < lines.length) return requested;
  const free = lines.findIndex((l) => !(l.symbol ?? '').trim() && !(l.scan ?? '').trim());
  return free >= 0 ? free : lines.length;
}

const complete = (r: LabelReading) => !!(r.symbol && r.maker && r.seriesNumber && r.manufactured && r.designation);

export function reading_summary(r: LabelReading): string {
  return [
    r.symbol && `symbole ${r.symbol}`,
    r.maker,
    (r.seriesLetter || r.seriesNumber) && `série ${r.seriesLetter}${r.seriesNumber}`,
    r.manufactured && `fabriqué le ${date_label(r.manufactured)}`,
    r.designation,
  ].filter(Boolean).join(' · ');
}

const single = (found: CatalogueMatch[]) => {
  const names = [...new Set(found.map((m) => m.designation.trim()).filter(Boolean))];
  const markers = [...new Set(found.map((m) => m.marker.trim()).filter(Boolean))];
  return names.length === 1 ? { designation: names[0], marker: markers.length === 1 ? markers[0] : '' } : null;
};

/** Completes a field reading and says what the line receives. */
export async function complete_field_reading(
  scanned: LabelReading,
  lines: FieldLine[],
  requested: number | null,
  deps: FieldDeps,
): Promise<FieldOutcome> {
  const index = target_line(lines, requested);
  let reading: LabelReading = { ...empty_reading(), ...scanned, raw: [...scanned.raw] };
  let marker = '';
  const fromCatalogue = async (symbol: string) => {
    if (!deps.online) return null;
    try {
      return single(await deps.bySymbol(symbol));
    } catch {
      return null;
    }
  };
  if (reading.symbol && !reading.designation) {
    const other = lines.find((l, i) => i !== index && same_symbol(l.symbol, reading.symbol) && (l.designation ?? '').trim());
    const found = other ? null : await fromCatalogue(reading.symbol);
    reading.designation = other?.designation?.trim() ?? found?.designation ?? remembered_designation(deps.storage, reading.symbol);
    marker = found?.marker ?? '';
  }
  let note = '';
  if (!complete(reading)) {
    if (deps.online && deps.ocr) {
      deps.progress?.(FIELD_TEXTS.ocr);
      const hadDesignation = !!reading.designation;
      try {
        for (const a of await deps.ocr()) reading = reading_from_ocr(reading, a);
      } catch {
        // The platform's OCR failing keeps what the barcodes gave.
      }
      if (!hadDesignation && reading.designation) {
        let found: { designation: string; marker: string } | null = null;
        try {
          found = single(await deps.byDesignation(reading.designation));
        } catch {
          found = null;
        }
        reading.designation = found?.designation ?? normalise_designation(reading.designation);
        marker ||= found?.marker ?? '';
      }
    } else if (!deps.online) {
      note = !reading.manufactured ? FIELD_TEXTS.dateOffline : !reading.designation ? FIELD_TEXTS.designationOffline : '';
    }
  }
  const readable = reading.symbol || reading.manufactured || reading.maker || reading.seriesNumber || reading.designation;
  const before = lines[index] ?? {};
  if (!readable) {
    return { index, line: before, reading, message: deps.online ? FIELD_TEXTS.nothingOnline : FIELD_TEXTS.nothingOffline, nothing: true };
  }
  const pick = (v: string, old: string | undefined) => (v.trim() ? v.trim() : old ?? '');
  const line: FieldLine = {
    ...before,
    designation: (before.designation ?? '').trim() ? before.designation : reading.designation,
    symbol: pick(reading.symbol, before.symbol),
    maker: pick(reading.maker, before.maker),
    seriesLetter: pick(reading.seriesLetter, before.seriesLetter),
    seriesNumber: pick(reading.seriesNumber, before.seriesNumber),
    manufactured: pick(reading.manufactured, before.manufactured),
    ns1Marker: (before.ns1Marker ?? '').trim() ? before.ns1Marker : marker,
    scan: reading.raw.join(' | ').slice(0, 280),
    scanSource: reading.source || 'relais',
  };
  if (line.symbol && line.designation) remember_designation(deps.storage, line.symbol, line.designation);
  const message = FIELD_TEXTS.read(reading_summary({ ...reading, designation: line.designation ?? '' })) + (line.designation ? '' : FIELD_TEXTS.noDesignation) + note;
  return { index, line, reading, message, nothing: false };
}
