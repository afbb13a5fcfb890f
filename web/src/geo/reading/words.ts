// The words and lines of a plan page: the analysis request (pages and regions), the tiling of a region for
// local OCR with its limit, the cache keys of tiles and re-reads, the reuse of the input-document OCR, and the
// final clean-up (duplicates removed, words and lines clipped to the region).

export interface Token {
  text: string;
  /** [x0, y0, x1, y1] in page units at scale 1, origin top left. */
  box: [number, number, number, number];
  confidence: number | null;
  method: 'native' | 'ocr' | 'geometry';
  reused?: boolean;
  /** Text of an "AutoCAD SHX Text" annotation. */
  autocad?: boolean;
}

export interface Segment {
  x: number;
  y: number;
  x2: number;
  y2: number;
}

export interface PageReading {
  tokens: Token[];
  lines: Segment[];
  width: number;
  height: number;
}

/** A region in page fractions: [x0, y0, x1, y1] within 0 and 1. */
export type Region = [number, number, number, number];
export const WHOLE_PAGE: Region = [0, 0, 1, 1];

export const MESSAGES = {
  pageCount: 'Sélectionnez entre 1 et 30 pages.',
  pageSyntax: 'Pages : utilisez 1, 3-5.',
  pageRange: 'Sélectionnez au maximum 30 pages existantes.',
  pageTotal: '30 pages maximum par analyse.',
  regionCount: 'Sélectionnez de 1 à 12 zones par page.',
  region: 'Zone invalide : tracez un rectangle à l’intérieur de la page.',
  noPage: 'Page inexistante.',
  tiles: 'Zone trop grande : sélectionnez une zone plus petite (160 tuiles maximum).',
  cancelled: 'Analyse annulée. Reprise disponible depuis les tuiles terminées.',
  cancelledBetween: 'Analyse annulée. Les tuiles terminées restent disponibles pour la reprise.',
  timeout: 'Délai OCR dépassé (90 s par tuile).',
  pdfPages: 'Document limité à 2 000 pages.',
} as const;

export class ReadingError extends Error {}

/** The pages typed as "1, 3-5": each range must exist and span at most 30 pages, 30 pages at most in all. */
export function parse_pages(text: string, pageCount: number): number[] {
  const parts = text.split(',').map((p) => p.trim()).filter((p) => p !== '');
  if (parts.length === 0) throw new ReadingError(MESSAGES.pageCount);
  const out: number[] = [];
  for (const part of parts) {
    const m = /^(\d+)(?:\s*-\s*(\d+))?$/.exec(part);
    if (!m) throw new ReadingError(MESSAGES.pageSyntax);
    const a = Number(m[1]);
    const b = m[2] ? Number(m[2]) : a;
    if (a < 1 || b < a || b > pageCount || b - a + 1 > 30) throw new ReadingError(MESSAGES.pageRange);
    for (let p = a; p <= b; p++) if (!out.includes(p)) out.push(p);
    if (out.length > 30) throw new ReadingError(MESSAGES.pageTotal);
  }
  return out;
}

export function check_regions(regions: Region[]): void {
  if (regions.length < 1 || regions.length > 12) throw new ReadingError(MESSAGES.regionCount);
  for (const [x0, y0, x1, y1] of regions) {
    const ok = [x0, y0, x1, y1].every((v) => Number.isFinite(v) && v >= 0 && v <= 1) && x1 - x0 >= 0.001 && y1 - y0 >= 0.001;
    if (!ok) throw new ReadingError(MESSAGES.region);
  }
}

/** The render scale of a page's tiles: 4 for a PDF page wider than 5 times its height, 2.5 for other PDF pages. */
export function tile_scale(kind: 'pdf' | 'image', width: number, height: number): number {
  if (kind === 'image') return Math.min(1.5, 4000 / Math.max(width, height));
  return width > 5 * height ? 4 : 2.5;
}

export interface Tile {
  /** [x0, y0, x1, y1] in page units. */
  box: [number, number, number, number];
  index: number;
}

export const MAX_TILES = 160;

/** Squares of 1700 / scale page units, overlapping by 100 / scale, covering the region row by row. */
export function tiles_of(region: [number, number, number, number], scale: number): Tile[] {
  const size = 1700 / scale;
  const step = size - 100 / scale;
  const [x0, y0, x1, y1] = region;
  const out: Tile[] = [];
  for (let y = y0; ; y += step) {
    for (let x = x0; ; x += step) {
      out.push({ box: [x, y, Math.min(x + size, x1), Math.min(y + size, y1)], index: out.length });
      if (x + size >= x1) break;
    }
    if (y + size >= y1) break;
  }
  return out;
}

/** The number of tiles of a region, counted without building them. */
export function tile_count(region: [number, number, number, number], scale: number): number {
  const size = 1700 / scale;
  const step = size - 100 / scale;
  const along = (len: number) => (len <= size ? 1 : Math.ceil((len - size) / step) + 1);
  return along(region[2] - region[0]) * along(region[3] - region[1]);
}

/** Refuses an analysis whose regions need more than 160 tiles in all, before any tile is recognised. */
export function check_tile_budget(regions: { box: [number, number, number, number]; scale: number }[]): void {
  let total = 0;
  for (const r of regions) total += tile_count(r.box, r.scale);
  if (total > MAX_TILES) throw new ReadingError(MESSAGES.tiles);
}

/** The cache key of a tile in the native geo cache. */
export function tile_cache_key(sha: string, page: number, sheetImage: string, box: [number, number, number, number], scale: number, reused: boolean): string {
  return JSON.stringify([reused ? 'geo-5-geometrie' : 'geo-5', sha, page, sheetImage, box, scale]);
}

/** The cache key of a targeted re-read. */
export function crop_cache_key(sha: string, page: number, box: [number, number, number, number], psm: number, digits: boolean, scale: number | null): string {
  return JSON.stringify([digits ? 'geo-crop-4' : 'geo-crop-3', sha, page, box, psm, digits, digits ? scale : null]);
}

const corner_near = (a: Token, b: Token, d = 8) => Math.abs(a.box[0] - b.box[0]) <= d && Math.abs(a.box[1] - b.box[1]) <= d;

/** Adds words unless one already lies within 8 units of the same corner. */
export function add_words(into: Token[], words: Token[]): Token[] {
  const out = [...into];
  for (const w of words) if (!out.some((o) => corner_near(o, w))) out.push(w);
  return out;
}

/**
 * Duplicates removed: same text, or one beginning the other (ignoring case) while they overlap horizontally,
 * with top-left corners within 8 units; the longer text wins, at equal length the higher confidence (none counts
 * as 100).
 */
export function dedupe(tokens: Token[]): Token[] {
  const kept: Token[] = [];
  const conf = (t: Token) => t.confidence ?? 100;
  for (const t of tokens) {
    const i = kept.findIndex((k) => {
      if (!corner_near(k, t)) return false;
      if (k.text === t.text) return true;
      const a = k.text.toLowerCase();
      const b = t.text.toLowerCase();
      const overlap = k.box[0] < t.box[2] && t.box[0] < k.box[2];
      return overlap && (a.startsWith(b) || b.startsWith(a));
    });
    if (i < 0) {
      kept.push(t);
      continue;
    }
    const k = kept[i];
    if (t.text.length > k.text.length || (t.text.length === k.text.length && conf(t) > conf(k))) kept[i] = t;
  }
  return kept;
}

/** Keeps words with both corners inside the region; cuts lines at its border. */
export function clip(reading: { tokens: Token[]; lines: Segment[] }, region: [number, number, number, number]) {
  const [x0, y0, x1, y1] = region;
  const inside = (x: number, y: number) => x >= x0 && x <= x1 && y >= y0 && y <= y1;
  const tokens = reading.tokens.filter((t) => inside(t.box[0], t.box[1]) && inside(t.box[2], t.box[3]));
  const lines: Segment[] = [];
  for (const s of reading.lines) {
    // Liang–Barsky clipping.
    let t0 = 0, t1 = 1;
    const dx = s.x2 - s.x, dy = s.y2 - s.y;
    const p = [-dx, dx, -dy, dy];
    const q = [s.x - x0, x1 - s.x, s.y - y0, y1 - s.y];
    let ok = true;
    for (let i = 0; i < 4; i++) {
      if (p[i] === 0) {
        if (q[i] < 0) { ok = false; break; }
      } else {
        const r = q[i] / p[i];
        if (p[i] < 0) t0 = Math.max(t0, r); else t1 = Math.min(t1, r);
      }
    }
    if (!ok || t0 > t1) continue;
    lines.push({ x: s.x + t0 * dx, y: s.y + t0 * dy, x2: s.x + t1 * dx, y2: s.y + t1 * dy });
  }
  return { tokens, lines };
}

/** Cleans a line of reused OCR text; null when nothing is left worth keeping. */
export function clean_ocr_line(line: string): string | null {
  let t = line.replace(/\|/g, ' ').replace(/\*\*|__|`|\$/g, '');
  t = t.replace(/^\s*(#{1,6}\s+|[-*+]\s+|\d+[.)]\s+|>\s*)/, '');
  if (/^[\s:\-]*$/.test(t)) return null;
  return t.trim();
}

export interface OcrTile {
  width: number;
  height: number;
  rect?: [number, number, number, number];
  blocks: { bounds: [number, number, number, number]; text: string }[];
}

/**
 * The input-document OCR of a page as words: block bounds mapped from the tile's pixel size onto its rectangle,
 * each line an equal share of the block's height, each word placed along it in proportion to its characters.
 */
export function reused_words(tiles: OcrTile[], page: { width: number; height: number }): Token[] {
  const out: Token[] = [];
  for (const tile of tiles) {
    const rect = tile.rect ?? [0, 0, page.width, page.height];
    if (!(tile.width > 0 && tile.height > 0)) continue;
    const sx = (rect[2] - rect[0]) / tile.width;
    const sy = (rect[3] - rect[1]) / tile.height;
    for (const block of tile.blocks.slice(0, 5000)) {
      const [bx0, by0, bx1, by1] = block.bounds ?? [];
      if (![bx0, by0, bx1, by1].every(Number.isFinite) || bx1 <= bx0 || by1 <= by0) continue;
      const x0 = rect[0] + bx0 * sx, y0 = rect[1] + by0 * sy, x1 = rect[0] + bx1 * sx, y1 = rect[1] + by1 * sy;
      const lines = String(block.text ?? '').split('\n').map(clean_ocr_line).filter((l): l is string => !!l);
      if (lines.length === 0) continue;
      const lh = (y1 - y0) / lines.length;
      lines.forEach((line, li) => {
        const chars = line.length;
        let pos = 0;
        for (const word of line.split(/\s+/)) {
          if (word) {
            const wx0 = x0 + ((x1 - x0) * pos) / chars;
            const wx1 = x0 + ((x1 - x0) * (pos + word.length)) / chars;
            out.push({ text: word, box: [wx0, y0 + li * lh, wx1, y0 + (li + 1) * lh], confidence: null, method: 'ocr', reused: true });
          }
          pos += word.length + 1;
        }
      });
    }
  }
  return out;
}
