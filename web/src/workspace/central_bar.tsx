// The central mode's strip above the screen: the connection notices and the result of a manual connection check;
// and the top bar's button that exports the profile key.
import { probe, service_up } from '../session/service';
import { Show, createSignal } from 'solid-js';
import { central_view, check, check_line, close_check_line, online, reconnect_now } from '../session/central_state';
import type { AppStatus } from './status';
import { local_mode } from '../session/session';
import { ProfileKeyDialog } from '../screens/profile_key_dialog';

function notice_title(): string | null {
  const v = central_view();
  if (!online()) return 'Vous travaillez hors ligne';
  if (v?.reauthenticationRequired) return 'Reconnectez-vous au compte central';
  if (v?.offline) return 'Services centraux momentanément inaccessibles';
  if (v?.expiresSoon) return 'Renouvelez votre accès hors ligne';
  return null;
}

function long_date(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString('fr-FR', { dateStyle: 'long', timeStyle: 'short' });
}

/** The connection pill's tooltip: label and detail, and the way to check unless a reconnection is needed. */
export function pill_title(status: AppStatus): string {
  const base = `${status.label} · ${status.detail}`;
  if (!service_up()) return `${base} · Cliquer pour réessayer`;
  if (local_mode() || central_view()?.reauthenticationRequired) return base;
  return `${base} · Cliquer pour vérifier la connexion`;
}

/** A click on the pill: a manual check, or the reconnection while one is required. */
export function pill_click(): Promise<void> {
  if (!service_up()) return probe().then(() => undefined);
  if (local_mode()) return Promise.resolve();
  if (central_view()?.reauthenticationRequired) return reconnect_now();
  return check(true);
}

/** The top bar's button that saves the profile key (central mode, outside the terrain layout). */
export function ProfileKeyButton() {
  const [keyDialog, setKeyDialog] = createSignal(false);
  return (
    <>
      <button type="button" class="button secondary key-export" onClick={() => setKeyDialog(true)}>
        Sauvegarder ma clé de profil
      </button>
      <Show when={keyDialog()}>
        <ProfileKeyDialog mode="export" onClose={() => setKeyDialog(false)} />
      </Show>
    </>
  );
}

export function CentralBar() {
  return (
    <Show when={!local_mode()}>
      <div class="central-bar">
        <Show when={central_view()?.accessRefreshRequired}>
          <div class="notice notice-warning" role="status">
            <strong>Actualisation des accès chantier en attente</strong>
            <span>
              Votre session centrale reste ouverte. Les ressources privées sont suspendues jusqu’à réception des
              autorisations actualisées ; vos données sont conservées.
            </span>
          </div>
        </Show>
        <Show when={notice_title()}>
          {(title) => (
            <div class="notice notice-warning" role="status">
              <strong>{title()}</strong>
              <span>
                Vos saisies restent protégées sur cet appareil.
                {central_view()?.reauthenticationRequired
                  ? ' Une reconnexion est nécessaire pour reprendre les échanges.'
                  : ' Retrouvez les services centraux dès que la connexion est disponible.'}
              </span>
              <Show when={central_view()?.expiresAt}>
                {(at) => <span>Accès hors ligne jusqu’au {long_date(at())}</span>}
              </Show>
              <button type="button" class="button secondary" disabled={!online()} onClick={() => void reconnect_now()}>
                Se reconnecter
              </button>
            </div>
          )}
        </Show>
        <Show when={check_line()}>
          {(l) => (
            <p class={`check-line tone-${l().tone}`} role="status">
              {l().text}
              <button type="button" class="link-button" onClick={close_check_line} aria-label="Fermer le résultat de connexion">
                ×
              </button>
            </p>
          )}
        </Show>
      </div>
    </Show>
  );
}
