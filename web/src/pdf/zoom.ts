// The zoom of the PDF reader, in percent.

export const ZOOM_WARNING = 'Saisissez un zoom compris entre 25 et 300 %.';

/** The next zoom step in percent, up or down, between 25 and 300. */
export function zoom_step(current: number, up: boolean): number {
  const z = Math.round(current);
  const next = up ? (Math.floor(z / 25) + 1) * 25 : (Math.ceil(z / 25) - 1) * 25;
  return Math.min(300, Math.max(25, next));
}

/** A typed zoom ("33,5 %") in percent, or null outside 25–300. */
export function read_zoom(text: string): number | null {
  const v = Number(text.trim().replace(/\s*%$/, '').replace(',', '.'));
  return Number.isFinite(v) && v >= 25 && v <= 300 ? v : null;
}

