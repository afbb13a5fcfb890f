// How many anomaly sheets a project holds, counted from the sheets themselves: the project's own counters count
// rows by their stored status and leave out a sheet whose record cannot be read, which the listing names instead,
// so that a count made without it is told as a floor, never as exact.
import { fa_api, type FaSheet } from '../api/fiches_anomalie';
import { is_open } from './rules';

export interface FaCounts {
  /** Still to send ("À envoyer"). */
  toSend: number;
  /** Open: to send, sent, or acknowledged by the MOE. */
  open: number;
  /** Every sheet read but the cancelled ones. */
  total: number;
  /** The sheets whose record does not read: of any status, so the counts above are floors when there are some. */
  unreadable: number;
}

/** The counts of the project's sheets; fails as the listing fails. */
export async function fa_counts(projectId: string): Promise<FaCounts> {
  const listing = await fa_api.fa_list(projectId);
  return { ...counts_of(listing.items.map((i) => i.fa)), unreadable: listing.unreadable?.length ?? 0 };
}

/** The counts of these sheets, all of them read. */
export function counts_of(sheets: Pick<FaSheet, 'status'>[]): Omit<FaCounts, 'unreadable'> {
  return {
    toSend: sheets.filter((s) => s.status === 'a_envoyer').length,
    open: sheets.filter(is_open).length,
    total: sheets.filter((s) => s.status !== 'annulee').length,
  };
}
