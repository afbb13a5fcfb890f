// The NS1 catalogue as the label scanners consult it: refreshed first (never waiting more than 4 s), then the
// rows of a symbol (the symbols entered for the catalogue's rows) or of a designation; the platform's OCR of a
// label frame. Failures give no match: the field reading goes on with what the barcodes gave.
import { cahiers } from '../api/cahier_vt';
import { ns1_api } from '../api/ns1';
import type { LabelAnnotation } from './labels';
import type { CatalogueMatch } from './field_reading';

const REFRESH_MS = 4_000;
const plain = (id: string) => id.replace(/^official-/, '');
const digits = (s: string) => s.replace(/[.\s]/g, '');
/** A designation compared in upper case, without a leading "RELAIS " and without anything but letters and digits. */
export const designation_key = (s: string) => s.trim().toUpperCase().replace(/^RELAIS\s+/, '').replace(/[^0-9A-Z]/g, '');

async function refresh(): Promise<void> {
  const work = ns1_api.remote_check().then((r) => (r.update ? ns1_api.catalogue_sync() : null)).catch(() => null);
  await Promise.race([work, new Promise((resolve) => setTimeout(resolve, REFRESH_MS))]);
}

const match_of = (cells: string[]): CatalogueMatch => ({ designation: cells[1] || cells[0] || '', marker: cells[2] ?? '' });

export async function catalogue_by_symbol(symbol: string): Promise<CatalogueMatch[]> {
  await refresh();
  const manual = await ns1_api.symbols(true, null);
  const entries = manual.entries.filter((e) => digits(e.symbol) === digits(symbol));
  if (entries.length === 0) return [];
  const rows = await ns1_api.rows(entries.map((e) => e.rowId));
  return rows
    .filter((r) => entries.some((e) => plain(e.rowId) === plain(r.id) && plain(e.version) === plain(r.version)))
    .map((r) => match_of(r.row.cells));
}

export async function catalogue_by_designation(designation: string): Promise<CatalogueMatch[]> {
  const key = designation_key(designation);
  if (!key) return [];
  const rows = await ns1_api.search(designation.trim().replace(/^RELAIS\s+/i, ''), '', '');
  return rows.filter((r) => designation_key(r.row.cells[1] ?? '') === key || designation_key(r.row.cells[0] ?? '') === key).map((r) => match_of(r.row.cells));
}

/** The platform's OCR of a label frame (JPEG, quality 0.9). */
export async function label_ocr(projectId: string | null | undefined, frame: HTMLCanvasElement): Promise<LabelAnnotation[]> {
  const blob = await new Promise<Blob | null>((resolve) => frame.toBlob(resolve, 'image/jpeg', 0.9));
  const bytes = blob ? Array.from(new Uint8Array(await blob.arrayBuffer())) : [];
  const reply = (await cahiers.ocr(projectId, 'label', { name: 'etiquette.jpg', mime: 'image/jpeg', bytes })) as {
    results?: { annotation?: LabelAnnotation }[];
  };
  return (reply.results ?? []).flatMap((r) => (r.annotation ? [r.annotation] : []));
}

export type Lookup =
  | { kind: 'single'; marker: string; designation: string }
  | { kind: 'several' }
  | { kind: 'none' }
  | { kind: 'unavailable' };

/** A symbol's catalogue answer as the desk scanner shows it. */
export async function lookup_symbol(symbol: string): Promise<Lookup> {
  let found: CatalogueMatch[];
  try {
    found = await catalogue_by_symbol(symbol);
  } catch {
    return { kind: 'unavailable' };
  }
  const keys = [...new Set(found.map((m) => `${m.marker}\u0000${m.designation}`))];
  if (keys.length === 1) return { kind: 'single', marker: found[0].marker, designation: found[0].designation };
  return keys.length > 1 ? { kind: 'several' } : { kind: 'none' };
}
