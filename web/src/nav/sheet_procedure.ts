// The procedure of a sheet, opened from the terrain fiche: the first published procedure whose reference is
// the sheet's, or begins with it followed by "." or "-" (French order, numbers compared as numbers). The
// terrain layout then offers "Retour à la fiche".
import { procedures_api } from '../api/procedures';
import { sheet_procedure } from './procedure_match';
import { message_of } from '../bridge';
import { show_error } from '../ui/toast';
import { area, go, setProcedureTarget, setTerrainBackToSheet } from './frame_state';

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
