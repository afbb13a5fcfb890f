// The boxes the viewer draws over a rendered page: the zone of a cited passage (given in the page size of its
// text blocks, origin top left) and the outline of a symbol (given in PDF user space). Each is drawn again at
// every render of its page, so that it follows the zoom and the rotation.
import type { PageViewport } from 'pdfjs-dist';
import type { Bounds, CitedZone } from './citation';

export interface PageViewLike {
  div: HTMLElement;
  viewport: PageViewport;
  pdfPage?: { getViewport: (o: { scale: number; rotation?: number }) => PageViewport } | null;
}

/** A rectangle of PDF user space in the view's pixels (any rotation), as left, top, width and height. */
function view_box(view: PageViewLike, pdf: Bounds) {
  const [a, b, c, d] = view.viewport.convertToViewportRectangle(pdf);
  return { left: Math.min(a, c), top: Math.min(b, d), width: Math.abs(c - a), height: Math.abs(d - b) };
}

/** The cited zone, scaled from its block page size to the page at scale 1, then into PDF user space. */
export function zone_in_pdf(view: PageViewLike, zone: CitedZone): Bounds | null {
  const base = view.pdfPage?.getViewport({ scale: 1, rotation: 0 });
  if (!base || !(zone.width > 0 && zone.height > 0)) return null;
  const sx = base.width / zone.width;
  const sy = base.height / zone.height;
  const [x0, y0] = base.convertToPdfPoint(zone.bounds[0] * sx, zone.bounds[1] * sy);
  const [x1, y1] = base.convertToPdfPoint(zone.bounds[2] * sx, zone.bounds[3] * sy);
  return [Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)];
}

/** Draws (or moves) the box of class `kind` over the page. */
export function draw_mark(view: PageViewLike, kind: 'ostrel-citation-zone' | 'pdf-source-highlight', label: string, pdf: Bounds) {
  let box = view.div.querySelector<HTMLElement>(`.${kind}`);
  if (!box) {
    box = document.createElement('div');
    box.className = kind;
    box.setAttribute('role', 'img');
    box.setAttribute('aria-label', label);
    view.div.appendChild(box);
  }
  const r = view_box(view, pdf);
  Object.assign(box.style, { left: `${r.left}px`, top: `${r.top}px`, width: `${r.width}px`, height: `${r.height}px` });
}
