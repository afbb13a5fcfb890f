// What every listing of stored rows answers beside its rows: the rows it could not read, each named.

/** A stored row that a listing could not read: its id and the refusal its kind answers ("FA locale illisible."). */
export interface Unreadable {
  id: string;
  refusal: string;
}

/** The rows a listing's reply names as unreadable, in its order; none when it names none. */
export function unreadable_of(reply: unknown): Unreadable[] {
  const rows = (reply as { unreadable?: unknown } | null)?.unreadable;
  if (!Array.isArray(rows)) return [];
  return rows
    .filter((r): r is { id: unknown; refusal: unknown } => !!r && typeof r === 'object')
    .map((r) => ({ id: String(r.id ?? ''), refusal: String(r.refusal ?? '') }));
}
