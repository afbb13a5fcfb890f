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
