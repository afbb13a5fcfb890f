// A failure told while the local service did not answer stays true only while it does not: once it answers again,
// or answers that it was started again without this page, the sentence shown says so instead of the stale one.
import { createRoot, createSignal } from 'solid-js';
import { RESTARTED_MESSAGE, UNREACHABLE_MESSAGE, on_reachability, service_reachable, service_refused } from '../bridge';

/** The failure of an action taken while the service was away, once it answers again. */
export const SERVICE_BACK_MESSAGE = 'Le service local ne répondait pas : l’action n’a pas été faite. Il répond de nouveau : réessayez.';

type Reach = 'up' | 'down' | 'refused';
const now = (): Reach => (service_reachable() ? 'up' : service_refused() ? 'refused' : 'down');

const reach = createRoot(() => {
  const [state, setState] = createSignal<Reach>(now());
  on_reachability(() => setState(now()));
  return state;
});

/** The sentence as it is true now: the unreachable-service sentence follows the service; any other stays. */
export function failure_text_now(text: string, state: Reach = reach()): string {
  if (text !== UNREACHABLE_MESSAGE) return text;
  if (state === 'refused') return RESTARTED_MESSAGE;
  return state === 'up' ? SERVICE_BACK_MESSAGE : text;
}
