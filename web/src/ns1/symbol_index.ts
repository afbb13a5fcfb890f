// The symbol numbers of NS1 designations, read from the identification sheets of MT02438: which editions
// are read, and the designation, symbol and maker found on each page. Pure: pages are given as text items.
import type { TextItem } from './extraction';
import { add_symbol, type SymbolIndex, type SymbolSource } from './model';
import type { LibraryFile, LibraryEdition, LibraryDocument } from '../api/types/references';
export type { LibraryFile, LibraryEdition, LibraryDocument } from '../api/types/references';

/** MT02438, spaces ignored, the "0" before "2438" optional. */
export const is_mt02438 = (number: string) => /^MT0?2438$/i.test(number.replace(/\s+/g, ''));

const word_at_start = (text: string, word: RegExp) => word.test(text.trim());
const DESIGNATION = /^d[ée]signation\b/i;
const SYMBOLE = /^symbole\b/i;
const CONSTRUCTEUR = /^constructeur\b/i;
const LABELS = [DESIGNATION, SYMBOLE, CONSTRUCTEUR];

/** The texts right of a label on its line, joined left to right (a space where the gap is wide). */
export function text_right_of(items: TextItem[], label: TextItem): { text: string; box: [number, number, number, number] | null } {
  const tolerance = Math.max(3, 0.35 * label.h);
  const start = label.x + label.w + 3;
  const right = items
    .filter((it) => it !== label && it.str.trim() && it.x >= start && Math.abs(it.y - label.y) <= tolerance)
    .sort((a, b) => a.x - b.x);
  let text = '';
  let end = -Infinity;
  let box: [number, number, number, number] | null = null;
  for (const it of right) {
    // The next label of the line ends the value (sheets laid out side by side).
    if (LABELS.some((l) => l.test(it.str.trim()))) break;
    const gap = it.x - end;
    if (text && gap > Math.max(1.5, 0.2 * label.h)) text += ' ';
    text += it.str.trim();
    end = it.x + it.w;
    box = box
      ? [Math.min(box[0], it.x), Math.min(box[1], it.y), Math.max(box[2], it.x + it.w), Math.max(box[3], it.y + it.h)]
      : [it.x, it.y, it.x + it.w, it.y + it.h];
  }
  return { text, box };
}

/** The label of the kind wanted nearest above `below`, within `distance` units. */
function nearest_above(items: TextItem[], below: TextItem, kind: RegExp, distance: number): TextItem | null {
  let best: TextItem | null = null;
  for (const it of items) {
    if (!word_at_start(it.str, kind)) continue;
    const dy = it.y - below.y;
    if (dy <= 0 || dy > distance) continue;
    if (!best || dy < best.y - below.y) best = it;
  }
  return best;
}

const NS1_DESIGNATION = /^(N\.?\s*S\.?\s*1|N\.?\s*C\.?\s*O)[\s\-‐‑‒–—−.:/]/i;

export interface FileInfo {
  file: string;
  sha: string;
  edition: string;
}

/** The identification sheets of one page: each designation with its symbol, maker and the symbol's box. */
export function read_identification_page(items: TextItem[], page: number, file: FileInfo): SymbolSource[] {
  const text = items.map((i) => i.str).join(' ');
  if (!/IDENTIFICATION\s+DES\s+APPAREILS/i.test(text)) return [];
  const out: SymbolSource[] = [];
  for (const label of items) {
    if (!word_at_start(label.str, DESIGNATION)) continue;
    const symbolLabel = nearest_above(items, label, SYMBOLE, 80);
    if (!symbolLabel) continue;
    const own = label.str.trim().replace(DESIGNATION, '').replace(/^\s*:\s*/, '');
    const right = text_right_of(items, label).text;
    let designation = [own, right].filter(Boolean).join(' ').trim();
    designation = designation.replace(/\s*(\(\d+\)|[ℹⓘ🛈])\s*$/u, '').trim();
    if (!NS1_DESIGNATION.test(`${designation} `)) continue;
    const symbolOwn = symbolLabel.str.trim().replace(SYMBOLE, '').replace(/^\s*:\s*/, '');
    const symbolRight = text_right_of(items, symbolLabel);
    const symbol = `${symbolOwn}${symbolRight.text}`.replace(/\s+/g, '');
    if (!/^\d\.\d{3}\.\d{4}$/.test(symbol)) continue;
    const makerLabel = nearest_above(items, symbolLabel, CONSTRUCTEUR, 55);
    const manufacturer = makerLabel ? text_right_of(items, makerLabel).text : '';
    const b = symbolRight.box ?? [symbolLabel.x, symbolLabel.y, symbolLabel.x + symbolLabel.w, symbolLabel.y + symbolLabel.h];
    out.push({
      designation,
      symbol,
      page,
      manufacturer,
      bounds: [b[0] - 3, b[1] - 2, b[2] + 3, b[3] + 2],
      file: file.file,
      sha: file.sha,
      edition: file.edition,
    });
  }
  return out;
}

export const UNREADABLE_FILE = 'MT02438 : aucune fiche d’identification lisible dans un des fichiers. Vérifiez le PDF source.';

/** The index of several files' pages; a file without any entry makes it unusable (the message). */
export function build_index(files: { info: FileInfo; pages: { page: number; items: TextItem[] }[] }[]): { index: SymbolIndex } | { error: string } {
  const index: SymbolIndex = new Map();
  for (const f of files) {
    const sources = f.pages.flatMap((p) => read_identification_page(p.items, p.page, f.info));
    if (!sources.length) return { error: UNREADABLE_FILE };
    for (const s of sources) add_symbol(index, s);
  }
  return { index };
}

/** A date written dd/mm/yyyy, dd-mm-yyyy or as a date text, as a number to compare; NaN when unreadable. */
export function date_value(text: string | null | undefined): number {
  if (!text) return NaN;
  const m = /^(\d{1,2})[/-](\d{1,2})[/-](\d{4})$/.exec(text.trim());
  if (m) return Date.UTC(Number(m[3]), Number(m[2]) - 1, Number(m[1]));
  return Date.parse(text);
}

/** An edition's metadata, under either of its names. */
export const metadata_of = (e: LibraryEdition): Record<string, unknown> => e.metadata ?? e.metadata_json ?? {};
const meta_text = (e: LibraryEdition, key: string) => {
  const v = metadata_of(e)[key];
  return typeof v === 'string' ? v : '';
};

function edition_date(e: LibraryEdition): number {
  const version = date_value(e.versionDate ?? meta_text(e, 'versionDate'));
  if (!Number.isNaN(version)) return version;
  return date_value(e.editionDate ?? meta_text(e, 'editionDate'));
}

const label_collator = new Intl.Collator('fr', { numeric: true });

/** Newest first: by date (unknown dates last), then by label with numbers compared as numbers. */
function compare_editions(a: LibraryEdition, b: LibraryEdition): number {
  const da = edition_date(a);
  const db = edition_date(b);
  if (Number.isNaN(da) !== Number.isNaN(db)) return Number.isNaN(da) ? 1 : -1;
  if (!Number.isNaN(da) && da !== db) return db - da;
  return label_collator.compare(b.label ?? '', a.label ?? '');
}

export interface SourceChoice {
  files: { file: LibraryFile; edition: LibraryEdition; document: LibraryDocument }[];
  status: string | null;
}

export const NOT_IN_LIBRARY = 'MT02438 non disponible dans Référentiels.';
export const NOT_DOWNLOADED = 'La dernière édition de MT02438 doit être téléchargée dans Référentiels.';

/** The MT02438 files to read: the newest editions still in force of the documents in use. */
export function mt02438_sources(documents: LibraryDocument[]): SourceChoice {
  let docs = documents.filter((d) => is_mt02438(d.number ?? '') && !d.archived && !d.withdrawn);
  // A local copy is left out when the official document of the same number is in the list.
  if (docs.some((d) => d.origin === 'official')) docs = docs.filter((d) => d.origin === 'official');
  const editions = docs.flatMap((d) => (d.editions ?? []).map((e) => ({ e, d })));
  if (!editions.length) return { files: [], status: NOT_IN_LIBRARY };
  editions.sort((x, y) => compare_editions(x.e, y.e));
  const newest = editions[0].e;
  const chosen = editions.filter(
    (x) => compare_editions(x.e, newest) === 0 && !/abrog|retir|annul/i.test(meta_text(x.e, 'sourceState')),
  );
  const files = chosen
    .flatMap((x) => (x.e.files ?? []).map((file) => ({ file, edition: x.e, document: x.d })))
    .sort((a, b) => (a.file.id < b.file.id ? -1 : a.file.id > b.file.id ? 1 : 0));
  if (!files.length) return { files: [], status: NOT_IN_LIBRARY };
  if (files.some((f) => f.file.available === false)) return { files, status: NOT_DOWNLOADED };
  return { files, status: null };
}
