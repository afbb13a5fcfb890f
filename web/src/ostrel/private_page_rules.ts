// The rules of preparing a project's private plan pages: the page's own text runs and the recognised lines as
// blocks, the tiles of a page and their limit, long texts cut, repeats dropped, and where a source resumes.
import type { PrivatePage, PrivateSource } from '../api/project_knowledge';
import type { OcrWord } from '../pdf/ocr_engine';

export type Block = PrivatePage['blocks'][number];

export const PREP = {
  runLimit: '64 nouvelles pages préparées. Reprenez pour traiter les pages restantes ; aucune page terminée ne sera refaite.',
  tooLarge: 'Page trop grande pour la préparation automatique (160 tuiles). Les pages précédentes sont conservées.',
  tooDense: 'Page trop dense pour ce lot. Les pages précédentes sont conservées.',
  timeout: 'Lecture OCR trop longue. Les pages précédentes sont conservées.',
  stopped: 'Préparation interrompue. Les pages terminées sont conservées.',
  done: 'Pages privées préparées sur ce poste. Les pages sans texte restent à contrôler ; aucun document téléversé.',
  partial: 'Préparation des sources affichées terminée ; inventaire partiel. Les pages enregistrées restent disponibles.',
  progress: (source: string, page: number, total: number) => `${source} · page ${page}/${total} · lecture locale`,
} as const;

export const RUN_PAGES = 64;
export const MAX_TILES = 160;
export const TILE = 1500;
export const CANVAS = 1600;
export const MAX_BLOCKS = 5000;
export const MAX_BYTES = 1800;
export const MAX_PAGES = 2000;

export class PrepError extends Error {}

/** The text runs of one page as blocks in top-left page units, within the page. */
export function page_blocks(
  items: { str?: string; transform?: number[]; width?: number; height?: number }[],
  width: number,
  height: number,
): Block[] {
  const blocks: Block[] = [];
  for (const item of items) {
    const text = (item.str ?? '').trim();
    if (!text || !item.transform) continue;
    const x0 = item.transform[4];
    const y1 = height - item.transform[5];
    blocks.push({ text, bounds: [x0, y1 - (item.height ?? 0), x0 + (item.width ?? 0), y1], method: 'native', confidence: null });
  }
  return blocks;
}

/** The tiles of a page of `width` × `height` pixels: every 1,500 px, each canvas at most 1,600 px a side. */
export function prep_tiles(width: number, height: number): [number, number, number, number][] {
  const out: [number, number, number, number][] = [];
  const across = Math.max(1, Math.ceil(width / TILE));
  const down = Math.max(1, Math.ceil(height / TILE));
  if (across * down > MAX_TILES) throw new PrepError(PREP.tooLarge);
  for (let j = 0; j < down; j++) {
    for (let i = 0; i < across; i++) {
      const x = i * TILE;
      const y = j * TILE;
      out.push([x, y, Math.max(1, Math.min(CANVAS, width - x)), Math.max(1, Math.min(CANVAS, height - y))]);
    }
  }
  return out;
}

/** The recognised lines of a tile as blocks: words joined by spaces, their union box in page units, the lowest confidence. */
export function line_blocks(words: OcrWord[], scale: number, tileX: number, tileY: number): Block[] {
  const out: Block[] = [];
  let line: OcrWord[] = [];
  const flush = () => {
    const kept = line.filter((w) => w.text.trim());
    line = [];
    if (kept.length === 0) return;
    const box = kept.reduce((b, w) => [Math.min(b[0], w.box[0]), Math.min(b[1], w.box[1]), Math.max(b[2], w.box[2]), Math.max(b[3], w.box[3])], [Infinity, Infinity, -Infinity, -Infinity]);
    out.push({
      text: kept.map((w) => w.text.trim()).join(' '),
      bounds: [(box[0] + tileX) / scale, (box[1] + tileY) / scale, (box[2] + tileX) / scale, (box[3] + tileY) / scale],
      method: 'ocr',
      confidence: Math.min(...kept.map((w) => w.confidence)),
    });
  };
  for (const w of words) {
    line.push(w);
    if (w.endOfLine) flush();
  }
  flush();
  return out;
}

/** A text cut into pieces of at most `max` UTF-8 bytes, never inside a character. */
export function utf8_pieces(text: string, max = MAX_BYTES): string[] {
  const out: string[] = [];
  let piece = '';
  let bytes = 0;
  for (const ch of text) {
    const n = new TextEncoder().encode(ch).length;
    if (bytes + n > max) {
      out.push(piece);
      piece = '';
      bytes = 0;
    }
    piece += ch;
    bytes += n;
  }
  if (piece) out.push(piece);
  return out;
}

/** The page's blocks as saved: long texts cut, repeats near the same corner dropped, boxes within the page. */
export function finish_blocks(blocks: Block[], width: number, height: number): Block[] {
  const clamp = (v: number, max: number) => Math.min(Math.max(v, 0), max);
  const out: Block[] = [];
  for (const b of blocks) {
    const bounds: Block['bounds'] = [clamp(b.bounds[0], width), clamp(b.bounds[1], height), clamp(b.bounds[2], width), clamp(b.bounds[3], height)];
    for (const text of utf8_pieces(b.text.trim())) {
      if (!text.trim()) continue;
      if (out.some((k) => k.text === text && Math.abs(k.bounds[0] - bounds[0]) <= 8 && Math.abs(k.bounds[1] - bounds[1]) <= 8)) continue;
      out.push({ ...b, text, bounds });
      if (out.length > MAX_BLOCKS) throw new PrepError(PREP.tooDense);
    }
  }
  return out;
}

/** The first page of a source still to prepare: after those prepared, unless its page count changed. */
export function first_page(source: Pick<PrivateSource, 'totalPages' | 'preparedPages'>, pageCount: number): number {
  return source.totalPages === pageCount ? Math.min(pageCount + 1, (source.preparedPages ?? 0) + 1) : 1;
}
