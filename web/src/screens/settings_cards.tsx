// Cards of the settings page: the local password, the storage of this workstation, the about card.
import { For, Show, createSignal, onMount } from 'solid-js';
import { accounts } from '../api/accounts';
import { studio, type StorageUsage } from '../api/studio';
import { message_of } from '../bridge';
import { boot, local_mode, user } from '../session/session';
import { references_api, type RemoteStatus } from '../api/references';
import { check_form } from '../ui/form_check';
import { toast_failure } from '../ui/toast';
import { confirm } from '../ui/confirm';
import { format_date_time, format_size } from '../ui/format';
import { FieldError } from '../ui/alerts';

export function PasswordCard() {
  const [busy, setBusy] = createSignal(false);
  const [done, setDone] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const submit = async (e: Event) => {
    e.preventDefault();
    const form = e.currentTarget as HTMLFormElement;
    setDone(false);
    const problem = check_form(form);
    if (problem) {
      setError(problem);
      return;
    }
    const v = (name: string) => (form.elements.namedItem(name) as HTMLInputElement).value;
    if (v('next') !== v('confirmation')) {
      setError('Les nouveaux mots de passe ne correspondent pas.');
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await accounts.change_password(v('current'), v('next'));
      form.reset();
      setDone(true);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <article class="card">
      <h2 class="card-title">Changer mon mot de passe</h2>
      <p class="card-text">Choisissez au moins 12 caractères.</p>
      <form class="form-stack" onSubmit={submit} noValidate>
        <div class="field">
          <label class="field-label" for="password-current">Mot de passe actuel</label>
          <input id="password-current" name="current" class="input" type="password" required autocomplete="current-password" />
        </div>
        <div class="field">
          <label class="field-label" for="password-next">Nouveau mot de passe</label>
          <input id="password-next" name="next" class="input" type="password" required minLength={12} autocomplete="new-password" />
        </div>
        <div class="field">
          <label class="field-label" for="password-confirmation">Confirmer le nouveau mot de passe</label>
          <input id="password-confirmation" name="confirmation" class="input" type="password" required minLength={12} autocomplete="new-password" />
        </div>
        <FieldError message={error()} />
        <Show when={done()}>
          <p class="notice" role="status">Mot de passe modifié. Utilisez le nouveau à la prochaine connexion.</p>
        </Show>
        <div>
          <button type="submit" class="button primary" disabled={busy()}>
            {busy() ? 'Enregistrement…' : 'Changer mon mot de passe'}
          </button>
        </div>
      </form>
    </article>
  );
}

export function StorageCard() {
  const [usage, setUsage] = createSignal<StorageUsage | null>(null);
  const [state, setState] = createSignal<'measuring' | 'failed' | 'ready' | 'cleaning'>('measuring');
  const [freed, setFreed] = createSignal<number | null>(null);
  const [cleanError, setCleanError] = createSignal<string | null>(null);
  const measure = async () => {
    setState('measuring');
    try {
      setUsage(await studio.storage_usage());
      setState('ready');
    } catch {
      setState('failed');
    }
  };
  onMount(() => void measure());
  const clean = async () => {
    const u = usage();
    if (!u) return;
    const ok = await confirm(
      'Libérer de la place',
      `${u.backups > 1 ? `${u.backups} anciennes sauvegardes vont être supprimées` : `${u.backups} ancienne sauvegarde va être supprimée`} définitivement. La plus récente de chaque sorte est gardée, pour pouvoir revenir en arrière après la dernière mise à jour.`,
      `Supprimer ${format_size(u.cleanable)}`,
      true,
    );
    if (!ok) return;
    setState('cleaning');
    setCleanError(null);
    try {
      const after = await studio.storage_clean();
      setUsage(after);
      setFreed(after.freed ?? 0);
    } catch (failure) {
      const text = message_of(failure);
      setCleanError(text && failure && typeof failure === 'object' ? text : 'Le nettoyage n’a pas pu aboutir. Vos données ne sont pas touchées.');
    } finally {
      setState('ready');
    }
  };
  return (
    <article class="card" aria-labelledby="storage-title">
      <h2 id="storage-title" class="card-title">Stockage</h2>
      <p class="card-text">Place occupée par Quentrovia Studio sur ce poste.</p>
      <Show when={state() === 'measuring'}>
        <p class="card-text" role="status">Mesure en cours…</p>
      </Show>
      <Show when={state() === 'failed'}>
        <p class="notice notice-warning" role="status">Impossible de mesurer le stockage. Réessayez.</p>
        <button type="button" class="button secondary" onClick={() => void measure()}>Réessayer</button>
      </Show>
      <Show when={(state() === 'ready' || state() === 'cleaning') && usage()}>
        {(u) => {
          const items = () => u().items.filter((i) => i.bytes > 0);
          return (
            <>
              <p class="storage-total">
                <strong>{format_size(u().total)}</strong> au total
              </p>
              <div class="storage-bar" aria-hidden="true">
                <For each={items()}>{(i) => <span style={{ width: `${u().total > 0 ? (100 * i.bytes) / u().total : 0}%` }} />}</For>
              </div>
              <ul class="record-list">
                <For each={items()}>
                  {(i) => (
                    <li>
                      <span>
                        <strong>{i.label}</strong>
                        <span class="card-text">{i.hint}</span>
                      </span>
                      <span>
                        {format_size(i.bytes)}
                        <Show when={i.cleanable > 0}>
                          <span class="card-note"> dont {format_size(i.cleanable)} libérables</span>
                        </Show>
                      </span>
                    </li>
                  )}
                </For>
              </ul>
              <Show
                when={u().cleanable > 0}
                fallback={
                  <p class="card-note" role="status">
                    {freed() !== null ? `${format_size(freed()!)} libérés. ` : ''}
                    Aucune ancienne sauvegarde à supprimer : seule la plus récente de chaque sorte est gardée.
                  </p>
                }
              >
                <p class="card-note">Les anciennes sauvegardes peuvent être supprimées : la plus récente de chaque sorte est toujours gardée.</p>
                <button type="button" class="button secondary" disabled={state() === 'cleaning'} onClick={() => void clean()}>
                  Libérer {format_size(u().cleanable)}
                </button>
              </Show>
              <FieldError message={cleanError()} />
            </>
          );
        }}
      </Show>
    </article>
  );
}

export function AboutCard() {
  const [library, setLibrary] = createSignal<RemoteStatus | null | 'failed'>(null);
  onMount(async () => {
    try {
      setLibrary(await references_api.reference_remote_status());
    } catch {
      setLibrary('failed');
    }
  });
  const libraryText = () => {
    const l = library();
    if (l === null) return '…';
    if (l === 'failed') return 'État indisponible';
    return l.installedVersion ? `Version ${l.installedVersion}` : 'Aucune version installée';
  };
  const lastSync = () => {
    const l = library();
    return l && l !== 'failed' && l.lastSuccess ? format_date_time(String(l.lastSuccess)) : null;
  };
  return (
    <article class="card">
      <h2 class="card-title">À propos</h2>
      <p class="card-text">Plateforme métier de signalisation ferroviaire.</p>
      <dl class="data-list">
        <div>
          <dt>Version</dt>
          <dd>{boot()?.version ?? '—'}</dd>
        </div>
        <div>
          <dt>Connexion</dt>
          <dd>{local_mode() ? 'Mode local historique' : 'Compte central'}</dd>
        </div>
        <Show when={!local_mode() && organization_of(user())}>
          <div>
            <dt>Organisation</dt>
            <dd>{organization_of(user())}</dd>
          </div>
        </Show>
        <div>
          <dt>Bibliothèque</dt>
          <dd>{libraryText()}</dd>
        </div>
        <Show when={lastSync()}>
          <div>
            <dt>Dernière synchronisation documentaire</dt>
            <dd>{lastSync()}</dd>
          </div>
        </Show>
        <div>
          <dt>Données</dt>
          <dd>{local_mode() ? 'Stockage local historique.' : 'Enregistrées sur cet appareil ; échanges avec la plateforme lors des synchronisations.'}</dd>
        </div>
      </dl>
    </article>
  );
}

/** The organisation of a central account, when the account names one. */
function organization_of(u: unknown): string {
  const o = (u as { organization?: unknown; organizationName?: unknown } | null)?.organization ?? (u as { organizationName?: unknown } | null)?.organizationName;
  return typeof o === 'string' ? o : '';
}
