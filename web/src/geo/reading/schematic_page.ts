// A PDF page offered to the schematic readers, in this order: the ONCF reader on the page's AutoCAD text; then,
// when the page has fewer than 50 annotations and at least two long horizontal strokes, the workstation's OCR of
// the page, read by the VUVU reader (with the items of an ONCF reading of the same words) and by the ONCF
// reader. The first that recognises the page wins; a failed OCR counts as no reading.
import { geo_api } from '../../api/geo';
import { read_oncf, type OncfReading } from './oncf';
import { read_vuvu, type VuvuReading } from './vuvu';
import { has_long_strokes, words_of_lines } from './schematic';
import type { PageReading, Segment, Token } from './words';

export const SCHEMATIC_METHODS = {
  oncfAutocad: 'schéma ONCF : texte AutoCAD + traits du PDF, sans OCR',
  oncfOcr: 'schéma ONCF : traits du PDF + OCR du poste',
  vuvu: 'schéma VUVU : traits du PDF + OCR du poste',
  vuvuOncf: 'schéma ONCF au texte dessiné : traits du PDF + OCR du poste',
} as const;

export type SchematicOutcome =
  | { kind: 'oncf'; reading: OncfReading; method: string; count: number }
  | { kind: 'vuvu'; reading: VuvuReading; method: string; count: number };

export interface SchematicPage {
  projectId: string;
  source: { id: string; name: string; hash: string };
  page: number;
  width: number;
  height: number;
  /** The page's AutoCAD annotations as words. */
  autocad: Token[];
  lines: Segment[];
  progress: (text: string) => void;
  /** The workstation's OCR of the page (geo_local_ocr); answers null on any failure. */
  local_ocr?: () => Promise<Token[] | null>;
}

export async function workstation_words(projectId: string, source: { id: string; hash: string }, page: number): Promise<Token[] | null> {
  try {
    const answer = await geo_api.geo_local_ocr(projectId, source.id, source.hash, page);
    return words_of_lines(Array.isArray(answer?.words) ? answer.words : []);
  } catch {
    return null;
  }
}

export async function offer_schematic(p: SchematicPage): Promise<SchematicOutcome | null> {
  const reading = (tokens: Token[]): PageReading => ({ tokens, lines: p.lines, width: p.width, height: p.height });
  const base = { sourceId: p.source.id, page: p.page };
  const autocad = read_oncf(reading(p.autocad), { ...base, words: 'autocad' });
  if (autocad) return { kind: 'oncf', reading: autocad, method: SCHEMATIC_METHODS.oncfAutocad, count: autocad.items.length + 2 };
  if (p.autocad.length >= 50 || !has_long_strokes(p.lines, p.width)) return null;
  p.progress(`${p.source.name} · page ${p.page} · lecture du texte par l’OCR du poste`);
  const words = await (p.local_ocr ?? (() => workstation_words(p.projectId, p.source, p.page)))();
  if (!words || words.length === 0) return null;
  const oncf = read_oncf(reading(words), { ...base, words: 'ocr' });
  const vuvu = read_vuvu(reading(words), { ...base, words: 'ocr' }, oncf?.items ?? []);
  if (vuvu) {
    const count = 2 + vuvu.joints.length + vuvu.zones.length + vuvu.switches.length + vuvu.items.length + vuvu.oncf.length;
    return { kind: 'vuvu', reading: vuvu, method: oncf && oncf.items.length ? SCHEMATIC_METHODS.vuvuOncf : SCHEMATIC_METHODS.vuvu, count };
  }
  if (oncf) return { kind: 'oncf', reading: oncf, method: SCHEMATIC_METHODS.oncfOcr, count: oncf.items.length + 2 };
  return null;
}
