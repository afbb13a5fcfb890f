// The start-up screen shown until the core answered `bootstrap`.
import { Show, createEffect, onCleanup, onMount } from 'solid-js';
import { set_page_title } from '../ui/page_title';
import { motion_reduced } from '../prefs';

// The core usually answers within a few milliseconds: the player is fetched only when the start-up
// screen is still shown after this delay, so that an ordinary start never loads it.
export const ANIMATION_DELAY_MS = 400;

export function Startup(props: { error: string | null }) {
  let box!: HTMLDivElement;
  let stop = () => {};
  onMount(() => {
    if (motion_reduced()) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      void import('lottie-web/build/player/lottie_light')
        .then(({ default: lottie }) => {
          if (cancelled) return;
          const anim = lottie.loadAnimation({ container: box, renderer: 'svg', loop: true, autoplay: true, path: '/animations/startup.json' });
          stop = () => anim.destroy();
        })
        .catch(() => {});
    }, ANIMATION_DELAY_MS);
    stop = () => {
      cancelled = true;
      clearTimeout(timer);
    };
  });
  onCleanup(() => stop());
  createEffect(() => set_page_title(props.error ? 'Démarrage impossible' : null));
  return (
    <main class="startup">
      <div class="startup-card">
        <div class="startup-animation" ref={box} aria-hidden="true" />
        <h1 class="startup-title">Quentrovia Studio</h1>
        <Show
          when={props.error}
          fallback={
            <p class="startup-line" role="status">
              Initialisation des services locaux…
            </p>
          }
        >
          <p class="startup-line startup-error" role="alert">
            {props.error}
          </p>
          <button type="button" class="button primary" onClick={() => window.location.reload()}>
            Réessayer
          </button>
        </Show>
      </div>
    </main>
  );
}
