// Whether the local service (the core) answers: told by the frame's status and the dashboard, asked again every
// 10 s while it does not, and at once by a "Réessayer". A core that answers but refuses this page's secret (it
// was started again under `serve`) is told apart: waiting does not help there, the page must be opened again.
import { createSignal } from 'solid-js';
import { on_reachability, service_reachable, service_refused } from '../bridge';
import { accounts } from '../api/accounts';

const PROBE_MS = 10_000;

const [up, setUp] = createSignal(service_reachable());
const [restarted, setRestarted] = createSignal(service_refused());
export { up as service_up, restarted as service_restarted };

let timer: ReturnType<typeof setInterval> | undefined;
on_reachability((reachable) => {
  setUp(reachable);
  setRestarted(service_refused());
  clearInterval(timer);
  timer = reachable ? undefined : setInterval(() => void probe(), PROBE_MS);
});

/** Asks the core whether it answers again; true when it does. */
export async function probe(): Promise<boolean> {
  try {
    await accounts.bootstrap();
  } catch {
    // Told through the reachability, as every call.
  }
  return service_reachable();
}
