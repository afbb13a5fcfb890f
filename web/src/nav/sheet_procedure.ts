// Procedures opened from elsewhere. A sheet's, from the terrain fiche: the first published procedure whose
// reference is the sheet's, or begins with it followed by "." or "-"; the terrain layout then offers
// "Retour à la fiche". A procedure link inside content: the newest of its reference.
import { procedures_api } from '../api/procedures';
import { linked_procedure, sheet_procedure } from './procedure_match';
import { confirm } from '../ui/confirm';
import { message_of } from '../bridge';
import { show_error } from '../ui/toast';
import { area, go, setProcedureTarget, setTerrainBackToSheet, setUnsavedProcedure, unsavedProcedure } from './frame_state';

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

let latest = 0;

/** A procedure link inside content (a memo's procedure button): the newest published procedure of that
 * reference, after the unsaved-entries confirmation; only the latest request opens. */
export async function open_procedure_link(reference: string): Promise<void> {
  const mine = ++latest;
  try {
    const catalog = await procedures_api.procedure_catalog();
    if (mine !== latest) return;
    const item = linked_procedure(catalog.items, reference);
    if (!item) {
      show_error(`${reference} n’est pas disponible dans votre bibliothèque`);
      return;
    }
    if (area() === 'Modes opératoires' && unsavedProcedure()) {
      const accepted = await confirm(
        'Abandonner les saisies non enregistrées\u202f?',
        'Des saisies du mode opératoire ne sont pas enregistrées. Elles seront perdues en ouvrant cet autre mode opératoire.',
        'Abandonner',
        true,
      );
      if (!accepted || mine !== latest) return;
      setUnsavedProcedure(false);
    }
    await go('Modes opératoires');
    if (area() === 'Modes opératoires' && mine === latest) setProcedureTarget({ revisionId: item.id });
  } catch {
    if (mine === latest) show_error('Impossible de consulter votre bibliothèque de modes opératoires. Réessayez.');
  }
}
