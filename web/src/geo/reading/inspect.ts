// Opening a plan source for analysis: the pages of a PDF with their hints, the one page of an image, and the
// sheets of a workbook with their cells (workbook XML with a document type or entity declaration is refused).
import { unzipSync, strFromU8 } from 'fflate';

export const WORKBOOK = {
  entities: 'Entités XML interdites.',
  xml: 'XML du classeur invalide.',
  sheet: 'Feuille du classeur introuvable.',
} as const;
export const IMAGE = {
  tooLarge: 'Image trop grande (80 millions de pixels maximum).',
  unreadable: 'Image illisible.',
} as const;

export class SourceError extends Error {}

export interface SourcePage {
  number: number;
  width: number;
  height: number;
  hint: string;
  sheet?: string;
}

/** The hint of a PDF page. */
export function page_hint(width: number, height: number, readByInputOcr: boolean): string {
  if (readByInputOcr) return `${width >= height ? 'Paysage' : 'Portrait'} · déjà lue par l’OCR des Données d’entrée`;
  if (width / height > 4) return 'Schéma panoramique — OCR par tuiles';
  if (width > height) return 'Paysage / schéma possible';
  return 'Page portrait';
}

export function check_image_size(width: number, height: number): void {
  if (!(width > 0 && height > 0)) throw new SourceError(IMAGE.unreadable);
  if (width * height > 80_000_000 || width > 40_000 || height > 40_000) throw new SourceError(IMAGE.tooLarge);
}

export interface Cell {
  sheet: string;
  ref: string;
  text: string;
  row: number;
  column: number;
}

/** A picture placed on a sheet (a plan pasted as an image): its part in the workbook and its bytes. */
export interface SheetImage {
  path: string;
  bytes: Uint8Array;
}

export interface Sheet {
  name: string;
  cells: Cell[];
  /** The pictures the sheet's drawings place, that the page can read (PNG or JPEG), each once. */
  images: SheetImage[];
}

function xml(text: string): Document {
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) throw new SourceError(WORKBOOK.entities);
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) throw new SourceError(WORKBOOK.xml);
  return doc;
}

function column_of(ref: string): number {
  let n = 0;
  for (const c of ref.replace(/\d+$/, '')) n = n * 26 + (c.charCodeAt(0) - 64);
  return n;
}

function resolve_target(base: string, target: string): string {
  if (target.startsWith('/')) return target.slice(1);
  const parts = base.split('/').slice(0, -1);
  for (const p of target.split('/')) {
    if (p === '..') parts.pop();
    else if (p !== '.') parts.push(p);
  }
  return parts.join('/');
}

const by_local = (doc: Document | Element, name: string) => Array.from(doc.getElementsByTagNameNS('*', name));

/** The sheets of a workbook (its ZIP parts as given by `geo_xlsx` or read from the file). */
export function read_workbook(parts: Record<string, Uint8Array>): Sheet[] {
  const text = (name: string) => {
    const bytes = parts[name];
    return bytes ? strFromU8(bytes) : null;
  };
  // Every XML part is checked before any is read.
  for (const [name, bytes] of Object.entries(parts)) {
    if (name.endsWith('.xml') || name.endsWith('.rels')) {
      if (/<!DOCTYPE|<!ENTITY/i.test(strFromU8(bytes))) throw new SourceError(WORKBOOK.entities);
    }
  }
  const workbook = text('xl/workbook.xml');
  if (!workbook) throw new SourceError(WORKBOOK.xml);
  const wb = xml(workbook);
  const relsText = text('xl/_rels/workbook.xml.rels');
  const rels = relsText ? xml(relsText) : null;
  const shared: string[] = [];
  const sst = text('xl/sharedStrings.xml');
  if (sst) for (const si of by_local(xml(sst), 'si')) shared.push(by_local(si, 't').map((t) => t.textContent ?? '').join(''));
  const out: Sheet[] = [];
  for (const sheet of by_local(wb, 'sheet')) {
    const name = sheet.getAttribute('name') ?? '';
    const rid = sheet.getAttributeNS('http://schemas.openxmlformats.org/officeDocument/2006/relationships', 'id') ?? sheet.getAttribute('r:id');
    const rel = rels ? by_local(rels, 'Relationship').find((r) => r.getAttribute('Id') === rid) : undefined;
    const path = rel ? resolve_target('xl/workbook.xml', rel.getAttribute('Target') ?? '') : '';
    const body = path ? text(path) : null;
    if (!body) throw new SourceError(WORKBOOK.sheet);
    const doc = xml(body);
    const cells: Cell[] = [];
    for (const c of by_local(doc, 'c')) {
      const ref = c.getAttribute('r') ?? '';
      const type = c.getAttribute('t');
      let value = '';
      if (type === 'inlineStr') value = by_local(c, 't').map((t) => t.textContent ?? '').join('');
      else {
        const v = by_local(c, 'v')[0]?.textContent ?? '';
        value = type === 's' ? (shared[Number(v)] ?? '') : v;
      }
      if (value.trim() === '') continue;
      const m = /(\d+)$/.exec(ref);
      cells.push({ sheet: name, ref, text: value, row: m ? Number(m[1]) : 0, column: column_of(ref) });
    }
    const sheetRels = text(path.replace(/([^/]+)$/, '_rels/$1.rels'));
    const images: SheetImage[] = [];
    if (sheetRels) {
      for (const r of by_local(xml(sheetRels), 'Relationship')) {
        if (!/drawing$/.test(r.getAttribute('Type') ?? '')) continue;
        const drawing = resolve_target(path, r.getAttribute('Target') ?? '');
        const drawingRels = text(drawing.replace(/([^/]+)$/, '_rels/$1.rels'));
        if (!drawingRels) continue;
        for (const x of by_local(xml(drawingRels), 'Relationship')) {
          if (!/image$/.test(x.getAttribute('Type') ?? '')) continue;
          const picture = resolve_target(drawing, x.getAttribute('Target') ?? '');
          const bytes = parts[picture];
          if (bytes && /\.(png|jpe?g)$/i.test(picture) && !images.some((i) => i.path === picture)) images.push({ path: picture, bytes });
        }
      }
    }
    out.push({ name, cells, images });
  }
  return out;
}

/** The ZIP parts of an XLSX file. */
export function unzip_workbook(bytes: Uint8Array): Record<string, Uint8Array> {
  try {
    return unzipSync(bytes);
  } catch {
    throw new SourceError(WORKBOOK.xml);
  }
}

export function sheet_hint(sheet: Sheet): string {
  return `${sheet.name} · ${sheet.cells.length} cellule${sheet.cells.length > 1 ? 's' : ''} · ${sheet.images.length} image${sheet.images.length > 1 ? 's' : ''}`;
}
