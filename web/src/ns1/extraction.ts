// Board extraction "ns1-geometry-1": the lines of the annex-1 boards of an NS1 catalogue edition, read from
// each page's text items and drawn rules. Columns come from the vertical rules crossing the "Code NS1"
// header, lines from the horizontal rules across the marker column; marks from the strokes drawn over a
// marker. Pure: the page data is read from the PDF elsewhere (pdf_pages.ts). PDF user space, y upwards.
import { COLUMNS, family_of, typed_state, type BoardReport, type Extraction, type Kind, type Mark, type Ns1Line } from './model';
import type { Policy } from '../api/types/ns1';
export type { Policy } from '../api/types/ns1';

export interface TextItem {
  str: string;
  /** Left end of the baseline. */
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}
export interface PageData {
  page: number;
  items: TextItem[];
  segments: Segment[];
}

export const EXTRACTOR = 'ns1-geometry-1';
export const THIRTEEN_COLUMNS = 'Treize colonnes non détectées : correction de structure nécessaire.';
export const NO_LINE = 'Aucune ligne repérée';
export const ISOLATED = 'Valeurs isolées sans désignation';
export const CODE_AS_DATE = 'Code imprimé sous forme de date : anomalie source à qualifier';
export const MERGED_CELL = 'Cellule fusionnée possible : ';
export const NO_EXPECTED = 'Nombre de planches attendu non établi depuis la légende.';
export const STRUCTURE = 'Structure de tableau à contrôler';
export const NO_LEGEND = 'Légende non détectée';
export const CANCELLED = 'Analyse annulée. Le catalogue publié est inchangé.';

const EQ = 1.5;

/** The page's text in reading order: items grouped in lines from the top, each line left to right. */
export function page_text(items: TextItem[]): string {
  const sorted = [...items].filter((i) => i.str.trim() !== '').sort((a, b) => b.y - a.y || a.x - b.x);
  const lines: TextItem[][] = [];
  for (const it of sorted) {
    const line = lines[lines.length - 1];
    if (line && Math.abs(line[0].y - it.y) <= Math.max(2, 0.35 * it.h)) line.push(it);
    else lines.push([it]);
  }
  return lines.map((l) => l.sort((a, b) => a.x - b.x).map((i) => i.str.trim()).join(' ')).join('\n');
}

/** Positions equal within the tolerance merged (in ascending order). */
function merge_positions(values: number[], tolerance: number): number[] {
  const sorted = [...values].sort((a, b) => a - b);
  const out: number[] = [];
  for (const v of sorted) {
    if (out.length && v - out[out.length - 1] < tolerance) continue;
    out.push(v);
  }
  return out;
}

const is_vertical = (s: Segment) => Math.abs(s.x1 - s.x2) <= EQ;
const is_horizontal = (s: Segment) => Math.abs(s.y1 - s.y2) <= EQ;

export function column_boundaries(page: PageData, label: TextItem): number[] {
  const mid = label.y + label.h / 2;
  const xs = page.segments
    .filter((s) => is_vertical(s) && Math.abs(s.y1 - s.y2) > 40)
    .filter((s) => Math.min(s.y1, s.y2) <= mid && Math.max(s.y1, s.y2) >= mid)
    .map((s) => (s.x1 + s.x2) / 2);
  return merge_positions(xs, EQ);
}

function spans(s: Segment, left: number, right: number): boolean {
  return Math.min(s.x1, s.x2) <= left + EQ && Math.max(s.x1, s.x2) >= right - EQ;
}

function cell_text(items: TextItem[], left: number, right: number, bottom: number, top: number): string {
  const inside = items.filter((it) => {
    if (!it.str.trim()) return false;
    const cx = it.x + it.w / 2;
    const cy = it.y + it.h / 2;
    return cx >= left - 0.3 && cx <= right + 0.3 && cy >= bottom - 0.2 && cy <= top + 0.2;
  });
  return page_text(inside).replace(/\n/g, ' ').replace(/\s+/g, ' ').trim();
}

function marks_of(page: PageData, cells: string[], left: number, right: number, bottom: number, top: number): Mark[] {
  let rising = false;
  let falling = false;
  for (const s of page.segments) {
    const dx = s.x2 - s.x1;
    const dy = s.y2 - s.y1;
    if (Math.abs(dx) <= 5 || Math.abs(dy) <= 3) continue;
    const inCell = [s.x1, s.x2].every((x) => x >= left - EQ && x <= right + EQ) &&
      [s.y1, s.y2].every((y) => y >= bottom - EQ && y <= top + EQ);
    if (!inCell) continue;
    if (dy / dx > 0) rising = true;
    else falling = true;
  }
  const marks: Mark[] = [];
  if (rising && falling) marks.push('plus_utilise');
  else if (rising) marks.push('hors_vuvu');
  else if (falling) marks.push('absent_bornage');
  const all = cells.join(' ');
  if (/(^|[^\p{L}\p{N}])NPA([^\p{L}\p{N}]|$)/u.test(all)) marks.push('npa');
  if (/rep[eè]re annul[eé]/i.test(all)) marks.push('annule');
  return marks;
}

function kind_of(cells: string[], marks: Mark[]): Kind {
  if (cells[0] || cells[1] || marks.includes('annule')) return 'material';
  if (cells.every((c, i) => i === 2 || c === '')) return 'empty';
  if (/réservé|reserve\b/i.test(cells[12]) || /rep[eè]re 0 n.est pas utilis[eé]/i.test(cells[12])) return 'reserved';
  return 'incomplete';
}

export interface BoardResult {
  report: BoardReport;
  rows: Ns1Line[];
}

/** The lines of one board page. */
export function extract_board(page: PageData, board: number): BoardResult {
  const report: BoardReport = { board, page: page.page, columns: 0, rows: 0, materials: 0, excluded: 0, anomalies: [] };
  const label = page.items.find((i) => /code\s*ns1/i.test(i.str));
  const bounds = label ? column_boundaries(page, label) : [];
  report.columns = Math.max(0, bounds.length - 1);
  if (bounds.length !== 14 || !label) {
    report.anomalies.push(THIRTEEN_COLUMNS);
    return { report, rows: [] };
  }
  report.columns = 13;
  const [markerLeft, markerRight] = [bounds[2], bounds[3]];
  const rules = page.segments.filter((s) => is_horizontal(s) && spans(s, markerLeft, markerRight));
  const ys = merge_positions(
    rules.map((s) => (s.y1 + s.y2) / 2).filter((y) => y < label.y),
    EQ,
  ).reverse();
  const rows: Ns1Line[] = [];
  const seen = new Map<string, number>();
  let previous: string[] | null = null;
  for (let i = 0; i + 1 < ys.length; ++i) {
    const top = ys[i];
    const bottom = ys[i + 1];
    if (top - bottom < 3) continue;
    const cells = Array.from({ length: 13 }, (_, c) => cell_text(page.items, bounds[c], bounds[c + 1], bottom, top));
    if (!/^\d+$/.test(cells[2])) {
      previous = cells;
      continue;
    }
    const marks = marks_of(page, cells, markerLeft, markerRight, bottom, top);
    const anomalies: string[] = [];
    const kind = kind_of(cells, marks);
    if (kind === 'incomplete') anomalies.push(ISOLATED);
    if (/^\d{2}\/\d{2}\/\d{4}$/.test(cells[4])) anomalies.push(CODE_AS_DATE);
    if (previous) {
      for (let c = 0; c < 13; ++c) {
        if (c === 2 || cells[c] !== '' || previous[c] === '') continue;
        const closed = page.segments.some((s) => is_horizontal(s) && Math.abs((s.y1 + s.y2) / 2 - top) <= EQ && spans(s, bounds[c], bounds[c + 1]));
        if (!closed) anomalies.push(MERGED_CELL + COLUMNS[c].label);
      }
    }
    const n = (seen.get(cells[2]) ?? 0) + 1;
    seen.set(cells[2], n);
    const key = n === 1 ? `${board}:${cells[2]}` : `${board}:${cells[2]}:${n}`;
    rows.push({
      key,
      page: page.page,
      board,
      box: [bounds[0], bottom, bounds[13], top],
      cells,
      states: cells.map(typed_state),
      raw: [...cells],
      marks,
      anomalies,
      kind,
      qualified: false,
      review_note: '',
      family: family_of(cells),
      identity: null,
    });
    previous = cells;
  }
  report.rows = rows.length;
  report.materials = rows.filter((r) => r.kind === 'material').length;
  report.excluded = rows.filter((r) => r.kind === 'empty' || r.kind === 'reserved').length;
  if (!rows.length) report.anomalies.push(NO_LINE);
  return { report, rows };
}

/** The board number of a page, when it is a board of annex 1 ("Planche n", "Annexe 1" and "Code NS1"). */
export function board_number(text: string): number | null {
  const m = /Planche\s*(\d+)/i.exec(text);
  if (!m) return null;
  if (!/Annexe\s*1\b/i.test(text) || !/Code\s*NS1/i.test(text)) return null;
  return Number(m[1]);
}

/** The number of boards the legend announces ("planches 1 à n"). */
export function expected_boards(legend: string): number | null {
  const m = /planches\s+1\s+à\s+(\d+)/iu.exec(legend.replace(/\s+/g, ' '));
  return m ? Number(m[1]) : null;
}

/** The whole document's extraction from its pages (those without "Planche n" are skipped). */
export function extract_catalogue(pages: PageData[]): Extraction {
  const rows: Ns1Line[] = [];
  const boards: BoardReport[] = [];
  let notes: string | null = null;
  for (const page of pages) {
    const text = page_text(page.items);
    const n = board_number(text);
    if (n === null) continue;
    if (n === 1) {
      notes = notes === null ? text : `${notes}\n${text}`;
      boards.push({ board: 1, page: page.page, columns: 0, rows: 0, materials: 0, excluded: 0, anomalies: [] });
      continue;
    }
    const result = extract_board(page, n);
    boards.push(result.report);
    rows.push(...result.rows);
  }
  const errors: string[] = [];
  const expected = notes === null ? null : expected_boards(notes);
  if (notes !== null && expected === null) errors.push(NO_EXPECTED);
  if (expected !== null) {
    for (let b = 1; b <= expected; ++b) {
      if (boards.filter((x) => x.board === b).length !== 1) errors.push(`Planche ${b} absente ou dupliquée`);
    }
  }
  if (boards.some((b) => b.anomalies.length)) errors.push(STRUCTURE);
  if (notes === null) errors.push(NO_LEGEND);
  return { rows, boards, expected: expected ?? 0, notes: notes ?? '', errors, extractor: EXTRACTOR };
}
export const LEGEND_PROVENANCE = 'Mentions de la planche de légende, copie source';
export const NO_SCOPE = 'Périmètre de copie non détecté. Renseignez les métadonnées documentaires avant cet import.';

/** The copy's scope from the legend, else from what was typed; null when no organisation is known. */
export function policy_of(legend: string, typedOrganization: string, typedProvenance: string): Policy | null {
  const text = legend.replace(/\s+/g, ' ');
  const date = /jusqu\s*['’]?\s*à\s*(\d{2})\/(\d{2})\/(\d{4})/iu.exec(text);
  const expires = date ? `${date[3]}-${date[2]}-${date[1]}` : '';
  const org = /entreprise\s+(\S+)\s+jusqu/iu.exec(text);
  const organization = org ? org[1] : typedOrganization.trim();
  if (!organization) return null;
  return {
    organization,
    expires,
    external_forbidden: !date || /communication interdites/i.test(text),
    provenance: date ? LEGEND_PROVENANCE : typedProvenance.trim(),
  };
}
