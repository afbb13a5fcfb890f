// The rules of the reserves' list: which reserves a search and the quick filters show, where each one is
// cited, who signs a lift and whether a reserve may go.
import type { AnomalySheet, CahierVt, Reserve, Signatory, Stamp } from './model';
import { fiche_code } from './layout';
import { citing_all, rows_of } from './groups';

export const FA_STATUS: Record<string, string> = {
  a_envoyer: 'À envoyer',
  envoyee: 'Envoyée',
  ar_moe: 'A/R MOE',
  cloturee: 'Clôturée',
  annulee: 'Annulée',
};

export interface ReserveFilter {
  query: string;
  blocking: boolean;
  toSend: boolean;
  newestFirst: boolean;
}

/** The reserves shown, in the chosen order: the search runs over "r<n>", identification and observations. */
export function filtered(book: CahierVt, f: ReserveFilter, sheetOf: (id: string) => AnomalySheet | undefined): Reserve[] {
  const q = f.query.trim().toLocaleLowerCase('fr');
  const list = book.reserves.filter((r) => {
    if (f.blocking && (r.lift || r.blocking !== true)) return false;
    if (f.toSend && sheetOf(r.id)?.status !== 'a_envoyer') return false;
    return !q || `r${r.number} ${r.identification} ${r.observations}`.toLocaleLowerCase('fr').includes(q);
  });
  return [...list].sort((a, b) => (f.newestFirst ? b.number - a.number : a.number - b.number));
}

/** The fiches that cite a reserve (or cited it, once it is lifted: their lines then remember it), by their code,
 * title and identification, once each. */
export function cited_in(book: CahierVt, n: number): string[] {
  const lifted = book.fiches
    .filter((f) => Object.values(f.records ?? {}).some((r) => r.liftedReserve === n) || rows_of(f).some((row) => Object.values(row.lifted ?? {}).includes(n)))
    .map((f) => f.id);
  const ids = new Set([...citing_all(book, n).map(([fiche]) => fiche), ...lifted]);
  return book.fiches.filter((f) => ids.has(f.id)).map((f) => `${fiche_code(book, f)} ${f.templateTitle} · ${f.identification}`);
}

/** "Citée dans : …" under a reserve; one that no line names says so, for good once it is lifted. */
export function cited_text(book: CahierVt, r: Reserve): string {
  return `Citée dans : ${cited_in(book, r.number).join(' · ') || (r.lift ? 'aucune fiche' : 'aucune fiche pour l’instant')}`;
}

const words_of = (s: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);

/** The name of a box matches the user's: exactly, or by whole words. */
export function same_person(box: string, name: string): boolean {
  if (!box.trim() || !name.trim()) return false; // a blank side has no word to match either
  if (box.trim().toLowerCase() === name.trim().toLowerCase()) return true;
  const b = words_of(box);
  const n = words_of(name);
  return n.length > 0 && n.every((w) => b.includes(w));
}

/** The function a lift is signed with: the user's own, else that of the cover's box bearing his name. */
export function lift_function(book: CahierVt, stamp: Stamp): string {
  if (stamp.function.trim()) return stamp.function.trim();
  const boxes = [book.header.responsible, book.header.preparation, book.header.moe].filter((b): b is Signatory => !!b);
  const names = [stamp.fullName, stamp.name];
  return boxes.find((b) => names.some((n) => same_person(b.name, n)))?.function.trim() ?? '';
}

/** A reserve may be deleted when no record or cell cites it and no anomaly sheet was raised from it. */
export function deletable(book: CahierVt, r: Reserve, sheet: AnomalySheet | undefined): boolean {
  return !sheet && citing_all(book, r.number).length === 0;
}
