// The text of every generated PDF, drawn with embedded subsets of Unicode fonts: a standard font holds
// Latin-1 only and prints a "Č" or an Arabic name as "?". Each Latin font of a document is given an Arabic
// companion of its weight (Noto Sans Arabic); a line is put in the order it is shown (the bidirectional
// algorithm), cut where the script changes, and each piece drawn with the font of its script, the Arabic
// font shaping and ordering its own letters. A character neither font holds prints as "?".
import fontkit from '@pdf-lib/fontkit';
import { degrees, type Color, type PDFDocument, type PDFFont, type PDFPage } from 'pdf-lib';
import { visual_runs } from './bidi';

/** Reads one of the page's fonts; the page fetches them from its own origin. */
export type FontSource = (file: string) => Promise<Uint8Array>;

const fetched = new Map<string, Promise<Uint8Array>>();

/** The page's fonts, fetched once a run; one that could not be fetched is asked again the next time. */
export const page_fonts: FontSource = (name) => {
  let pending = fetched.get(name);
  if (!pending) {
    pending = (async () => {
      const r = await fetch(`/fonts/${name}`).catch(() => null);
      if (!r?.ok) throw new Error(FONT_MISSING);
      return new Uint8Array(await r.arrayBuffer());
    })();
    pending.catch(() => fetched.delete(name));
    fetched.set(name, pending);
  }
  return pending;
};

export const FONT_MISSING = 'Police des documents introuvable : export PDF impossible.';

export const ARABIC_FONTS = { regular: 'NotoSansArabic-Regular.ttf', bold: 'NotoSansArabic-Bold.ttf' };

/** Letters of the right-to-left scripts (Hebrew, Arabic and their presentation forms). */
export const RTL_SCRIPT = /[\u0590-\u08ff\ufb50-\ufdff\ufe70-\ufeff]/;
const MIRRORED: Record<string, string> = { '(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<', '«': '»', '»': '«' };

const companions = new WeakMap<PDFFont, PDFFont>();

/** Whether a character is drawn by the Arabic companion: a right-to-left letter it holds (a Hebrew one is the Latin
 *  font's, which holds it). */
const by_companion = (ch: string, arabic: Set<number> | null) => !!arabic?.has(ch.codePointAt(0)!) && RTL_SCRIPT.test(ch);
const arabic_of = new WeakMap<PDFDocument, Record<string, Promise<PDFFont>>>();
const characters = new WeakMap<PDFFont, Set<number>>();

function character_set(font: PDFFont): Set<number> {
  let set = characters.get(font);
  if (!set) characters.set(font, (set = new Set(font.getCharacterSet())));
  return set;
}

/** Embeds a subset of one of the page's fonts, with its Arabic companion of the same weight. */
export async function embed_font(doc: PDFDocument, file: string, source: FontSource = page_fonts, customName?: string): Promise<PDFFont> {
  doc.registerFontkit(fontkit);
  const font = await doc.embedFont(await source(file), { subset: true, customName });
  await give_companion(doc, font, /Bold/.test(file), source);
  return font;
}

/** Gives a font embedded elsewhere its Arabic companion (one per weight and document). */
export async function give_companion(doc: PDFDocument, font: PDFFont, bold: boolean, source: FontSource = page_fonts): Promise<void> {
  doc.registerFontkit(fontkit);
  const key = bold ? 'bold' : 'regular';
  let own = arabic_of.get(doc);
  if (!own) arabic_of.set(doc, (own = {}));
  own[key] ??= source(ARABIC_FONTS[key]).then(async (bytes) => ligatures_in_reading_order(await doc.embedFont(bytes, { subset: true })));
  companions.set(font, await own[key]);
}

interface CmapGlyph { id: number; codePoints: number[] }
interface CmapEmbedder { glyphCache: { access(): (CmapGlyph | undefined)[] }; embedUnicodeCmap(context: unknown): unknown }

/**
 * A right-to-left ligature is drawn in the order shown, and a reader of the PDF (pdftotext, a search) turns the
 * line back by reversing its characters, the ligature's own ones too: its ToUnicode entry is written reversed, so
 * that "ليلى", whose lam and alef maksura make one glyph, reads back as typed and not "ليىل".
 */
function ligatures_in_reading_order(font: PDFFont): PDFFont {
  const embedder = (font as unknown as { embedder?: CmapEmbedder }).embedder;
  if (!embedder || typeof embedder.embedUnicodeCmap !== 'function' || !embedder.glyphCache) return font;
  const own = embedder.embedUnicodeCmap;
  embedder.embedUnicodeCmap = function (this: CmapEmbedder, context: unknown) {
    const cache = this.glyphCache;
    const access = cache.access;
    const glyphs = access.call(cache).map((g) =>
      g && g.codePoints.length > 1 && g.codePoints.every((c) => RTL_SCRIPT.test(String.fromCodePoint(c))) ? { id: g.id, codePoints: [...g.codePoints].reverse() } : g);
    cache.access = () => glyphs;
    try {
      return own.call(this, context);
    } finally {
      cache.access = access;
    }
  };
  return font;
}

/** The isolates (`isolated`, ui/format.ts): a piece of text laid out by its own direction, then drawn without them. */
const ISOLATES = /[\u2066-\u2069]/g;
const unisolated = (text: string) => text.replace(ISOLATES, '');

/** The text a font and its companion can show: line breaks kept, blanks of other widths and controls as spaces,
 * hyphens of other kinds as "-", and "?" for the rest. */
export function printable_text(text: string, font: PDFFont): string {
  const latin = character_set(font);
  const companion = companions.get(font);
  const arabic = companion ? character_set(companion) : null;
  let out = '';
  for (const ch of text.replace(/\r\n?/g, '\n')) {
    const c = ch.codePointAt(0)!;
    if (ch === '\n' || (c >= 0x2066 && c <= 0x2069)) out += ch;
    else if (c === 0xa0 || c === 0x202f || c === 0x2007 || c === 0x2009 || c < 0x20) out += ' ';
    else if (c >= 0x2010 && c <= 0x2012) out += '-';
    else if (latin.has(c) || by_companion(ch, arabic)) out += ch;
    else out += '?';
  }
  return out;
}

/** The first character of the text that neither the font nor its companion holds (line breaks, blanks and the
 *  isolates, which are laid out and never drawn, aside). */
export function missing_character(text: string, font: PDFFont): string | null {
  const latin = character_set(font);
  const companion = companions.get(font);
  const arabic = companion ? character_set(companion) : null;
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (ch !== '\n' && c >= 0x20 && !(c >= 0x2066 && c <= 0x2069) && !latin.has(c) && !by_companion(ch, arabic)) return ch;
  }
  return null;
}

/**
 * A line as the pieces drawn from left to right, each with its font: the bidirectional runs in the order
 * they are shown, each cut where the script changes. The right-to-left script's font shapes and orders its
 * own pieces; another piece inside a right-to-left run is reversed here, its brackets mirrored.
 */
export function script_pieces(line: string, font: PDFFont, rtlBase = false): { text: string; font: PDFFont }[] {
  const text = printable_text(line, font);
  const companion = companions.get(font);
  if (!companion || (!rtlBase && !RTL_SCRIPT.test(text))) return unisolated(text) ? [{ text: unisolated(text), font }] : [];
  const arabic = character_set(companion);
  const out: { text: string; font: PDFFont }[] = [];
  for (const run of visual_runs(text, rtlBase)) {
    const segments: { text: string; rtl: boolean }[] = [];
    for (const ch of unisolated(run.text)) {
      const script = by_companion(ch, arabic) ? true : ch === ' ' && segments.length ? segments[segments.length - 1].rtl : false;
      const last = segments[segments.length - 1];
      if (last && last.rtl === script) last.text += ch;
      else segments.push({ text: ch, rtl: script });
    }
    if (run.rtl) segments.reverse();
    for (const seg of segments) {
      const shown = run.rtl && !seg.rtl ? [...seg.text].reverse().map((c) => MIRRORED[c] ?? c).join('') : seg.text;
      out.push({ text: shown, font: seg.rtl ? companion : font });
    }
  }
  return out;
}

/** The width of a line in points, as `draw_text` draws it. */
export function text_width(font: PDFFont, text: string, size: number, rtlBase = false): number {
  if (!companions.has(font)) return font.widthOfTextAtSize(unisolated(text), size);
  return script_pieces(text, font, rtlBase).reduce((w, p) => w + p.font.widthOfTextAtSize(p.text, size), 0);
}

export interface DrawOptions {
  x: number;
  y: number;
  size: number;
  font: PDFFont;
  color?: Color;
  /** Degrees, anticlockwise, about (x, y). */
  rotate?: number;
  opacity?: number;
  rtlBase?: boolean;
}

/** Draws one line from (x, y), its pieces one after the other along its direction. */
export function draw_text(page: PDFPage, text: string, o: DrawOptions): void {
  const angle = ((o.rotate ?? 0) * Math.PI) / 180;
  let x = o.x;
  let y = o.y;
  for (const p of script_pieces(text, o.font, o.rtlBase)) {
    page.drawText(p.text, { x, y, size: o.size, font: p.font, color: o.color, opacity: o.opacity, rotate: o.rotate ? degrees(o.rotate) : undefined });
    const w = p.font.widthOfTextAtSize(p.text, o.size);
    x += w * Math.cos(angle);
    y += w * Math.sin(angle);
  }
}
