// Numbers as the field calculators read and write them.

export interface Reading {
  /** The number, or null when the field is empty or unreadable. */
  value: number | null;
  /** True when something was typed that is not a number. */
  invalid: boolean;
}

const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** A typed number: blanks removed, the first comma read as a decimal point. */
export function read_number(text: string | null | undefined): Reading {
  const t = String(text ?? '').replace(/\s+/g, '').replace(',', '.');
  if (t === '') return { value: null, invalid: false };
  if (!DECIMAL.test(t)) return { value: null, invalid: true };
  const n = Number(t);
  return Number.isFinite(n) ? { value: n, invalid: false } : { value: null, invalid: true };
}

export const num = (text: string | null | undefined): number | null => read_number(text).value;

/** French notation with at most `digits` decimals ("54,55", "10 000"). */
export function french(n: number, digits = 2): string {
  return n.toLocaleString('fr-FR', { maximumFractionDigits: digits });
}

/** A voltage with two decimals: "7,03 V". */
export function volts(n: number): string {
  return `${n.toLocaleString('fr-FR', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}\u00a0V`;
}

/** A resistance in Ω, kΩ, MΩ or GΩ with at most two decimals; "∞" when infinite, "—" when absent. */
export function ohms(r: number | null | undefined): string {
  if (r === null || r === undefined || Number.isNaN(r)) return '—';
  if (!Number.isFinite(r)) return '∞';
  if (r >= 1e9) return `${french(r / 1e9)}\u00a0GΩ`;
  if (r >= 1e6) return `${french(r / 1e6)}\u00a0MΩ`;
  if (r >= 1e3) return `${french(r / 1e3)}\u00a0kΩ`;
  return `${french(r)}\u00a0Ω`;
}

/** A threshold in MΩ with up to three decimals: "0,1 MΩ". */
export function megohms(r: number | null | undefined): string {
  if (r === null || r === undefined || !Number.isFinite(r)) return '—';
  return `${french(r / 1e6, 3)}\u00a0MΩ`;
}
