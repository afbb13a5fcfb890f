// The rules of a project's deletion dialog: the summary of what goes, and the typed confirmation.
import { plural } from '../ui/format';
import type { DeleteSummary } from '../api/project_delete';

export const SUMMARY_UNAVAILABLE = 'Le récapitulatif est indisponible. Fermez puis rouvrez cette fenêtre pour réessayer.';

/** "Sur ce poste : …": the counts the core gives, the books first when there are any. */
export function summary_text(s: DeleteSummary): string {
  const books =
    s.cahiers > 0
      ? `${plural(s.cahiers, 'cahier VT ou de contrôles', 'cahiers VT ou de contrôles')}${s.cahiersClosed > 0 ? ` (dont ${plural(s.cahiersClosed, 'clôturé', 'clôturés')})` : ''} · `
      : '';
  return (
    `Sur ce poste : ${books}${plural(s.sheets, 'fiche', 'fiches')} · ${plural(s.documents, 'document généré', 'documents générés')} · ` +
    `${plural(s.plans, 'plan', 'plans')} · ${plural(s.sources, 'source de plans', 'sources de plans')}.`
  );
}

/** The typed text confirms only when it is the project number exactly (a trailing space does not). */
export const confirms = (typed: string, number: string) => typed === number;
