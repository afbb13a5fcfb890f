// The procedure of a sheet, opened from the terrain fiche: the first published procedure whose reference is
// the sheet's, or begins with it followed by "." or "-" (French order, numbers compared as numbers). The
// terrain layout then offers "Retour à la fiche".
import { procedures_api, type ProcedureItem } from '../api/procedures';
import { message_of } from '../bridge';
import { show_error } from '../ui/toast';
import { area, go, setProcedureTarget, setTerrainBackToSheet } from './frame_state';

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

export async function open_sheet_procedure(reference: string): Promise<void> {
  try {
    const catalog = await procedures_api.procedure_catalog();
    const item = sheet_procedure(catalog.items, reference);
    if (!item) {
      show_error(`Aucun mode opératoire publié pour cette fiche (${reference}).`);
      return;
    }
    await go('Modes opératoires');
    if (area() !== 'Modes opératoires') return;
    setProcedureTarget({ revisionId: item.id });
    setTerrainBackToSheet(true);
  } catch (failure) {
    show_error(message_of(failure));
  }
}
