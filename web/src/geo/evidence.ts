// What the evidence view of a generated plan object shows, worked out without a page: where the evidence lies
// (a workbook cell or embedded image, or a physical page), its method and score, the page area drawn around
// it and the neighbouring rows of a workbook cell.
import type { Evidence } from './model';
import type { Cell } from './reading/inspect';

export const EVIDENCE = {
  notice: 'Le score OCR concerne les caractères, pas la validité du raccordement.',
  none: 'Sélectionnez un objet généré pour retrouver sa preuve documentaire.',
  title: 'Preuve documentaire',
  unavailable: 'Aperçu de la page indisponible.',
  outline: '#f39721',
  fill: '#ffbf472b',
} as const;

export const is_workbook_evidence = (e: Evidence) => e.method === 'cell' || e.sheet !== undefined;

/** The location line: the sheet with its cell (or "image intégrée") for a workbook, else the physical page. */
export function evidence_location(e: Evidence): string {
  if (is_workbook_evidence(e)) return `${e.sheet ?? ''} · ${e.cell && !e.image ? e.cell : 'image intégrée'}`;
  return `Page physique ${e.page}`;
}

/** The method, followed by the OCR score when the evidence carries a confidence. */
export function evidence_method(e: Evidence): string {
  return `${e.method}${e.confidence !== null && Number.isFinite(e.confidence) ? ` · score OCR ${Math.round(e.confidence)} %` : ''}`;
}

/**
 * The page area drawn around a box: at least 450 × 300 units, 2.5 times the box's width and 3 times its height,
 * centred on the box and kept within the page (an area larger than the page is the page).
 */
export function evidence_area(box: [number, number, number, number], page: { width: number; height: number }): [number, number, number, number] {
  const [x0, y0, x1, y1] = box;
  const w = Math.min(page.width, Math.max(450, (x1 - x0) * 2.5));
  const h = Math.min(page.height, Math.max(300, (y1 - y0) * 3));
  const fit = (centre: number, size: number, limit: number) => Math.min(Math.max(0, centre - size / 2), Math.max(0, limit - size));
  const ax = fit((x0 + x1) / 2, w, page.width);
  const ay = fit((y0 + y1) / 2, h, page.height);
  return [ax, ay, ax + w, ay + h];
}

/** The render scale of an evidence area. */
export const evidence_scale = (area: [number, number, number, number]) => Math.min(2, 1100 / Math.max(1, area[2] - area[0]));

/** The rows within 2 of the evidence cell, each as its cells' texts in column order. */
export function nearby_rows(cells: Cell[], e: Evidence): { row: number; text: string }[] {
  const at = cells.find((c) => c.sheet === e.sheet && c.ref === e.cell);
  if (!at) return [];
  const rows = new Map<number, Cell[]>();
  for (const c of cells) {
    if (c.sheet !== at.sheet || Math.abs(c.row - at.row) > 2) continue;
    rows.set(c.row, [...(rows.get(c.row) ?? []), c]);
  }
  return [...rows.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([row, list]) => ({ row, text: list.sort((a, b) => a.column - b.column).map((c) => `${c.ref} ${c.text}`).join(' · ') }));
}
