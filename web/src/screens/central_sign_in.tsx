// The central sign-in: a known account is restored (or unlocked) on this device, a new sign-in goes through the
// browser, then the organisation is chosen; the profile key can be restored from there.
import { For, Match, Show, Switch, createSignal, onCleanup, onMount } from 'solid-js';
import { ShieldCheck } from '../ui/icons';
import { UpdatePanel } from '../updates/panel';
import { flush_protected_entries } from '../registries';
import { central, type CentralBlock, type CentralView, type KnownAccount, type Organization } from '../api/central';
import { message_of } from '../bridge';
import { show_error } from '../ui/toast';
import { forget_reason, keep_view, open_with, reconnect_intent, sign_out_reason } from '../session/central_state';
import { terrain } from '../prefs';
import { ProfileKeyDialog } from './profile_key_dialog';
import { set_page_title } from '../ui/page_title';

let unlockTried = false;

const RECONNECT_NOTICE =
  'Cette session a été fermée. Cliquez sur « Se reconnecter » pour ouvrir une nouvelle session. Vos données sont conservées.';

/** The wait before the next try of a renewal out of reach: the one the core names, else the usual check's. */
export function renewal_retry_ms(block: CentralBlock): number {
  const seconds = typeof block.retryIn === 'number' && block.retryIn > 0 ? block.retryIn : 30;
  return Math.max(5, seconds) * 1000;
}

/** A restore failure that asks for a new sign-in (and not a revoked device or a vault problem). */
export function asks_reconnect(message: string): boolean {
  const m = message.toLowerCase();
  if (m.includes('appareil révoqu') || m.includes('coffre') || m.includes('trousseau')) return false;
  return m.includes('révoqu') || m.includes('refus') || m.includes('réauthentif');
}

export function CentralSignIn() {
  const [known, setKnown] = createSignal<KnownAccount | null>(null);
  const [unlock, setUnlock] = createSignal(false);
  const [reconnect, setReconnect] = createSignal(reconnect_intent());
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [choice, setChoice] = createSignal<CentralView | null>(null);
  const [organization, setOrganization] = createSignal<string>('');
  const [keyDialog, setKeyDialog] = createSignal(false);
  // The space a restart left closed while its renewal was out of reach: tried again by itself.
  const [waiting, setWaiting] = createSignal<CentralBlock | null>(null);
  let retry: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(retry));

  set_page_title('Connexion');

  const use_view = (v: CentralView) => {
    if (v.user) {
      open_with(v);
      return;
    }
    keep_view(v);
    const orgs = v.principal?.organizations ?? [];
    const preselected =
      orgs.length === 1 ? orgs[0].id : orgs.some((o) => o.id === v.organization) ? (v.organization ?? '') : '';
    setOrganization(preselected);
    setChoice(v);
  };

  const run = async (action: () => Promise<void>) => {
    if (busy()) return;
    setBusy(true);
    setError(null);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const stop_waiting = () => {
    clearTimeout(retry);
    retry = undefined;
    setWaiting(null);
  };

  /** A restore or a try that left the space closed: waits again when the renewal is still out of reach, asks for the
   *  browser's sign-in when it needs one, or opens the space. */
  const after_restore = async (v: CentralView, signInWhenNeeded: boolean) => {
    if (!v.user && v.blocked?.reason === 'renewal') {
      const block = v.blocked;
      keep_view(v);
      setWaiting(block);
      clearTimeout(retry);
      retry = setTimeout(() => void try_again(), renewal_retry_ms(block));
      return;
    }
    stop_waiting();
    if (v.loginRequired && !v.user) {
      if (signInWhenNeeded) {
        use_view(await central.login());
      } else {
        setReconnect(true);
        setError(v.blocked?.message ?? RECONNECT_NOTICE);
      }
      return;
    }
    if (!v.user && !signInWhenNeeded) {
      // Still closed, no wait named: the sign-in opens it.
      setReconnect(true);
      setError(v.blocked?.message ?? RECONNECT_NOTICE);
      return;
    }
    use_view(v);
  };

  const try_again = (): Promise<void> => {
    if (busy()) {
      // Another action runs (a sign-in, say): the try comes after it.
      clearTimeout(retry);
      retry = setTimeout(() => void try_again(), 5_000);
      return Promise.resolve();
    }
    return run(async () => {
      try {
        await after_restore(await central.check(), false);
      } catch (failure) {
        stop_waiting();
        setError(message_of(failure));
      }
    });
  };

  const login = () =>
    run(async () => {
      stop_waiting();
      try {
        use_view(await central.login());
      } catch (failure) {
        setError(message_of(failure));
      }
    });

  const primary = () =>
    run(async () => {
      if (reconnect()) {
        stop_waiting();
        try {
          use_view(await central.login());
        } catch (failure) {
          setError(message_of(failure));
        }
        return;
      }
      try {
        await after_restore(await central.restore(), true);
      } catch (failure) {
        const message = message_of(failure);
        if (asks_reconnect(message)) {
          setReconnect(true);
          setError(RECONNECT_NOTICE);
        } else {
          setError(message);
        }
      }
    });

  const open_space = () =>
    run(async () => {
      try {
        use_view(await central.select_organization(organization()));
      } catch (failure) {
        setError(message_of(failure));
      }
    });

  onMount(() => {
    const reason = sign_out_reason();
    if (reason) show_error(reason, () => forget_reason());
    // The automatic unlock needs both answers: the account known here and the unlock available.
    const knownAnswer = central.known_account().then(
      (k) => {
        setKnown(k);
        return k;
      },
      () => null,
    );
    const unlockAnswer = central.device_unlock().then(
      (can) => {
        setUnlock(can);
        return can;
      },
      () => false,
    );
    void Promise.all([knownAnswer, unlockAnswer]).then(([account, can]) => {
      if (can && account && !unlockTried && !reconnect() && !reason) {
        unlockTried = true;
        void primary();
      }
    });
    void central
      .login_resume()
      .then((resumed) => {
        if (!resumed) return;
        if (resumed.view) use_view(resumed.view);
        else throw resumed.error ?? { message: 'Connexion impossible' };
      })
      .catch((failure) => setError(message_of(failure)));
  });

  const primaryLabel = () =>
    reconnect() ? 'Se reconnecter au compte central' : unlock() ? 'Déverrouiller' : 'Continuer avec ce compte';
  const orgs = (): Organization[] => choice()?.principal?.organizations ?? [];
  const name = () => choice()?.principal?.displayName ?? '';

  return (
    <main class="signin signin-central-page">
      {/* The terrain layout leaves the updates, and their automatic checks, to the office workstation. */}
      <Show when={!terrain()}>
        <div class="signin-updates">
          <UpdatePanel beforeInstall={flush_protected_entries} />
        </div>
      </Show>
      <section class="signin-card signin-central">
        <ShieldCheck size={32} aria-hidden="true" class="brand-icon" />
        <p class="eyebrow">ACCÈS SÉCURISÉ · QUENTROVIA CLOUD</p>
        <Switch>
          <Match when={choice()}>
            <h1 class="signin-title">Choisissez votre espace</h1>
            <p class="signin-text">
              Votre identité est vérifiée. Sélectionnez maintenant l’organisation dans laquelle vous souhaitez travailler.
            </p>
            <div class="account-card">
              <Show
                when={choice()?.principal?.photo}
                fallback={
                  <span class="avatar" aria-hidden="true">
                    {(name()[0] ?? 'Q').toUpperCase()}
                  </span>
                }
              >
                {(photo) => <img class="avatar" src={photo()} alt="" />}
              </Show>
              <div>
                <p class="eyebrow">Compte connecté</p>
                <strong>{name()}</strong>
              </div>
              <span class="badge">{choice()?.offline ? 'Hors ligne' : 'En ligne'}</span>
            </div>
            <Switch>
              <Match when={orgs().length === 0}>
                <div class="notice notice-error" role="alert">
                  <strong>Aucune organisation affectée</strong>
                  <span>
                    Votre compte est actif, mais aucune organisation ne vous est encore attribuée. Contactez votre
                    administrateur Quentrovia Studio.
                  </span>
                </div>
              </Match>
              <Match when={orgs().length === 1}>
                <p class="organization-name">{orgs()[0].name}</p>
              </Match>
              <Match when={orgs().length > 1}>
                <label class="field-label" for="organization">
                  Organisation
                </label>
                <select
                  id="organization"
                  class="input select"
                  value={organization()}
                  onChange={(e) => setOrganization(e.currentTarget.value)}
                >
                  <option value="" disabled>
                    Choisir votre organisation
                  </option>
                  <For each={orgs()}>{(o) => <option value={o.id}>{o.name}</option>}</For>
                </select>
              </Match>
            </Switch>
            <button type="button" class="button primary" disabled={!organization() || busy()} onClick={() => void open_space()}>
              {busy() ? 'Ouverture…' : 'Ouvrir mon espace'}
            </button>
            <Show when={!terrain()}>
              <button type="button" class="button secondary" onClick={() => setKeyDialog(true)}>
                Restaurer une clé de profil
              </button>
            </Show>
          </Match>
          <Match when={true}>
            <h1 class="signin-title">Connexion à Quentrovia Studio</h1>
            <p class="signin-text">
              Accédez à votre environnement professionnel avec le compte activé pour Quentrovia Studio.
            </p>
            <Show when={known()}>
              {(account) => (
                <div class="account-card">
                  <div>
                    <p class="eyebrow">Compte connu sur cet appareil</p>
                    <strong>{account().displayName}</strong>
                  </div>
                  <button type="button" class="button primary" disabled={busy()} onClick={() => void primary()}>
                    {primaryLabel()}
                  </button>
                  <Show when={reconnect()}>
                    <p class="field-hint">
                      Votre session centrale doit être renouvelée. Ce bouton ouvre la connexion sécurisée ; vos données
                      locales sont conservées.
                    </p>
                  </Show>
                  <Show when={waiting()}>
                    {(block) => (
                      <div class="notice notice-warning" role="status">
                        <strong>Ouverture de votre espace en attente</strong>
                        <span>{block().message}</span>
                        <div class="button-row">
                          <button type="button" class="button secondary" disabled={busy()} onClick={() => void try_again()}>
                            Réessayer maintenant
                          </button>
                          <button type="button" class="button secondary" disabled={busy()} onClick={() => void login()}>
                            Se reconnecter par le navigateur
                          </button>
                        </div>
                      </div>
                    )}
                  </Show>
                </div>
              )}
            </Show>
            <button
              type="button"
              class="button"
              classList={{ primary: !known(), secondary: !!known() }}
              disabled={busy()}
              onClick={() => void login()}
            >
              {busy() ? 'Connexion en cours…' : known() ? 'Se connecter avec un autre compte' : 'Se connecter'}
            </button>
            <Show when={!known()}>
              <p class="field-hint">
                La première connexion nécessite un accès à la plateforme Quentrovia. Une session déjà autorisée peut
                ensuite être restaurée sur cet appareil selon votre autorisation hors ligne.
              </p>
            </Show>
          </Match>
        </Switch>
        <Show when={busy()}>
          <div class="notice notice-warning" role="status">
            <strong>Connexion sécurisée en cours</strong>
            <button type="button" class="button secondary" onClick={() => void central.cancel()}>
              Annuler
            </button>
          </div>
        </Show>
        <Show when={error()}>
          <p class="field-error" role="alert">
            {error()}
          </p>
        </Show>
        <footer class="signin-footer">
          <strong>Session protégée</strong>
          <span>Vos données de session sont chiffrées et stockées de manière sécurisée sur cet appareil.</span>
        </footer>
      </section>
      <Show when={keyDialog()}>
        <ProfileKeyDialog mode="restore" onClose={() => setKeyDialog(false)} />
      </Show>
    </main>
  );
}
