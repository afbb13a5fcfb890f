// The start-up screen shown until the core answered `bootstrap`.
import { Show, onCleanup, onMount } from 'solid-js';
import { motion_reduced } from '../prefs';

export function Startup(props: { error: string | null }) {
  let box!: HTMLDivElement;
  let stop = () => {};
  onMount(() => {
    if (motion_reduced()) return;
    let cancelled = false;
    stop = () => (cancelled = true);
    // The player is loaded only when an animation is wanted.
    void import('lottie-web/build/player/lottie_light')
      .then(({ default: lottie }) => {
        if (cancelled) return;
        const anim = lottie.loadAnimation({ container: box, renderer: 'svg', loop: true, autoplay: true, path: '/animations/startup.json' });
        stop = () => anim.destroy();
      })
      .catch(() => {});
  });
  onCleanup(() => stop());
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
