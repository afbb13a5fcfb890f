// Above every screen but the dashboard (which says it in its own place): the local service does not answer. What
// was typed stays on screen and in its draft; "Réessayer" asks the service at once (it is asked every 10 s too).
import { Show, createSignal } from 'solid-js';
import { RESTARTED_MESSAGE, UNREACHABLE_MESSAGE } from '../bridge';
import { probe, service_restarted, service_up } from '../session/service';
import { area } from '../nav/frame_state';
import { DEFAULT_AREA } from '../nav/areas';

export function ServiceBanner() {
  const [trying, setTrying] = createSignal(false);
  const retry = async () => {
    setTrying(true);
    try {
      await probe();
    } finally {
      setTrying(false);
    }
  };
  return (
    <Show when={!service_up() && area() !== DEFAULT_AREA}>
      <div class="notice notice-error service-banner" role="alert">
        <Show
          when={service_restarted()}
          fallback={
            <span>
              <strong>Service local injoignable.</strong> {UNREACHABLE_MESSAGE} Ce que vous avez saisi reste à l’écran : enregistrez-le une fois le service revenu.
            </span>
          }
        >
          <span>
            <strong>Service local redémarré.</strong> {RESTARTED_MESSAGE}
          </span>
        </Show>
        <button type="button" class="button secondary" disabled={trying()} onClick={() => void retry()}>
          Réessayer
        </button>
      </div>
    </Show>
  );
}
