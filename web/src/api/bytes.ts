// File contents as the core answers them: raw bytes (a binary reply), an array of byte values, or an
// object holding such an array under `bytes`.
export function bytes_of(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  if (value && typeof value === 'object' && 'bytes' in value) return bytes_of((value as { bytes: unknown }).bytes);
  return new Uint8Array();
}
