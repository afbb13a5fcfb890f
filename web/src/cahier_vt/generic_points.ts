// The checks of a generic fiche as piece 3 configures them: struck out or not, a tolerance, and points added
// by hand ("Nouveau point"), which alone can be relabelled or removed.
import { new_item_id, type CahierVt, type Operation, type Section } from './model';
import { rows_of } from './groups';

/** The label of a point just added, to be relabelled in place. */
export const NEW_POINT = 'Nouveau point';

function with_generic(book: CahierVt, gid: string, sections: (s: Section[]) => Section[]): CahierVt {
  return { ...book, generics: book.generics.map((g) => (g.id !== gid ? g : { ...g, sections: sections(g.sections ?? []) })) };
}

export function patch_op(book: CahierVt, gid: string, opId: string, patch: Partial<Operation>): CahierVt {
  return with_generic(book, gid, (sections) =>
    sections.map((s) => ({ ...s, operations: s.operations.map((o) => (o.id === opId ? { ...o, ...patch } : o)) })));
}

/** Appends "Nouveau point" to a section of the generic fiche; answers the book and the new point's id. */
export function add_point(book: CahierVt, gid: string, sectionIndex: number): { book: CahierVt; id: string } {
  const op: Operation = { id: new_item_id(), label: NEW_POINT, value: false, applicable: true, tolerance: '', added: true };
  const next = with_generic(book, gid, (sections) =>
    sections.map((s, i) => (i === sectionIndex ? { ...s, operations: [...s.operations, op] } : s)));
  return { book: next, id: op.id };
}

/**
 * Whether a group fiche using the generic fiche has pointed the point: its pointage keeps the point. A cell of
 * spaces alone points nothing.
 */
export function point_in_use(book: CahierVt, gid: string, opId: string): boolean {
  return book.fiches.some((f) => f.kind === 'group' && f.genericId === gid && rows_of(f).some((r) => !!(r.cells?.[opId] ?? '').trim()));
}

/** Relabels an added point; a point of the model keeps its wording (null). */
export function relabel_point(book: CahierVt, gid: string, opId: string, label: string): CahierVt | null {
  if (!find_op(book, gid, opId)?.added) return null;
  return patch_op(book, gid, opId, { label });
}

/** Removes an added point no group fiche has pointed; null for a point of the model or one in use. */
export function remove_point(book: CahierVt, gid: string, opId: string): CahierVt | null {
  if (!find_op(book, gid, opId)?.added || point_in_use(book, gid, opId)) return null;
  return with_generic(book, gid, (sections) => sections.map((s) => ({ ...s, operations: s.operations.filter((o) => o.id !== opId) })));
}

function find_op(book: CahierVt, gid: string, opId: string): Operation | undefined {
  const g = book.generics.find((x) => x.id === gid);
  for (const s of g?.sections ?? []) for (const o of s.operations) if (o.id === opId) return o;
  return undefined;
}
