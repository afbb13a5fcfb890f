// The rows of a list that could not be read, told where the list stands: never hidden, never counted as absent.
import { For, Show } from 'solid-js';
import type { UnreadableRow } from '../api/types/unreadable';
import { plural } from './format';

/**
 * A count made over the rows read while `unreadable` others could not be: exact without them; with them, what was
 * read is a floor ("au moins 2"), and "—" when none of those read counts.
 */
export function counted(n: number, unreadable: number): string {
  if (!unreadable) return String(n);
  return n > 0 ? `au moins ${n}` : '—';
}

/** `counted` with its word: "2 fiches", "au moins 2 fiches", "— fiche". */
export function counted_plural(n: number, unreadable: number, one: string, many: string): string {
  return `${counted(n, unreadable)} ${n > 1 ? many : one}`;
}

/** "1 FA illisible : FA locale illisible. (réf. …)": one line per row, in the listing's order. */
export function UnreadableRows(props: { rows: readonly UnreadableRow[] | null | undefined; one: string; many: string; testid?: string }) {
  const rows = () => props.rows ?? [];
  return (
    <Show when={rows().length > 0}>
      <div class="notice notice-warning unreadable-rows" role="alert" data-testid={props.testid}>
        <p>{plural(rows().length, props.one, props.many)} :</p>
        <ul>
          <For each={rows()}>
            {(r) => (
              <li>
                {r.refusal} <span class="unreadable-id">(réf. {r.id})</span>
              </li>
            )}
          </For>
        </ul>
      </div>
    </Show>
  );
}
