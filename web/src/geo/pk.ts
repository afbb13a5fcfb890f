// Kilometre points: the text "<km>+<mmm>" read into metres, and written back.

export type PkReading =
  | { state: 'absent' }
  | { state: 'ambiguous' }
  | { state: 'invalid' }
  | { state: 'exact'; metres: number };

/**
 * Reads a PK text: a leading "PK" and a trailing "km" are dropped; "<km>+<mmm>" (1 to 6 digits, then exactly 3)
 * or "<km>,<m>" / "<km>.<m>" (1 to 3 decimals, padded to metres) is exact; a letter O or I (read for a 0 or a 1)
 * makes it ambiguous; anything else is invalid.
 */
export function read_pk(text: string): PkReading {
  let t = text.trim();
  if (/^pk/i.test(t)) t = t.slice(2).trim();
  if (/km$/i.test(t)) t = t.slice(0, -2).trim();
  if (t === '') return { state: 'absent' };
  if (/[OoIi]/.test(t)) return { state: 'ambiguous' };
  let m = /^(\d{1,6})\+(\d{3})$/.exec(t);
  if (m) return { state: 'exact', metres: Number(m[1]) * 1000 + Number(m[2]) };
  m = /^(\d{1,6})[,.](\d{1,3})$/.exec(t);
  if (m) return { state: 'exact', metres: Number(m[1]) * 1000 + Number(m[2].padEnd(3, '0')) };
  return { state: 'invalid' };
}

export const PK_UNKNOWN = 'PK non établi';

/** "<km>+<mmm>", or "PK non établi" when unknown. */
export function format_pk(metres: number | null | undefined): string {
  if (metres === null || metres === undefined || !Number.isFinite(metres) || metres < 0) return PK_UNKNOWN;
  const m = Math.round(metres);
  return `${Math.floor(m / 1000)}+${String(m % 1000).padStart(3, '0')}`;
}
