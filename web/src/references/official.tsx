// The tab "Bibliothèque officielle": the state of the documentary server's library, its update, the remote
// tokens, the publication of the local changes for review and the cleanup of abandoned transfers.
import { For, Show, createSignal, onMount } from 'solid-js';
import { references_api, type RemoteStatus } from '../api/references';
import { message_of } from '../bridge';
import { step_failure } from './failures';
import { format_date_time } from '../ui/format';
import { FORGET_TOKEN, FORGOTTEN_TOKEN, REVIEW_STEPS, identity_conflicts_text, progress_line, review_lines, sent_batch, review_required } from './model';
import { FieldError, Notice as StatusNotice } from '../ui/alerts';

export function Official() {
  const [status, setStatus] = createSignal<RemoteStatus | null>(null);
  const [failed, setFailed] = createSignal<string | null>(null);
  const [review, setReview] = createSignal<Record<string, unknown> | null>(null);
  const [operation, setOperation] = createSignal<string | null>(null);
  const [token, setToken] = createSignal('');
  // The documentary server knows two tokens: reading the library, and publishing to it.
  const [right, setRight] = createSignal('read');
  const [step, setStep] = createSignal<string | null>(null);
  const [review_steps, setReviewSteps] = createSignal(false);
  const load = async () => {
    try {
      setStatus(await references_api.reference_remote_status());
    } catch (failure) {
      setFailed(message_of(failure));
    }
  };
  onMount(() => void load());
  const act = async (f: () => Promise<unknown>, done?: string) => {
    setStep(null);
    setReviewSteps(false);
    try {
      await f();
      if (done) setStep(done);
      await load();
    } catch (failure) {
      setStep(step_failure(failure));
      setReviewSteps(review_required(message_of(failure)));
    }
  };
  const check = () =>
    act(async () => {
      setReview(await references_api.reference_remote_review(null));
    });
  const send = () =>
    act(async () => {
      const prepared = await references_api.reference_remote_prepare(null);
      await references_api.reference_remote_submit(prepared.operationId);
      setOperation(prepared.operationId);
    });
  const s = () => status();
  return (
    <div class="stack">
      <article class="card">
        <h2 class="card-title">État de la bibliothèque officielle</h2>
        <FieldError message={failed()} />
        <Show when={s()}>
          <p class="card-text">Dernière synchronisation : {s()!.lastSuccess ? format_date_time(String(s()!.lastSuccess)) : 'jamais'}</p>
          <Show when={s()!.clockWarning}>
            <p class="field-warning">Horloge locale incohérente — fraîcheur non déterminable.</p>
          </Show>
          <Show when={s()!.expiresAt && Date.parse(String(s()!.expiresAt)) < Date.now()}>
            <p class="field-warning">Métadonnées expirées — les copies déjà téléchargées restent consultables. Une connexion est nécessaire pour renouveler le catalogue.</p>
          </Show>
          <Show when={identity_conflicts_text(s())}>{(text) => <p class="field-warning">{text()}</p>}</Show>
          <Show when={!s()!.lastSuccess}>
            <p class="card-note">Une première connexion et une autorisation de lecture sont nécessaires. Les PDF ne sont pas téléchargés en bloc.</p>
          </Show>
          <Show when={s()!.running}>
            <p role="status">
              {progress_line(s()!.progress)}{' '}
              <button type="button" class="link-button" onClick={() => void act(() => references_api.reference_remote_cancel())}>
                Annuler
              </button>
            </p>
          </Show>
        </Show>
        <p class="card-note">
          La mise à jour récupère la liste des référentiels et télécharge automatiquement MT02438 et IG33302 pour le catalogue NS1. Les autres PDF se téléchargent à leur première ouverture, puis restent disponibles hors ligne.
        </p>
        <button type="button" class="button primary" onClick={() => void act(() => references_api.reference_remote_sync(), 'Catalogue mis à jour.')}>
          Mettre à jour le catalogue
        </button>
      </article>
      <StatusNotice message={step()} />
      <Show when={review_steps()}>
        <ol class="card steps" aria-label="Étapes de la revue">
          <For each={REVIEW_STEPS}>{(t) => <li>{t}</li>}</For>
        </ol>
      </Show>
      <article class="card">
        <h2 class="card-title">Autorisation distante</h2>
        <p class="card-text">
          Jeton individuel fourni par l’opérateur, conservé dans le coffre natif de cet ordinateur. Le rôle administrateur local ne donne aucun droit sur le serveur.
        </p>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="remote-right">Droit</label>
            <select id="remote-right" class="input select" value={right()} onChange={(e) => setRight(e.currentTarget.value)}>
              <option value="read">Lecture</option>
              <option value="publish">Publication</option>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for="remote-token">Jeton</label>
            <input id="remote-token" class="input" type="password" autocomplete="off" value={token()} onInput={(e) => setToken(e.currentTarget.value)} />
          </div>
        </div>
        <button
          type="button"
          class="button secondary"
          disabled={!token()}
          onClick={() => void act(async () => { await references_api.reference_remote_credentials(right(), token()); setToken(''); }, 'Jeton enregistré dans le coffre.')}
        >
          Enregistrer dans le coffre
        </button>{' '}
        <button
          type="button"
          class="button secondary"
          onClick={() => void act(() => references_api.reference_remote_credentials(right(), null), FORGOTTEN_TOKEN)}
        >
          {FORGET_TOKEN}
        </button>
      </article>
      <article class="card">
        <h2 class="card-title">Publier mes modifications</h2>
        <p class="card-text">1. Envoyer depuis l’app · 2. Approuver et publier dans l’admin · 3. Mettre à jour le catalogue</p>
        <button type="button" class="button secondary" onClick={() => void check()}>
          Vérifier mes modifications
        </button>
        <Show when={review()}>
          <Show when={review_lines(review()).length} fallback={<p class="card-text">Aucune modification à publier</p>}>
            <ul>
              <For each={review_lines(review())}>{(line) => <li>{line}</li>}</For>
            </ul>
            <p class="card-title">Prêt à envoyer pour validation ?</p>
            <p class="card-note">Les PDF seront envoyés dans l’administration pour être vérifiés. Ils ne seront pas encore publiés.</p>
            <button type="button" class="button primary" onClick={() => void send()}>
              Envoyer pour validation
            </button>
          </Show>
        </Show>
        <Show when={sent_batch(operation(), s())}>
          <p class="card-text">Lot envoyé à l’administration</p>
          <button
            type="button"
            class="button secondary"
            onClick={() =>
              void references_api.open_document_review_admin(sent_batch(operation(), s())).catch(() =>
                setStep('Impossible d’ouvrir le navigateur. Copiez l’adresse du lien pour ouvrir l’administration.'),
              )
            }
          >
            Ouvrir la validation de ce lot
          </button>
        </Show>
      </article>
      <article class="card">
        <h2 class="card-title">Maintenance</h2>
        <p class="card-text">Supprime uniquement les transferts abandonnés depuis plus de 30 jours. Les documents installés et leur historique sont conservés.</p>
        <button type="button" class="button secondary" onClick={() => void act(() => references_api.reference_remote_cleanup(), 'Transferts abandonnés supprimés.')}>
          Nettoyer les transferts abandonnés
        </button>
      </article>
    </div>
  );
}
