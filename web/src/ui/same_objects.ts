// A copy read back from the core (a save's answer, a listing) is made of new objects, equal or not to those the
// screen shows: a list keyed by its rows' objects would make every row, and its fields, again, and the field typed
// in would lose its focus. Each part of the new copy equal to the one shown is given back as the one shown.

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const id_of = (v: unknown) => (is_object(v) && (typeof v.id === 'string' || typeof v.id === 'number') ? v.id : undefined);

/** `next`, its parts deep-equal to those of `shown` replaced by them (array rows matched by their id, else their place). */
export function keep_unchanged<T>(shown: T, next: T): T {
  if (Object.is(shown, next) || !is_object(shown) || !is_object(next) || Array.isArray(shown) !== Array.isArray(next)) return next;
  if (Array.isArray(next)) {
    const before = shown as unknown[];
    const by_id = new Map<unknown, unknown>();
    for (const row of before) if (id_of(row) !== undefined) by_id.set(id_of(row), row);
    const rows = next.map((row, i) => keep_unchanged(id_of(row) !== undefined ? (by_id.get(id_of(row)) ?? before[i]) : before[i], row));
    return (rows.length === before.length && rows.every((row, i) => row === before[i]) ? shown : rows) as T;
  }
  const out: Record<string, unknown> = {};
  let same = Object.keys(shown).length === Object.keys(next).length;
  for (const [k, v] of Object.entries(next)) {
    out[k] = keep_unchanged((shown as Record<string, unknown>)[k], v);
    if (!(k in shown) || out[k] !== (shown as Record<string, unknown>)[k]) same = false;
  }
  return (same ? shown : out) as T;
}
