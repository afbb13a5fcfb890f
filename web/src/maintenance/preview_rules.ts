// The live preview's geometry: when the pane scrolls to the field being typed, and the loupe's window over the
// page. Pure: boxes in page fractions, sizes in CSS pixels.

export interface FocusBox {
  page: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

export const EDGE_PX = 20;
export const LOUPE_W = 340;
export const LOUPE_H = 150;

/**
 * The pane's new scroll position for a box spanning `top` to `bottom` in the pane's content, or null when the box
 * already lies 20 px or more inside both edges. Scrolled, the box's middle sits at one third of the pane's height.
 */
export function scroll_for(top: number, bottom: number, scrollTop: number, height: number, scrollHeight = Infinity): number | null {
  if (top - scrollTop >= EDGE_PX && scrollTop + height - bottom >= EDGE_PX) return null;
  const wanted = (top + bottom) / 2 - height / 3;
  return Math.max(0, Math.min(wanted, Math.max(0, scrollHeight - height)));
}

/** The width the page is drawn at in the loupe, so that the box fills it: 340 / min(max(1.6 w, 2.2 h × 340 / 150
 * × page height / page width, 0.16), 1). */
export function loupe_page_width(box: Pick<FocusBox, 'w' | 'h'>, pageWidth: number, pageHeight: number): number {
  const share = Math.min(Math.max(1.6 * box.w, ((2.2 * box.h * LOUPE_W) / LOUPE_H) * (pageHeight / pageWidth), 0.16), 1);
  return LOUPE_W / share;
}

/** The page drawn in the loupe: its size, and its offset so that the box's middle is the loupe's middle. */
export function loupe_view(box: FocusBox, pageWidth: number, pageHeight: number): { width: number; height: number; left: number; top: number } {
  const width = loupe_page_width(box, pageWidth, pageHeight);
  const height = (width * pageHeight) / pageWidth;
  return {
    width,
    height,
    left: LOUPE_W / 2 - (box.x + box.w / 2) * width,
    top: LOUPE_H / 2 - (box.y + box.h / 2) * height,
  };
}
