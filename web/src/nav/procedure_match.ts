// Which published procedure a sheet's reference opens: the reference itself, or one that begins with it
// followed by "." or "-", the first in French order with numbers compared as numbers.
import type { ProcedureItem } from '../api/procedures';

const collator = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });

/** The procedure a sheet's reference opens, or null. */
export function sheet_procedure(items: ProcedureItem[], reference: string): ProcedureItem | null {
  const ref = reference.trim();
  const matches = items.filter((i) => {
    const r = String(i.reference ?? '').trim();
    return i.state === 'published' && (r === ref || r.startsWith(`${ref}.`) || r.startsWith(`${ref}-`));
  });
  matches.sort((a, b) => collator.compare(String(a.reference ?? ''), String(b.reference ?? '')));
  return matches[0] ?? null;
}

/** A reference as links write it: upper case, without blanks, ".", "_", "-" or "–". */
export const normalised_reference = (r: string) => r.toUpperCase().replace(/[\s._\-–]/g, '');

/** The procedure a content link opens: among the published ones of that reference, the newest (latest
 * effective date, then highest version, numbers compared as numbers). */
export function linked_procedure(items: ProcedureItem[], reference: string): ProcedureItem | null {
  const wanted = normalised_reference(reference);
  const matches = items.filter((i) => i.state === 'published' && normalised_reference(String(i.reference ?? '')) === wanted);
  matches.sort(
    (a, b) => String(b.effectiveDate ?? '').localeCompare(String(a.effectiveDate ?? '')) || collator.compare(String(b.version ?? ''), String(a.version ?? '')),
  );
  return matches[0] ?? null;
}
