// The panel of an area whose screens are not built yet: no data is shown, real or invented.
import { Show, createUniqueId } from 'solid-js';
import { Construction } from './icons';
import { PageHeader } from './page_header';

export const UNAVAILABLE_TITLE = 'Bientôt disponible';

export function ComingSoon(props: { title: string; onBack?: () => void }) {
  // Several of these panels can be mounted at once (screens kept mounted once opened).
  const id = createUniqueId();
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title={props.title} subtitle="Cet espace fait partie des prochaines étapes de développement." />
      <div class="card coming-soon">
        <div class="coming-soon-icon" aria-hidden="true">
          <Construction size={28} />
        </div>
        <span class="badge badge-info">{UNAVAILABLE_TITLE}</span>
        <h2>Fonctionnalité en préparation</h2>
        <p>Le socle est installé. La gestion de ces données sera ajoutée dans une étape dédiée et testée.</p>
        <Show when={props.onBack}>
          <button type="button" class="button secondary" onClick={() => props.onBack?.()}>
            Retour au tableau de bord
          </button>
        </Show>
      </div>
    </section>
  );
}
