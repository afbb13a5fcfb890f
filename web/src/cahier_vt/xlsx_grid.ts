// Reads the cells of an .xlsx or .xlsm workbook as texts, sheet by sheet, with the web view's XML parser.
import { unzipSync, strFromU8 } from 'fflate';
import type { GridSheet } from './search_table';

const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_PKG = 'http://schemas.openxmlformats.org/package/2006/relationships';

export const UNREADABLE_WORKBOOK = 'Classeur illisible : choisissez un fichier .xlsx ou .xlsm enregistré par Excel.';

function xml(files: Record<string, Uint8Array>, path: string): Document | null {
  const bytes = files[path];
  if (!bytes) return null;
  const doc = new DOMParser().parseFromString(strFromU8(bytes), 'application/xml');
  return doc.getElementsByTagName('parsererror').length ? null : doc;
}

const all = (el: Document | Element, name: string) => Array.from(el.getElementsByTagNameNS(NS_MAIN, name));

/** "AB12" → column 27 (counted from 0) and row 11. */
function position(ref: string): [number, number] | null {
  const m = /^([A-Z]{1,3})(\d+)$/.exec(ref);
  if (!m) return null;
  let col = 0;
  for (const ch of m[1]) col = col * 26 + (ch.charCodeAt(0) - 64);
  return [Number(m[2]) - 1, col - 1];
}

/** The sheets of a workbook with their cells as texts; throws the user's message when it cannot be read. */
export function read_grid(bytes: Uint8Array): GridSheet[] {
  let files: Record<string, Uint8Array>;
  try {
    files = unzipSync(bytes);
  } catch {
    throw new Error(UNREADABLE_WORKBOOK);
  }
  const workbook = xml(files, 'xl/workbook.xml');
  const rels = xml(files, 'xl/_rels/workbook.xml.rels');
  if (!workbook || !rels) throw new Error(UNREADABLE_WORKBOOK);
  const shared = xml(files, 'xl/sharedStrings.xml');
  const strings = shared ? all(shared, 'si').map((si) => all(si, 't').map((t) => t.textContent ?? '').join('')) : [];
  const targets = new Map(
    Array.from(rels.getElementsByTagNameNS(NS_PKG, 'Relationship')).map((r) => [r.getAttribute('Id') ?? '', r.getAttribute('Target') ?? '']),
  );
  const out: GridSheet[] = [];
  for (const s of all(workbook, 'sheet')) {
    const target = targets.get(s.getAttributeNS(NS_REL, 'id') ?? '') ?? '';
    const path = target.startsWith('/') ? target.slice(1) : `xl/${target.replace(/^\.\//, '')}`;
    const doc = xml(files, path);
    if (!doc) continue;
    const rows: string[][] = [];
    for (const c of all(doc, 'c')) {
      const at = position(c.getAttribute('r') ?? '');
      if (!at || at[0] > 20_000 || at[1] > 60) continue;
      const type = c.getAttribute('t');
      const v = all(c, 'v')[0]?.textContent ?? '';
      const text =
        type === 's' ? strings[Number(v)] ?? '' : type === 'inlineStr' ? all(c, 't').map((t) => t.textContent ?? '').join('') : type === 'b' ? (v === '1' ? 'VRAI' : 'FAUX') : v;
      (rows[at[0]] ??= [])[at[1]] = text;
    }
    out.push({ name: s.getAttribute('name') ?? '', rows: Array.from(rows, (r) => Array.from(r ?? [], (x) => x ?? '')) });
  }
  return out;
}
