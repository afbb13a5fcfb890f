// The text blocks of a reference file (as `reference_search_blocks` answers them) and the places the viewer
// marks on a page: the zone of a cited passage, found from its bounds and its text among the blocks of the
// page, and the outline of a symbol given in PDF user space. Pure.

export type Bounds = [number, number, number, number];

export interface TextBlock {
  page: number;
  /** [x0, y0, x1, y1], origin top left, in units of `width` × `height`. */
  bounds: Bounds;
  text: string;
  width: number;
  height: number;
  method: string;
  confidence?: number | null;
}

export interface FileBlocks {
  sourceSha: string;
  pages: number[];
  totalPages: number;
  blocks: TextBlock[];
}

const num = (v: unknown) => (typeof v === 'number' ? v : Number.NaN);

/** One block in its object form, or in the array form [page, text, bounds, width, height, method, confidence]. */
function block_of(v: unknown): TextBlock | null {
  if (Array.isArray(v)) {
    const [page, text, bounds, width, height, method, confidence] = v as unknown[];
    return block_of({ page, text, bounds, width, height, method, confidence });
  }
  if (!v || typeof v !== 'object') return null;
  const b = v as Record<string, unknown>;
  if (!Array.isArray(b.bounds) || b.bounds.length !== 4 || typeof b.text !== 'string') return null;
  return {
    page: num(b.page),
    bounds: (b.bounds as unknown[]).map(num) as Bounds,
    text: b.text,
    width: num(b.width),
    height: num(b.height),
    method: typeof b.method === 'string' ? b.method : '',
    confidence: typeof b.confidence === 'number' ? b.confidence : null,
  };
}

/** The blocks of a file, or null for anything that is not an index (a failed call counts as none). */
export function file_blocks_of(value: unknown): FileBlocks | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.sourceSha !== 'string' || !Array.isArray(v.blocks)) return null;
  return {
    sourceSha: v.sourceSha,
    pages: Array.isArray(v.pages) ? (v.pages as unknown[]).map(num).filter(Number.isFinite) : [],
    totalPages: num(v.totalPages),
    blocks: (v.blocks as unknown[]).map(block_of).filter((b): b is TextBlock => b !== null),
  };
}

/** "&#x20;", "&nbsp;" (any case) and "|" become spaces, white space runs one space, trimmed. */
export function normalise_text(text: string): string {
  return text
    .replace(/&#x20;|&nbsp;/gi, ' ')
    .replace(/\|/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** All four finite, x0 and y0 not negative, x1 > x0 and y1 > y0. */
export function valid_bounds(b: readonly number[] | null | undefined): b is Bounds {
  if (!b || b.length !== 4 || !b.every(Number.isFinite)) return false;
  const [x0, y0, x1, y1] = b;
  return x0 >= 0 && y0 >= 0 && x1 > x0 && y1 > y0;
}

export interface CitedZone {
  bounds: Bounds;
  /** The page size the bounds are given in. */
  width: number;
  height: number;
}

export type Location = { zone: CitedZone } | { ambiguous: true } | { none: true };

const TOLERANCE = 0.01;

/**
 * The zone of a cited passage on `page`: the cited bounds themselves when blocks of the page lie inside them and
 * agree with the cited text (all in one page size); otherwise, with a cited text, the one run of consecutive
 * blocks (same size and method) whose joined text holds it, starting within the first block. Bounds that are
 * not finite locate nothing; two equally good places, or none, are ambiguous.
 */
export function locate_citation(blocks: TextBlock[], page: number, cited: readonly number[], text: string | null | undefined, method?: string | null): Location {
  if (!cited.every(Number.isFinite)) return { none: true };
  const wanted = normalise_text(text ?? '');
  const own = blocks.filter((b) => b.page === page);
  if (valid_bounds(cited)) {
    const [x0, y0, x1, y1] = cited;
    const direct = own.filter((b) => {
      if (method && b.method !== method) return false;
      if (!Number.isFinite(b.width) || !Number.isFinite(b.height) || b.width < x1 || b.height < y1) return false;
      const [bx0, by0, bx1, by1] = b.bounds;
      if (!(bx0 >= x0 - TOLERANCE && by0 >= y0 - TOLERANCE && bx1 <= x1 + TOLERANCE && by1 <= y1 + TOLERANCE)) return false;
      if (!wanted) return true;
      const t = normalise_text(b.text);
      return t !== '' && (wanted.includes(t) || t.includes(wanted));
    });
    if (direct.length > 0 && direct.every((b) => b.width === direct[0].width && b.height === direct[0].height)) {
      return { zone: { bounds: [x0, y0, x1, y1], width: direct[0].width, height: direct[0].height } };
    }
  }
  if (!wanted) return { ambiguous: true };
  const candidates: CitedZone[] = [];
  for (let i = 0; i < own.length; i++) {
    const first = own[i];
    const firstText = normalise_text(first.text);
    if (!firstText) continue;
    let joined = firstText;
    let [ux0, uy0, ux1, uy1] = first.bounds;
    for (let j = i; ; ) {
      const at = joined.indexOf(wanted);
      if (at >= 0 && at < firstText.length) {
        const united: Bounds = [ux0, uy0, ux1, uy1];
        if (valid_bounds(united) && ux1 <= first.width && uy1 <= first.height) {
          candidates.push({ bounds: united, width: first.width, height: first.height });
        }
        break;
      }
      if (joined.length > wanted.length + firstText.length) break;
      j += 1;
      const next = own[j];
      if (!next || next.width !== first.width || next.height !== first.height || next.method !== first.method) break;
      const t = normalise_text(next.text);
      joined = t ? `${joined} ${t}` : joined;
      ux0 = Math.min(ux0, next.bounds[0]);
      uy0 = Math.min(uy0, next.bounds[1]);
      ux1 = Math.max(ux1, next.bounds[2]);
      uy1 = Math.max(uy1, next.bounds[3]);
    }
  }
  const distinct = candidates.filter(
    (c, i) => candidates.findIndex((d) => d.width === c.width && d.height === c.height && d.bounds.every((v, k) => v === c.bounds[k])) === i,
  );
  return distinct.length === 1 ? { zone: distinct[0] } : { ambiguous: true };
}

export const EDITION_NOTE = 'Localisation précise indisponible pour cette édition ; page source affichée.';
export const EXTRACTION_NOTE = 'Localisation précise indisponible pour cette extraction ; page source affichée.';
export const SYMBOL_CHANGED = 'Le document a changé ; rouvrez le symbole depuis le catalogue actualisé.';
export const ZONE_LABEL = 'Zone du passage cité';
export const SYMBOL_LABEL = 'Symbole du relais sélectionné';

/** The symbol outline's bounds, in PDF user space, when drawable: finite, x1 > x0 and y1 > y0. */
export function outline_bounds(b: readonly number[] | null | undefined): Bounds | null {
  if (!b || b.length !== 4 || !b.every(Number.isFinite)) return null;
  return b[2] > b[0] && b[3] > b[1] ? [b[0], b[1], b[2], b[3]] : null;
}
