// Relay labels: the texts a barcode, a hand scanner or the platform's OCR gives, read into one reading
// (symbol, maker, series, box date), merged frame after frame, and the codes followed on the camera preview.
// Pure: no camera, no decoder.

export interface LabelReading {
  symbol: string;
  maker: string;
  seriesLetter: string;
  seriesNumber: string;
  /** yyyy-mm-dd */
  manufactured: string;
  designation: string;
  source: '' | 'relais' | 'carton';
  raw: string[];
}

export const empty_reading = (): LabelReading => ({
  symbol: '',
  maker: '',
  seriesLetter: '',
  seriesNumber: '',
  manufactured: '',
  designation: '',
  source: '',
  raw: [],
});

const FIELDS = ['symbol', 'maker', 'seriesLetter', 'seriesNumber', 'manufactured', 'designation', 'source'] as const;

/** The series text: 1 to 3 letters then 4 to 6 digits; a 6-digit number beginning with 0 loses that 0. */
export function parse_series(text: string): { letter: string; number: string } | null {
  const m = /^([A-Za-z]{1,3})\s*(\d{4,6})$/.exec(text.trim());
  if (!m) return null;
  let number = m[2];
  if (number.length === 6 && number.startsWith('0')) number = number.slice(1);
  return { letter: m[1].toUpperCase(), number };
}

const RELAY_TIGHT = /^(\d{8})\s*([A-Za-z]{4})\s*([A-Za-z]{1,3}\s*\d{4,6})$/;
const RELAY_SPACED = /^(\d{8})\s+([A-Za-z]{2,3})\s+([A-Za-z]{1,3}\s*\d{4,6})$/;

/** A relay code: symbol, maker and series. */
export function parse_relay_code(text: string): Pick<LabelReading, 'symbol' | 'maker' | 'seriesLetter' | 'seriesNumber'> | null {
  const t = text.trim();
  const m = RELAY_TIGHT.exec(t) ?? RELAY_SPACED.exec(t);
  if (!m) return null;
  const series = parse_series(m[3]);
  if (!series) return null;
  return { symbol: m[1], maker: m[2].toUpperCase(), seriesLetter: series.letter, seriesNumber: series.number };
}

const pad = (n: number) => String(n).padStart(2, '0');

/** yyyy-mm-dd when the day exists in that month, else null. */
export function calendar_date(year: number, month: number, day: number): string | null {
  if (!Number.isInteger(year) || month < 1 || month > 12 || day < 1) return null;
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > last) return null;
  return `${String(year).padStart(4, '0')}-${pad(month)}-${pad(day)}`;
}

/** A box date DDMMYY: 20YY-MM-DD when the date exists. */
export function parse_box_date(text: string): string | null {
  const m = /^(\d{2})(\d{2})(\d{2})$/.exec(text.trim());
  if (!m) return null;
  return calendar_date(2000 + Number(m[3]), Number(m[2]), Number(m[1]));
}

/** One decoded or typed text read into a reading (symbol and series, or a box date); null when neither. */
export function read_label_text(text: string): LabelReading | null {
  const t = text.trim();
  if (!t) return null;
  const relay = parse_relay_code(t);
  if (relay) return { ...empty_reading(), ...relay, source: 'relais', raw: [t] };
  const date = parse_box_date(t);
  if (date) return { ...empty_reading(), manufactured: date, source: 'carton', raw: [t] };
  return null;
}

/** The newer reading's non-empty fields over the older's; raw texts added once. */
export function merge_readings(older: LabelReading, newer: LabelReading): LabelReading {
  const out: LabelReading = { ...older, raw: [...older.raw] };
  for (const f of FIELDS) {
    if (newer[f]) (out as unknown as Record<string, string>)[f] = newer[f];
  }
  for (const r of newer.raw) if (!out.raw.includes(r)) out.raw.push(r);
  return out;
}

/** The readings of several texts (one image's codes) merged in order. */
export function read_texts(texts: string[]): LabelReading {
  let reading = empty_reading();
  for (const t of texts) {
    const r = read_label_text(t);
    if (r) reading = merge_readings(reading, r);
    else if (t.trim() && !reading.raw.includes(t.trim())) reading.raw.push(t.trim());
  }
  return reading;
}

/** The platform OCR's day/month/year (2- or 4-digit year; "/", "." or "-") or month/year (the 1st). */
export function parse_ocr_date(text: string): string | null {
  const t = text.trim();
  let m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{2}|\d{4})$/.exec(t);
  if (m) {
    const year = m[3].length === 2 ? 2000 + Number(m[3]) : Number(m[3]);
    return calendar_date(year, Number(m[2]), Number(m[1]));
  }
  m = /^(\d{1,2})[/.-](\d{2}|\d{4})$/.exec(t);
  if (m) {
    const year = m[2].length === 2 ? 2000 + Number(m[2]) : Number(m[2]);
    return calendar_date(year, Number(m[1]), 1);
  }
  return null;
}

export interface LabelAnnotation {
  codeBarres?: string;
  symbole?: string;
  constructeur?: string;
  numeroSerie?: string;
  dateFabrication?: string;
  designation?: string;
}

/** What the platform's OCR of a label adds: it fills what the reading misses. */
export function reading_from_ocr(current: LabelReading, a: LabelAnnotation): LabelReading {
  const out: LabelReading = { ...current, raw: [...current.raw] };
  const code = a.codeBarres ? parse_relay_code(a.codeBarres) : null;
  if (code) {
    out.symbol ||= code.symbol;
    out.maker ||= code.maker;
    out.seriesLetter ||= code.seriesLetter;
    out.seriesNumber ||= code.seriesNumber;
  }
  const symbol = (a.symbole ?? '').replace(/[.\s]/g, '');
  if (/^\d{8}$/.test(symbol)) out.symbol ||= symbol;
  const maker = (a.constructeur ?? '').trim();
  if (/^[A-Za-z]{2,4}$/.test(maker)) out.maker ||= maker.toUpperCase();
  const series = a.numeroSerie ? parse_series(a.numeroSerie) : null;
  if (series) {
    out.seriesLetter ||= series.letter;
    out.seriesNumber ||= series.number;
  }
  const date = a.dateFabrication ? parse_ocr_date(a.dateFabrication) : null;
  if (date) out.manufactured ||= date;
  const designation = (a.designation ?? '').trim().replace(/^RELAIS\s+/i, '');
  if (designation) out.designation ||= designation;
  const parts = [a.codeBarres, a.symbole, a.numeroSerie, a.dateFabrication].map((p) => (p ?? '').trim()).filter(Boolean);
  if (parts.length) {
    const raw = `OCR : ${parts.join(' · ')}`;
    if (!out.raw.includes(raw)) out.raw.push(raw);
  }
  return out;
}

export const CONFLICT_MESSAGE =
  'Autre étiquette ou valeur différente : enregistrez ou effacez la lecture actuelle avant de continuer.';
export const DUPLICATE_MESSAGE = 'Code déjà lu — doublon ignoré.';
export const RECEIVED_MESSAGE = 'Lecture reçue — vérifiez puis enregistrez.';

export type Acceptance =
  | { kind: 'conflict'; message: string }
  | { kind: 'duplicate'; message: string }
  | { kind: 'ignored' }
  | { kind: 'merged'; reading: LabelReading; message: string };

const VALUE_FIELDS = ['symbol', 'maker', 'seriesLetter', 'seriesNumber', 'manufactured', 'designation'] as const;

/** A new reading offered to the scanner dialog: refused when it contradicts, ignored when it adds nothing. */
export function accept_reading(current: LabelReading, incoming: LabelReading): Acceptance {
  for (const f of VALUE_FIELDS) {
    if (current[f] && incoming[f] && current[f] !== incoming[f]) return { kind: 'conflict', message: CONFLICT_MESSAGE };
  }
  const adds = VALUE_FIELDS.some((f) => incoming[f] && !current[f]);
  if (!adds) {
    return incoming.symbol || incoming.manufactured ? { kind: 'duplicate', message: DUPLICATE_MESSAGE } : { kind: 'ignored' };
  }
  return { kind: 'merged', reading: merge_readings(current, incoming), message: RECEIVED_MESSAGE };
}

/** The day/month/year text of a reading's date. */
export function date_label(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : iso;
}

// ---- Codes followed on the camera preview ---------------------------------------------------------

export const CODE_TTL_MS = 1_200;

export interface SeenCode {
  text: string;
  streak: number;
  lastSeen: number;
  /** The frame number it was last seen in. */
  frame: number;
  points: { x: number; y: number }[];
}

export type CodeState = 'ok' | 'seen' | 'lost' | 'other';

/** Adds one frame's codes: a code seen in consecutive frames grows its streak; unseen for 1,200 ms it goes. */
export function track_codes(
  codes: Map<string, SeenCode>,
  found: { text: string; points: { x: number; y: number }[] }[],
  frame: number,
  now: number,
): Map<string, SeenCode> {
  const next = new Map<string, SeenCode>();
  for (const [text, c] of codes) if (now - c.lastSeen <= CODE_TTL_MS) next.set(text, c);
  for (const f of found) {
    const before = next.get(f.text);
    const streak = before && before.frame === frame - 1 ? before.streak + 1 : 1;
    next.set(f.text, { text: f.text, streak, lastSeen: now, frame, points: f.points });
  }
  return next;
}

export function code_state(code: SeenCode, frame: number): CodeState {
  if (!read_label_text(code.text)) return 'other';
  if (code.frame !== frame) return 'lost';
  return code.streak >= 2 ? 'ok' : 'seen';
}

/** The label drawn beside a code on the preview. */
export function code_label(text: string): string {
  const r = read_label_text(text);
  if (r?.symbol) return `Symbole ${r.symbol} · ${r.maker} · ${r.seriesLetter}${r.seriesNumber}`;
  if (r?.manufactured) return `Date ${date_label(r.manufactured)}`;
  return text.slice(0, 24);
}
