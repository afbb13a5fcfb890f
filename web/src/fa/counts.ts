// How many anomaly sheets a project holds, counted from the sheets themselves: the project's own counters count
// rows by their stored status and leave out a sheet whose record cannot be read, where the listing fails instead,
// so that a count that could not be made is told as such, never as 0.
import { fa_api, type FaSheet } from '../api/fiches_anomalie';
import { is_open } from './rules';

export interface FaCounts {
  /** Still to send ("À envoyer"). */
  toSend: number;
  /** Open: to send, sent, or acknowledged by the MOE. */
  open: number;
  /** Every sheet but the cancelled ones. */
  total: number;
}

/** The counts of the project's sheets; fails as the listing fails. */
export async function fa_counts(projectId: string): Promise<FaCounts> {
  return counts_of((await fa_api.fa_list(projectId)).items.map((i) => i.fa));
}

/** The counts of these sheets. */
export function counts_of(sheets: Pick<FaSheet, 'status'>[]): FaCounts {
  return {
    toSend: sheets.filter((s) => s.status === 'a_envoyer').length,
    open: sheets.filter(is_open).length,
    total: sheets.filter((s) => s.status !== 'annulee').length,
  };
}
