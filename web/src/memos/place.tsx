// The place inside the open memo ("signal/vl", an equipment id), kept in the address, and the visible mark of
// content a memo does not hold yet.
import { createSignal } from 'solid-js';

export const [memoPlace, setMemoPlace] = createSignal('');

export function ToComplete(props: { what?: string }) {
  return <span class="to-complete">{props.what ? `${props.what} : à compléter` : 'à compléter'}</span>;
}
