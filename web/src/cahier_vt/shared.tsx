// "Données partagées conservées": what the shared work left on a book (its acts, the points it leaves to
// check, the acts the server refused). Shared work can no longer be started, so this view only reads:
// pointing happens in the fiches.
import { For, Show, createSignal, onCleanup, onMount } from 'solid-js';
import { call, message_of } from '../bridge';
import { SYNCED_EVENT } from '../api/studio';

export const ACT_LABELS: Record<string, string> = {
  assign: 'Attribution',
  statement: 'Constat signé',
  transmit: 'Transmission',
  take_over: 'Reprise',
  decide: 'Décision',
  withdraw: 'Retrait',
  reserve_change: 'Modification de réserve',
  start: 'Activation',
};

export const WITHDRAWN_TEXT = 'Le mode travail partagé a été retiré. Saisissez directement vos pointages dans les fiches de VT.';

interface ActEvent {
  event: { id: string; actor?: string; actorName?: string; at?: string; action?: { type?: string } };
  receivedAt?: string | null;
  late?: boolean;
  rejectionCode?: string;
}

interface Collaboration {
  events: ActEvent[];
  rejectedEvents: ActEvent[];
  issues: string[];
  pending: number;
}

/** One line of the kept history: "<actor> · <date> · <type label>". */
export function history_line(e: ActEvent): string {
  const who = e.event.actorName || e.event.actor || 'Auteur historique non renseigné';
  const when = e.event.at || 'Date historique non renseignée';
  const type = e.event.action?.type ?? '';
  return `${who} · ${when} · ${ACT_LABELS[type] ?? type}`;
}

export function SharedData(props: { bookId: string }) {
  const [view, setView] = createSignal<Collaboration | null>(null);
  const [error, setError] = createSignal('');
  const read = async () => {
    try {
      setView(await call<Collaboration>('cahier_vt_collaboration', { id: props.bookId }));
      setError('');
    } catch (failure) {
      // The previous view stays.
      setError(message_of(failure));
    }
  };
  const onSynced = () => void read();
  onMount(() => {
    void read();
    window.addEventListener(SYNCED_EVENT, onSynced);
  });
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, onSynced));
  return (
    <section class="stack" aria-labelledby="vt-shared-title">
      <h2 id="vt-shared-title" class="section-title">Données partagées conservées</h2>
      <p class="notice">{WITHDRAWN_TEXT}</p>
      <Show when={error()}>
        <p class="field-error" role="alert">{error()}</p>
      </Show>
      <Show when={view()}>
        {(v) => (
          <>
            <p>
              {v().pending > 0
                ? `${v().pending} saisie(s) enregistrée(s) sur cet appareil · envoi en attente`
                : 'Saisies reçues par le serveur'}
            </p>
            <Show when={v().issues.length > 0}>
              <h3 class="card-title">Points à vérifier</h3>
              <ul class="alert-list">
                <For each={v().issues}>{(i) => <li>{i}</li>}</For>
              </ul>
            </Show>
            <Show when={v().rejectedEvents.length > 0}>
              <h3 class="card-title">Saisies non acceptées par le serveur</h3>
              <p class="field-hint">Elles restent conservées sur cet appareil. Le motif est indiqué ci-dessous.</p>
              <ul class="record-list">
                <For each={v().rejectedEvents}>
                  {(e) => (
                    <li>
                      {history_line(e)}
                      {e.rejectionCode === 'vt_snapshot_changed'
                        ? ' · Le contenu ou la date technique ne correspondait pas à la copie serveur. Synchronisez puis réessayez avec la nouvelle version.'
                        : ''}
                    </li>
                  )}
                </For>
              </ul>
            </Show>
            <details>
              <summary>Historique conservé ({v().events.length} actes)</summary>
              <ul class="record-list">
                <For each={v().events}>{(e) => <li>{history_line(e)}{e.late ? ' · reçu après clôture' : ''}</li>}</For>
              </ul>
            </details>
          </>
        )}
      </Show>
    </section>
  );
}
