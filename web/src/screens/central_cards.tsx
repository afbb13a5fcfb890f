// The central account's cards: the sessions of the account (security page) and its password, changed on the
// account's secure page (settings page).
import { For, Show, createSignal, onMount } from 'solid-js';
import { central, type CentralSession, type CentralSessions } from '../api/central';
import { message_of } from '../bridge';
import { local_mode } from '../session/session';
import { show_error } from '../ui/toast';

function opened_on(s: CentralSession): string {
  return new Date(s.createdAt).toLocaleString('fr-FR', { dateStyle: 'long', timeStyle: 'short' });
}

export function CentralSessionsCard() {
  const [data, setData] = createSignal<CentralSessions | null>(null);
  const [failed, setFailed] = createSignal(false);
  const [checkedAt, setCheckedAt] = createSignal<Date | null>(null);
  const [asking, setAsking] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);

  const read = async (revoke: string | null = null) => {
    try {
      setData(await central.sessions(revoke));
      setFailed(false);
      setCheckedAt(new Date());
    } catch (failure) {
      setFailed(true);
      if (revoke) show_error(message_of(failure));
    }
  };
  onMount(() => {
    if (!local_mode()) void read();
  });

  const active = () => {
    const d = data();
    if (!d) return [];
    const open = d.sessions.filter((s) => !s.revokedAt);
    return open.sort((a, b) =>
      a.id === d.current ? -1 : b.id === d.current ? 1 : b.createdAt.localeCompare(a.createdAt),
    );
  };
  const device = (id: string) => {
    const label = data()?.devices.find((d) => d.id === id)?.label;
    return label || 'Appareil Quentrovia';
  };
  const others = () => active().filter((s) => s.id !== data()?.current);
  const revoke = async (id: string) => {
    setBusy(true);
    await read(id);
    setAsking(null);
    setBusy(false);
  };
  const revoke_others = async () => {
    setBusy(true);
    for (const s of others()) await central.sessions(s.id).catch((f) => show_error(message_of(f)));
    await read();
    setBusy(false);
  };

  return (
    <article class="card">
      <h2 class="card-title">Sessions centrales</h2>
      {/* A failed call keeps the sessions last read on screen, the account then shown as unreachable. */}
      <Show
        when={!local_mode() && data()}
        fallback={<p class="card-text">Connexion centrale nécessaire pour consulter vos sessions.</p>}
      >
        <p class="card-text">Compte central : {failed() ? 'Hors connexion' : 'Disponible'}</p>
        <dl class="counters">
          <dt>Sessions actives</dt>
          <dd>{active().length}</dd>
          <dt>Autres sessions</dt>
          <dd>{others().length}</dd>
          <dt>Dernière vérification</dt>
          <dd>{checkedAt()?.toLocaleTimeString('fr-FR') ?? '—'}</dd>
        </dl>
        <ul class="session-list">
          <For each={active()}>
            {(s) => (
              <li>
                <strong>{s.id === data()?.current ? 'Cette session' : device(s.device)}</strong>
                <span>Ouverte le {opened_on(s)}</span>
                <Show when={s.id !== data()?.current}>
                  <Show
                    when={asking() === s.id}
                    fallback={
                      <button type="button" class="button secondary" onClick={() => setAsking(s.id)}>
                        Révoquer
                      </button>
                    }
                  >
                    <button type="button" class="button danger" disabled={busy()} onClick={() => void revoke(s.id)}>
                      Confirmer la révocation
                    </button>
                    <button type="button" class="button secondary" onClick={() => setAsking(null)}>
                      Annuler
                    </button>
                  </Show>
                </Show>
              </li>
            )}
          </For>
        </ul>
        <Show when={others().length > 0}>
          <p class="card-text">
            <strong>Nettoyage rapide</strong> : Fermez toutes les autres sessions en conservant celle utilisée actuellement.
          </p>
          <button type="button" class="button secondary" disabled={busy()} onClick={() => void revoke_others()}>
            Déconnecter les autres
          </button>
        </Show>
      </Show>
    </article>
  );
}

export function CentralPasswordCard() {
  const [busy, setBusy] = createSignal(false);
  const [opened, setOpened] = createSignal(false);
  const open = async () => {
    if (busy()) return;
    setBusy(true);
    try {
      await central.password_settings();
      setOpened(true);
    } catch (failure) {
      show_error(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <article class="card">
      <h2 class="card-title">Changer mon mot de passe</h2>
      <p class="card-text">
        Modifiez le mot de passe de votre compte Quentrovia sur sa page sécurisée. Une connexion Internet est nécessaire.
      </p>
      <ol class="steps">
        <li>Ouvrez la sécurité de votre compte et reconnectez-vous si demandé.</li>
        <li>Dans « Mot de passe », choisissez « Mettre à jour » et saisissez votre nouveau mot de passe.</li>
        <li>Après confirmation, revenez dans l’application.</li>
      </ol>
      <button type="button" class="button primary" disabled={busy()} onClick={() => void open()}>
        Changer mon mot de passe
      </button>
      <Show when={opened()}>
        <p class="card-text" role="status">
          La page sécurisée a été ouverte dans votre navigateur. L’ouverture seule ne change pas votre mot de passe.
        </p>
      </Show>
      <p class="field-hint">Votre double authentification, vos fichiers et vos pointages sont conservés.</p>
    </article>
  );
}
