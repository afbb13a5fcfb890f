// The repertoire of a book as one list of blocks: an origin fiche and the fiches attached to it (the
// fiches its "voir fiche" lines ask for, and its material surveys). Moves, the classification by centre
// and deletions keep every fiche with the origin it had.
import { operations_of, type CahierVt, type Fiche } from './model';

export const text_key = (s: unknown) => (typeof s === 'string' ? s.trim().toLocaleLowerCase('fr') : '');

/** The labels that carry a fiche's links: its own operations, or its generic fiche's for a group. */
export function labels_of(book: Pick<CahierVt, 'generics'>, f: Fiche): string[] {
  const source = f.kind === 'group' ? book.generics.find((g) => g.id === f.genericId) : f;
  return source ? operations_of(source).map((o) => o.label) : [];
}

/** The template numbers a label cites with "voir fiche <n>". */
export function cited_numbers(label: string): number[] {
  return [...label.matchAll(/voir\s+fiche\s+(\d+)/gi)].map((m) => Number(m[1]));
}

function cited_by(book: Pick<CahierVt, 'generics'>, f: Fiche): number[] {
  return labels_of(book, f).flatMap(cited_numbers);
}

/**
 * For each fiche, the index of its origin, or -1 when it is an origin itself. A fiche is attached to the
 * nearest preceding origin when it has the same identification (trimmed, any case, not empty) and is a
 * material survey or a unit fiche whose template the block cites with "voir fiche <n>".
 */
export function origins(book: Pick<CahierVt, 'generics' | 'fiches'>): number[] {
  const out: number[] = [];
  let origin = -1;
  let key = '';
  let cited = new Set<number>();
  book.fiches.forEach((f, i) => {
    const k = text_key(f.identification);
    const attached =
      origin >= 0 && k !== '' && k === key && (f.kind === 'releve' || (f.kind === 'unit' && cited.has(f.template)));
    if (attached) {
      out.push(origin);
      for (const n of cited_by(book, f)) cited.add(n);
    } else {
      out.push(-1);
      origin = i;
      key = k;
      cited = new Set(cited_by(book, f));
    }
  });
  return out;
}

/** The blocks of the repertoire: [first index, end index) of an origin with its attached fiches. */
export function blocks(book: Pick<CahierVt, 'generics' | 'fiches'>): [number, number][] {
  const o = origins(book);
  const out: [number, number][] = [];
  o.forEach((v, i) => {
    if (v === -1) out.push([i, i + 1]);
    else out[out.length - 1][1] = i + 1;
  });
  return out;
}

/** Fiche id → its origin's id (its own for an origin): what a reordering must leave unchanged. */
export function origin_map(book: Pick<CahierVt, 'generics' | 'fiches'>): Map<string, string> {
  const o = origins(book);
  return new Map(book.fiches.map((f, i) => [f.id, book.fiches[o[i] === -1 ? i : o[i]].id]));
}

function same_origins(a: Pick<CahierVt, 'generics' | 'fiches'>, b: Pick<CahierVt, 'generics' | 'fiches'>): boolean {
  const x = origin_map(a);
  const y = origin_map(b);
  if (x.size !== y.size) return false;
  for (const [k, v] of x) if (y.get(k) !== v) return false;
  return true;
}

function with_order(book: CahierVt, fiches: Fiche[]): CahierVt | null {
  const next = { ...book, fiches };
  return same_origins(book, next) ? next : null;
}

/**
 * "Monter" / "Descendre": an origin moves with its attached fiches past the neighbouring block; an
 * attached fiche moves only within its origin's block. Null when the move is impossible or would give a
 * fiche another origin.
 */
export function move(book: CahierVt, ficheId: string, direction: -1 | 1): CahierVt | null {
  const i = book.fiches.findIndex((f) => f.id === ficheId);
  if (i < 0) return null;
  const o = origins(book);
  const list = [...book.fiches];
  if (o[i] === -1) {
    const bs = blocks(book);
    const b = bs.findIndex(([s]) => s === i);
    const other = b + direction;
    if (other < 0 || other >= bs.length) return null;
    const [first, second] = direction === -1 ? [bs[other], bs[b]] : [bs[b], bs[other]];
    const moved = [...list.slice(second[0], second[1]), ...list.slice(first[0], first[1])];
    list.splice(first[0], second[1] - first[0], ...moved);
    return with_order(book, list);
  }
  const j = i + direction;
  if (j < 0 || j >= list.length || o[j] !== o[i]) return null;
  [list[i], list[j]] = [list[j], list[i]];
  return with_order(book, list);
}

/** Drag and drop: the fiche (with its block when it is an origin) put before the fiche at `target`. */
export function move_to(book: CahierVt, ficheId: string, target: number): CahierVt | null {
  const i = book.fiches.findIndex((f) => f.id === ficheId);
  if (i < 0) return null;
  const o = origins(book);
  const end = o[i] === -1 ? (blocks(book).find(([s]) => s === i)?.[1] ?? i + 1) : i + 1;
  if (target >= i && target <= end) return null;
  const moving = book.fiches.slice(i, end);
  const rest = [...book.fiches.slice(0, i), ...book.fiches.slice(end)];
  const at = target > end ? target - (end - i) : target;
  rest.splice(at, 0, ...moving);
  return with_order(book, rest);
}

/** The classification by centre: blocks ordered by the first appearance of their centre, those without last. */
export function by_centre(book: CahierVt): CahierVt | null {
  const bs = blocks(book);
  const seen: string[] = [];
  for (const [s] of bs) {
    const c = text_key(book.fiches[s].centre);
    if (c && !seen.includes(c)) seen.push(c);
  }
  const rank = (s: number) => {
    const c = text_key(book.fiches[s].centre);
    return c ? seen.indexOf(c) : seen.length;
  };
  const ordered = bs.map((b, i) => ({ b, i })).sort((x, y) => rank(x.b[0]) - rank(y.b[0]) || x.i - y.i);
  return with_order(book, ordered.flatMap(({ b }) => book.fiches.slice(b[0], b[1])));
}

/** True when the classification by centre would change the order (and is allowed). */
export function centre_order_changes(book: CahierVt): boolean {
  const next = by_centre(book);
  return !!next && next.fiches.some((f, i) => f.id !== book.fiches[i].id);
}

/** The fiches attached to an origin, in order. */
export function attached_to(book: CahierVt, ficheId: string): Fiche[] {
  const i = book.fiches.findIndex((f) => f.id === ficheId);
  const o = origins(book);
  return book.fiches.filter((_, j) => o[j] === i && i >= 0);
}

/** Deletes a fiche and those of its attached fiches that were chosen; the others stay as they are. */
export function delete_fiche(book: CahierVt, ficheId: string, alsoIds: Iterable<string>): CahierVt {
  const gone = new Set([ficheId, ...alsoIds]);
  return { ...book, fiches: book.fiches.filter((f) => !gone.has(f.id)) };
}

/** What a fiche holds, for the deletion dialog. */
export function content_of(f: Fiche): { pointed: number; material: number } {
  const pointed =
    f.kind === 'group'
      ? ((f.installations ?? []) as { cells?: Record<string, string> }[]).reduce(
          (n, inst) => n + Object.values(inst.cells ?? {}).filter((v) => v.trim()).length,
          0,
        )
      : Object.values(f.records ?? {}).filter((r) => r.value).length;
  return { pointed, material: (f.material ?? []).length };
}

/** The centre of an origin given to its attached fiches (theirs follows it). */
export function set_centre(book: CahierVt, ficheId: string, centre: string): CahierVt {
  const i = book.fiches.findIndex((f) => f.id === ficheId);
  if (i < 0) return book;
  const o = origins(book);
  if (o[i] !== -1) return book;
  return { ...book, fiches: book.fiches.map((f, j) => (j === i || o[j] === i ? { ...f, centre } : f)) };
}

/** Inserts fiches right after the block of a fiche (or at the end when it is not found). */
export function insert_after_block(book: CahierVt, ficheId: string | null, added: Fiche[]): CahierVt {
  const i = ficheId ? book.fiches.findIndex((f) => f.id === ficheId) : -1;
  if (i < 0) return { ...book, fiches: [...book.fiches, ...added] };
  const o = origins(book);
  const start = o[i] === -1 ? i : o[i];
  const end = blocks(book).find(([s]) => s === start)?.[1] ?? i + 1;
  const list = [...book.fiches];
  list.splice(end, 0, ...added);
  return { ...book, fiches: list };
}

/** May this user configure this fiche: the configuration right, or a fiche he created that holds no code. */
export function may_configure(f: Fiche, me: string, configure: boolean, canAdd: boolean): boolean {
  if (configure) return true;
  return canAdd && f.createdBy === me && content_of(f).pointed === 0;
}
