// Signal-lamp sheets: DATZD or M / MJ lights, the lamp presets that fill the voltages, the Cadre B fields of a
// DATZD sheet.
import type { Sheet } from '../model';

export const is_datzd = (sheet: Sheet) => /datzd/i.test(sheet.identification.typeFeu ?? '');

/** A lamp name compared lower-case without blanks and hyphens, "." read as ",". */
const lamp_key = (text: string) => text.toLowerCase().replace(/[\s-]/g, '').replace(/\./g, ',');

interface Preset {
  lampe: string;
  uMin: string;
  uNominal: string;
  uMax: string;
  periodicite: string;
  supply?: string;
}

const M_PRESETS: { lampe: string; withKvb: string; withoutKvb: string; nominal: string }[] = [
  { lampe: '7,2 V 15 W', withKvb: '6,5 V', withoutKvb: '6,8 V', nominal: '7,2 V' },
  { lampe: '6,5 V 25 W', withKvb: '5,9 V', withoutKvb: '6,2 V', nominal: '6,5 V' },
  { lampe: '8 V 3 W', withKvb: '7,6 V', withoutKvb: '7,6 V', nominal: '8 V' },
];
const DATZD_PRESETS: Preset[] = [
  { lampe: '7,2 V 15 W', uMin: '6,8 V', uNominal: '7,2 V', uMax: '7,2 V', periodicite: '48 mois', supply: '127 V 400 Hz (N.S1)' },
  { lampe: '19,4 V 25 W', uMin: '17,5 V', uNominal: '19,4 V', uMax: '21,3 V', periodicite: '48 mois', supply: '24 V continu' },
];
// Every value a preset can write (and the older ones): such a value is replaced, a hand-typed one is kept.
const PRESET_VALUES = new Set(
  [
    ...M_PRESETS.flatMap((p) => [p.withKvb, p.withoutKvb, p.nominal]),
    ...DATZD_PRESETS.flatMap((p) => [p.uMin, p.uNominal, p.uMax, p.periodicite]),
    '6,48 V', '17,46 V', '19,4 V',
  ].map(lamp_key),
);

/** The preset of the sheet's lamp for its light type and KVB, or null. */
export function lamp_preset(id: Record<string, string>): Preset | null {
  const lamp = lamp_key(id.lampe ?? '');
  if (!lamp) return null;
  if (/datzd/i.test(id.typeFeu ?? '')) return DATZD_PRESETS.find((p) => lamp_key(p.lampe) === lamp) ?? null;
  const m = M_PRESETS.find((p) => lamp_key(p.lampe) === lamp);
  if (!m) return null;
  const kvb = id.kvb ?? '';
  const uMin = kvb === 'Avec KVB' ? m.withKvb : kvb === 'Sans KVB' ? m.withoutKvb : '';
  return { lampe: m.lampe, uMin, uNominal: m.nominal, uMax: m.nominal, periodicite: '' };
}

/** After a change of the lamp, the light type or the KVB: empty or preset values take the new preset's. */
export function apply_lamp_preset(id: Record<string, string>, changed: string): Record<string, string> {
  if (!['lampe', 'typeFeu', 'kvb'].includes(changed)) return id;
  const preset = lamp_preset(id);
  if (!preset) return id;
  const out = { ...id };
  for (const k of ['uMin', 'uNominal', 'uMax', 'periodicite'] as const) {
    const current = (out[k] ?? '').trim();
    if (!current || PRESET_VALUES.has(lamp_key(current))) out[k] = preset[k];
  }
  return out;
}

/** A Cadre B lights text as its two lights: split at ",", ";" or "/", the first two parts kept. */
export function lights_of(text: string): [string, string] {
  const parts = (text ?? '').split(/[,;/]/).map((p) => p.trim());
  return [parts[0] ?? '', parts[1] ?? ''];
}

export function join_lights(a: string, b: string): string {
  return b.trim() ? `${a}, ${b}` : a;
}

/** The limits of `uLampe`: the numbers of `uMin` and `uMax`, each only above 0. */
export function lamp_limits(id: Record<string, string>): [number | null, number | null] {
  const read = (t: string | undefined) => {
    const n = Number((t ?? '').replace(',', '.').replace(/[^0-9.]/g, ''));
    return (t ?? '').trim() && Number.isFinite(n) && n > 0 ? n : null;
  };
  return [read(id.uMin), read(id.uMax)];
}
