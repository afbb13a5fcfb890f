// Piece 1 proposed from a diagram folder: the rows the documentary server read on its E00 page (kind
// `bordereau`) and the footers of its first pages (kind `footers`), as the core hands them over unchanged
// (their shapes: ARCHITECTURE.md, "Replies of the documentary server that the page reads"), made into reference
// documents to tick and check before they are added. Pure: no call, no DOM, so the rules test reads it.
import type { CahierVt } from './model';

export const DIAGRAM_TEXTS = {
  button: 'Documents de référence depuis le schéma',
  pickPage: 'Vous indiquez la page E00 parmi les premières pages du dossier.',
  footerDates: 'Dates reprises en pied de page des bordereaux, à valider avant l’ajout.',
  folderRule: 'Seuls les dossiers dont le numéro précède le folio (ex. V23.33.226.026 E02) sont retenus.',
  noDigital: 'Pas de version dématérialisée ? Saisissez les documents de référence à la main ou collez-les depuis Excel.',
} as const;

/** How many of the folder's first pages the E00 page is chosen among, and whose footers are read. */
export const FIRST_PAGES = 10;
/** The longest side, in pixels, of the pictures sent to the reading. */
export const READ_SIZE = 5_200;
export const JPEG_QUALITY = 0.85;

export const reading_failed = (message: string) => `Lecture du texte impossible : ${message}`;

/** One row of the E00 page as the server read it. */
export interface BordereauRow {
  numero: string;
  designation: string;
  indice: string;
}

/** One page footer as the server read it. */
export interface Footer {
  dossier: string;
  folio: string;
  indice: string;
  date: string;
}

/** A reference document proposed for piece 1. */
export interface Proposal {
  /** The folder number and the folio ("V23.33.226.026 E02"). */
  key: string;
  document: string;
  index: string;
  /** YYYY-MM-DD, or empty when no footer gave a readable date. */
  editionDate: string;
  /** Already in piece 1: shown, unticked. */
  present: boolean;
  ticked: boolean;
}

const text = (v: unknown) => (typeof v === 'string' ? v.replace(/\s+/g, ' ').trim() : '');

/** The annotations of a reply ({results: [{annotation}]}); anything else reads as none. */
function annotations(reply: unknown): Record<string, unknown>[] {
  const results = (reply as { results?: unknown } | null)?.results;
  if (!Array.isArray(results)) return [];
  return results.flatMap((r) => {
    const a = (r as { annotation?: unknown } | null)?.annotation;
    return a && typeof a === 'object' && !Array.isArray(a) ? [a as Record<string, unknown>] : [];
  });
}

function list_of(reply: unknown, key: string): Record<string, unknown>[] {
  return annotations(reply).flatMap((a) => {
    const rows = a[key];
    return Array.isArray(rows) ? rows.filter((r): r is Record<string, unknown> => !!r && typeof r === 'object' && !Array.isArray(r)) : [];
  });
}

export function bordereau_rows(reply: unknown): BordereauRow[] {
  return list_of(reply, 'lignes').map((r) => ({ numero: text(r.numero), designation: text(r.designation), indice: text(r.indice) }));
}

export function footers_of(reply: unknown): Footer[] {
  return list_of(reply, 'pieds').map((r) => ({ dossier: text(r.dossier), folio: text(r.folio), indice: text(r.indice), date: text(r.date) }));
}

// A folder number is two or more groups of letters and digits joined by points, its first group starting with a
// letter or a digit; the folio is a letter and two or three digits. The folder number comes first.
const FOLDER = /^([A-Z0-9]+(?:\.[A-Z0-9]+)+)$/;
const FOLIO = /^([A-Z]\d{2,3})$/;

/** The folder number and folio of a row's reference, or null when the number does not precede the folio. */
export function folder_and_folio(numero: string): { dossier: string; folio: string } | null {
  const parts = numero.toUpperCase().split(' ').filter(Boolean);
  if (parts.length !== 2 || !FOLDER.test(parts[0]) || !FOLIO.test(parts[1])) return null;
  return { dossier: parts[0], folio: parts[1] };
}

/** A footer's date as the book stores it (YYYY-MM-DD), from a day, month and year (2 or 4 digits) or a stored
 *  date; empty when it is not a date of the calendar. */
export function footer_date(printed: string): string {
  const t = printed.trim();
  let y: number, m: number, d: number;
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  const fr = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{2}|\d{4})$/.exec(t);
  if (iso) [y, m, d] = [Number(iso[1]), Number(iso[2]), Number(iso[3])];
  else if (fr) [d, m, y] = [Number(fr[1]), Number(fr[2]), fr[3].length === 2 ? 2000 + Number(fr[3]) : Number(fr[3])];
  else return '';
  const date = new Date(Date.UTC(y, m - 1, d));
  if (date.getUTCFullYear() !== y || date.getUTCMonth() !== m - 1 || date.getUTCDate() !== d) return '';
  return date.toISOString().slice(0, 10);
}

const squeeze = (s: string) => s.toUpperCase().replace(/\s+/g, ' ').trim();

/** Whether piece 1 already names this folder and folio. */
function present_in(book: CahierVt, key: string): boolean {
  const wanted = squeeze(key);
  return book.references.some((r) => squeeze(r.document).includes(wanted));
}

/**
 * The documents proposed from the two readings: one per row whose folder number precedes its folio (the first
 * row of a reference only), dated and indexed from the footer of the same folio (and folder, when the footer
 * names one); a document already in piece 1 unticked. `dropped` counts the rows left out.
 */
export function proposals(book: CahierVt, bordereau: unknown, footers: unknown): { proposals: Proposal[]; dropped: number } {
  const feet = footers_of(footers);
  const out: Proposal[] = [];
  let dropped = 0;
  for (const row of bordereau_rows(bordereau)) {
    const ref = folder_and_folio(row.numero);
    if (!ref) {
      if (row.numero || row.designation) dropped += 1;
      continue;
    }
    const key = `${ref.dossier} ${ref.folio}`;
    if (out.some((p) => p.key === key)) continue;
    const foot = feet.find((f) => squeeze(f.folio) === ref.folio && (!f.dossier || squeeze(f.dossier) === ref.dossier));
    const present = present_in(book, key);
    out.push({
      key,
      document: row.designation ? `${key} — ${row.designation}` : key,
      index: row.indice || foot?.indice || '',
      editionDate: foot ? footer_date(foot.date) : '',
      present,
      ticked: !present,
    });
  }
  return { proposals: out, dropped };
}
