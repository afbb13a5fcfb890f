// The shared company directory, the local users, the local journal and the security page.
import { For, Show, createMemo, createResource, createSignal, createUniqueId, onCleanup, onMount } from 'solid-js';
import { companies_api, type Company } from '../api/companies';
import { local_users_api, type LocalUser } from '../api/local_users';
import type { Role } from '../api/accounts';
import { SYNCED_EVENT } from '../api/projects';
import { CentralSessionsCard } from './central_cards';
import { PageHeader } from '../ui/page_header';
import { Logo } from '../ui/logo';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { check_form } from '../ui/form_check';
import { collator, format_date_time, plural } from '../ui/format';
import { Lock, Pencil, Plus, Trash2, UserPlus } from '../ui/icons';
import { local_mode, lock, user } from '../session/session';
import { cloud_api, type CompanyConflict } from '../api/cloud';
import { message_of } from '../bridge';
import { CompanyForm, company_editable } from './company_form';
import { FieldError, Notice, ReadFailed } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { TypedInputFailure, WaitingInputs, keep_typed_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

export function Companies() {
  const id = createUniqueId();
  const [companies, setCompanies] = createSignal<Company[] | null>(null);
  const [query, setQuery] = createSignal('');
  const [mine, setMine] = createSignal(false);
  const [editing, setEditing] = createSignal<{ company: Company | null } | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  // A directory that could not be read is told in its place, not shown as an empty one.
  const [readFailure, setReadFailure] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      setCompanies(await companies_api.list_companies());
      setReadFailure(null);
    } catch (failure) {
      if (companies()) toast_failure(failure);
      else setReadFailure(message_of(failure));
    }
  };
  const [conflicts, setConflicts] = createSignal<CompanyConflict[]>([]);
  const [conflictsFailure, setConflictsFailure] = createSignal<string | null>(null);
  const [syncError, setSyncError] = createSignal<string | null>(null);
  let syncing: Promise<void> | null = null;
  // With a central profile the directory is synchronised with the platform, one synchronisation at a time;
  // a failure never removes the local list.
  const sync = () => {
    if (local_mode()) return Promise.resolve();
    if (syncing) return syncing;
    syncing = (async () => {
      try {
        await cloud_api.cloud_sync_companies();
        setSyncError(null);
      } catch (failure) {
        const text = message_of(failure).replace(/\.+$/, '');
        setSyncError(
          text.includes('« ')
            ? `Entreprise non synchronisée : ${text}.`
            : `Synchronisation impossible : ${text}. Les entreprises enregistrées localement restent disponibles.`,
        );
      }
      await reload();
      try {
        setConflicts(await cloud_api.cloud_company_conflicts());
        setConflictsFailure(null);
      } catch (failure) {
        setConflictsFailure(message_of(failure));
      }
    })().finally(() => (syncing = null));
    return syncing;
  };
  const resolve = async (c: CompanyConflict, keep: 'server' | 'local') => {
    try {
      await cloud_api.cloud_company_resolve(c.id, keep);
      await sync();
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const recover = async () => {
    try {
      const n = await cloud_api.cloud_recover_companies();
      say(`${plural(Number(n) || 0, 'entreprise récupérée', 'entreprises récupérées')}.`);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const onSynced = () => void reload();
  onMount(() => {
    void reload().then(() => sync());
    window.addEventListener(SYNCED_EVENT, onSynced);
  });
  onCleanup(() => {
    window.removeEventListener(SYNCED_EVENT, onSynced);
    clearTimeout(noticeTimer);
  });
  const say = (text: string) => {
    setNotice(text);
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => setNotice(null), 5000);
  };
  const shown = createMemo(() => {
    const q = query().trim().toLocaleLowerCase('fr');
    return (companies() ?? [])
      .filter((c) => !c.deletedAt)
      .filter((c) => !mine() || c.createdBy === user()?.id)
      .filter((c) => !q || c.name.toLocaleLowerCase('fr').includes(q))
      .sort((a, b) => collator.compare(a.name, b.name));
  });
  const remove = async (c: Company) => {
    const n = c.projectCount ?? 0;
    const ok = await confirm(
      `Retirer « ${c.name} » du répertoire ?`,
      `L’entreprise ne sera plus proposée pour les nouveaux chantiers. Les ${n} chantier${n > 1 ? 's' : ''} déjà associés resteront conservés.`,
      'Retirer',
      true,
    );
    if (!ok) return;
    try {
      await companies_api.delete_company(c.id, c.revision);
      say(`« ${c.name} » a été retirée du répertoire. Les chantiers existants sont conservés.`);
      await reload();
      await sync();
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const canAdd = () => user()?.role !== 'reader';
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Entreprises" subtitle="Retrouvez les entreprises et leurs logos dans tous vos chantiers.">
        <Show when={canAdd()}>
          <button type="button" class="button primary" onClick={() => setEditing({ company: null })}>
            <Plus size={16} aria-hidden="true" /> Ajouter une entreprise
          </button>
        </Show>
      </PageHeader>
      <p class="eyebrow">RÉPERTOIRE PARTAGÉ</p>
      <p class="card-text">
        {user()?.role === 'admin'
          ? 'Gérez le répertoire partagé pour tous les techniciens.'
          : user()?.role === 'reader'
            ? 'Consultez les entreprises du répertoire partagé.'
            : 'Ajoutez et gérez vos entreprises.'}
      </p>
      <Notice message={notice()} />
      <FieldError message={syncError()} />
      <ReadFailed what="Conflits du répertoire non lus" message={conflictsFailure()} onRetry={() => void sync()} />
      <ReadFailed what="Répertoire non lu" message={readFailure()} onRetry={() => void reload()} />
      <For each={conflicts()}>
        {(c) => (
          <div class="notice notice-warning" role="status">
            <p>
              « {c.name} » a changé sur cet ordinateur et sur le serveur.{' '}
              {c.remoteDeleted
                ? 'Elle a été supprimée sur le serveur.'
                : !c.remoteName || c.remoteName === c.name
                  ? 'Son logo diffère sur le serveur.'
                  : `Sur le serveur, elle s’appelle « ${c.remoteName} ».`}{' '}
              Choisissez la version à garder ; les autres entreprises sont à jour.
            </p>
            <span class="button-row">
              <button type="button" class="button secondary small" onClick={() => void resolve(c, 'server')}>
                Garder celle du serveur
              </button>
              <button type="button" class="button secondary small" onClick={() => void resolve(c, 'local')}>
                Garder la mienne
              </button>
            </span>
          </div>
        )}
      </For>
      <Show when={!local_mode() && user()?.role === 'admin'}>
        <div class="toolbar">
          <button type="button" class="button secondary" onClick={() => void recover()}>
            Importer une ancienne installation
          </button>
          <span class="card-note">Récupère les entreprises et leurs logos sans remplacer les éléments déjà présents.</span>
        </div>
      </Show>
      <div class="toolbar">
        <label class="visually-hidden" for="companies-search">Rechercher une entreprise</label>
        <input id="companies-search" class="input" type="search" placeholder="Rechercher par nom…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        <label class="visually-hidden" for="companies-filter">Entreprises affichées</label>
        <select id="companies-filter" class="input select" value={mine() ? 'mine' : 'all'} onChange={(e) => setMine(e.currentTarget.value === 'mine')}>
          <option value="all">Toutes les entreprises</option>
          <option value="mine">Mes entreprises</option>
        </select>
      </div>
      <Show when={companies()} fallback={<p class="card-text" role="status">Chargement des entreprises…</p>}>
        <Show when={shown().length > 0} fallback={<p class="card-text">Aucune entreprise à afficher.</p>}>
          <ul class="company-grid">
            <For each={shown()}>
              {(c) => (
                <li class="card company-card">
                  <Logo hash={c.logoHash} label={c.name} size={48} />
                  <span class="company-body">
                    <strong>{c.name}</strong>
                    <span class="card-text">{plural(c.projectCount ?? 0, 'chantier', 'chantiers')}</span>
                  </span>
                  <Show when={company_editable(c, user())}>
                    <span class="button-row">
                      <button type="button" class="icon-button" aria-label={`Modifier ${c.name}`} onClick={() => setEditing({ company: c })}>
                        <Pencil size={16} aria-hidden="true" />
                      </button>
                      <button type="button" class="icon-button" aria-label={`Retirer ${c.name}`} onClick={() => void remove(c)}>
                        <Trash2 size={16} aria-hidden="true" />
                      </button>
                    </span>
                  </Show>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
      <Show when={editing()}>
        {(e) => (
          <CompanyForm
            company={e().company}
            onClose={() => setEditing(null)}
            onSaved={() => {
              setEditing(null);
              void reload();
            }}
          />
        )}
      </Show>
    </section>
  );
}

const ROLE_LABELS: Record<string, string> = { admin: 'Administrateur', technician: 'Technicien', reader: 'Lecteur' };

export function Users() {
  const id = createUniqueId();
  // A list that could not be read is told in its place, never as "0 utilisateur".
  const [usersFailure, setUsersFailure] = createSignal<string | null>(null);
  const [users, { refetch }] = createResource(() =>
    local_users_api.list_users().then(
      (list) => {
        setUsersFailure(null);
        return list;
      },
      (failure) => {
        setUsersFailure(message_of(failure));
        return undefined;
      },
    ),
  );
  const [creating, setCreating] = createSignal<{ resumed?: DraftEntry<TypedUser> } | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  // Accounts typed and not created (a reload, a closed tab), offered back above the list, in one tap.
  const waiting = waiting_inputs<TypedUser>([NEW_USER_FORM], NEW_USER_SPACE, () => creating() === null);
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Utilisateurs" subtitle="Comptes et accès de cette installation locale.">
        <button type="button" class="button primary" onClick={() => setCreating({})}>
          <UserPlus size={16} aria-hidden="true" /> Créer un utilisateur
        </button>
      </PageHeader>
      <Notice message={notice()} />
      <WaitingInputs waiting={waiting} hidden={creating() !== null} onResume={(e) => setCreating({ resumed: e })} />
      <ReadFailed what="Utilisateurs non lus" message={usersFailure()} onRetry={() => void refetch()} />
      <Show when={users()} fallback={<Show when={!usersFailure()}><p class="card-text" role="status">Chargement des utilisateurs…</p></Show>}>
        <p class="card-note">{plural(users()!.length, 'utilisateur', 'utilisateurs')}</p>
        {/* A region the keyboard can scroll: on a phone the table is wider than the screen. */}
        <div class="card table-card" tabIndex={0} role="region" aria-label="Liste des utilisateurs">
          <table class="table">
            <thead>
              <tr>
                <th scope="col">Nom</th>
                <th scope="col">Identifiant</th>
                <th scope="col">Rôle</th>
                <th scope="col">E-mail</th>
                <th scope="col">Téléphone</th>
              </tr>
            </thead>
            <tbody>
              <For each={users()}>
                {(u) => (
                  <tr>
                    <td>
                      {u.firstName} {u.lastName}
                    </td>
                    <td>{u.username}</td>
                    <td>{ROLE_LABELS[u.role] ?? u.role}</td>
                    <td>{u.email || '—'}</td>
                    <td>{u.phone || '—'}</td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </div>
      </Show>
      <Show when={creating()}>
        {(c) => (
          <NewUserForm
            resumed={c().resumed}
            onClose={() => setCreating(null)}
            onCreated={(username) => {
              setCreating(null);
              setNotice(`Compte « ${username} » créé. L’utilisateur peut se connecter sur cette installation.`);
              void refetch();
            }}
          />
        )}
      </Show>
    </section>
  );
}

/** The form of a new account's kept input, of no project; its passwords are never kept. */
const NEW_USER_FORM = 'local-user';
const NEW_USER_SPACE = 'users';

/** A new account as typed, without its passwords. */
interface TypedUser {
  firstName: string;
  lastName: string;
  username: string;
  role: string;
  email: string;
  phone: string;
}

function NewUserForm(props: { resumed?: DraftEntry<TypedUser>; onClose: () => void; onCreated: (username: string) => void }) {
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const empty: TypedUser = { firstName: '', lastName: '', username: '', role: 'technician', email: '', phone: '' };
  const [typedUser, setTypedUser] = createSignal<TypedUser>({ ...empty, ...props.resumed?.value });
  const set = (key: keyof TypedUser, value: string) => setTypedUser({ ...typedUser(), [key]: value });
  // What is typed is kept on this device from the first key (the passwords never) and offered back above the list.
  const typed = keep_typed_input({
    form: NEW_USER_FORM,
    projectId: NEW_USER_SPACE,
    id: () => null,
    resumed: props.resumed,
    label: () => `Nouvel utilisateur · ${[typedUser().firstName, typedUser().lastName].join(' ').trim() || typedUser().username.trim() || 'sans nom'}`,
    value: typedUser,
    dirty: () => JSON.stringify(typedUser()) !== JSON.stringify(empty),
  });
  const submit = async (e: Event) => {
    e.preventDefault();
    const form = e.currentTarget as HTMLFormElement;
    const problem = check_form(form);
    if (problem) {
      setError(problem);
      return;
    }
    const v = (name: string) => (form.elements.namedItem(name) as HTMLInputElement).value;
    if (v('password') !== v('confirmation')) {
      setError('Les mots de passe ne correspondent pas.');
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await local_users_api.create_user({
        firstName: v('firstName').trim(),
        lastName: v('lastName').trim(),
        username: v('username').trim(),
        role: v('role') as Role,
        email: v('email').trim(),
        phone: v('phone').trim(),
        password: v('password'),
      });
      typed.saved();
      props.onCreated(v('username').trim());
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Nouvel utilisateur" onClose={props.onClose} busy={busy()} wide>
      <form class="form-stack" onSubmit={submit} noValidate>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="user-first">Prénom *</label>
            <input id="user-first" name="firstName" class="input" required maxLength={100} autocomplete="off" value={typedUser().firstName} onInput={(e) => set('firstName', e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="user-last">Nom *</label>
            <input id="user-last" name="lastName" class="input" required maxLength={100} autocomplete="off" value={typedUser().lastName} onInput={(e) => set('lastName', e.currentTarget.value)} />
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="user-username">Identifiant *</label>
            <input id="user-username" name="username" class="input" required minLength={3} maxLength={64} pattern="[A-Za-z0-9._\-]{3,64}" autocomplete="off"
              value={typedUser().username} onInput={(e) => set('username', e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="user-role">Rôle *</label>
            <select id="user-role" name="role" class="input select" required value={typedUser().role} onChange={(e) => set('role', e.currentTarget.value)}>
              <option value="technician">Technicien</option>
              <option value="admin">Administrateur</option>
              <option value="reader">Lecteur</option>
            </select>
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="user-email">E-mail</label>
            <input id="user-email" name="email" class="input" type="email" maxLength={254} autocomplete="off" value={typedUser().email} onInput={(e) => set('email', e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="user-phone">Téléphone</label>
            <input id="user-phone" name="phone" class="input" type="tel" maxLength={40} autocomplete="off" value={typedUser().phone} onInput={(e) => set('phone', e.currentTarget.value)} />
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="user-password">Mot de passe *</label>
            <input id="user-password" name="password" class="input" type="password" required minLength={12} autocomplete="new-password" />
          </div>
          <div class="field">
            <label class="field-label" for="user-confirmation">Confirmer le mot de passe *</label>
            <input id="user-confirmation" name="confirmation" class="input" type="password" required minLength={12} autocomplete="new-password" />
          </div>
        </div>
        <p class="field-hint">
          Administrateur : tous les accès. Technicien : saisie métier. Lecteur : consultation. Mot de passe : au moins 12 caractères.
        </p>
        <FieldError message={error()} />
        <TypedInputFailure input={typed} />
        <DialogActions onCancel={props.onClose} submit busy={busy()}>
          {busy() ? 'Enregistrement…' : 'Créer le compte'}
        </DialogActions>
      </form>
    </Modal>
  );
}

export const JOURNAL_LABELS: Record<string, string> = {
  admin_created: 'Création de l’administrateur',
  ite_created: 'Création de fiche ITE',
  project_saved: 'Enregistrement du chantier',
  company_saved: 'Enregistrement de l’entreprise',
  company_deleted: 'Suppression de l’entreprise de la liste',
  business_record_saved: 'Enregistrement d’un élément du chantier',
  ite_attached: 'Rattachement de fiche au chantier',
  ite_completed: 'Zone ITE terminée',
  ite_reopened: 'Reprise de zone ITE',
  ite_draft_saved: 'Sauvegarde du brouillon ITE',
  ite_version_saved: 'Version de fiche ITE enregistrée',
  password_changed: 'Modification du mot de passe',
  password_change_failed: 'Échec de modification du mot de passe',
  password_reset_local: 'Réinitialisation locale du mot de passe',
  login: 'Connexion',
  login_failed: 'Échec de connexion',
  session_locked: 'Verrouillage de session',
  reference_imported: 'Import de référentiel',
  'battery_test.save': 'Enregistrement d’un essai de décharge batterie',
  'battery_test.delete': 'Suppression d’un essai de décharge batterie',
  'cable.save': 'Enregistrement d’une fiche de vie câble',
  'cable.delete': 'Suppression d’une fiche de vie câble',
  'cahier_vt.created': 'Création d’un cahier VT',
  'cahier_vt.edition': 'Nouvelle édition d’un cahier VT',
  'cahier_vt.trashed': 'Cahier VT mis à la corbeille',
  'cahier_vt.restored': 'Cahier VT restauré',
  'cahier_vt.purged': 'Cahier VT supprimé définitivement',
  'cahier_vt.purged_now': 'Cahier VT supprimé définitivement',
  'fiche_anomalie.save': 'Enregistrement d’une fiche d’anomalie',
  'fiche_anomalie.mail_draft': 'Brouillon de courriel d’une fiche d’anomalie',
  'fiche_anomalie.mail_batch': 'Envoi groupé de fiches d’anomalie',
  'maintenance.save': 'Enregistrement d’une fiche de maintenance',
  'maintenance.delete': 'Suppression d’une fiche de maintenance',
  'map.save': 'Enregistrement d’un élément de la carte',
  'mission.save': 'Enregistrement d’une mission',
  'mission.transmit': 'Transmission d’une mission',
  'mission.purged': 'Mission supprimée définitivement',
  'planning.save': 'Enregistrement d’un événement du planning',
  'project_document.save': 'Enregistrement d’un document du chantier',
  'project_document.delete': 'Suppression d’un document du chantier',
  'references.edit': 'Modification d’un référentiel',
  'references.validate': 'Validation d’un référentiel',
  'references.publish': 'Publication d’un référentiel',
  'safety.save': 'Enregistrement d’un document de sécurité',
  'safety.delete': 'Suppression d’un document de sécurité',
};

/** The journal's label of an event: a key this page does not know reads as "Autre opération (<key>)". */
export function journal_label(action: string): string {
  return JOURNAL_LABELS[action] ?? `Autre opération (${action})`;
}

export function Journal() {
  const id = createUniqueId();
  const [failure, setFailure] = createSignal<string | null>(null);
  const [events, { refetch }] = createResource(() =>
    local_users_api.audit_history().then(
      (list) => {
        setFailure(null);
        return list;
      },
      (f) => {
        setFailure(message_of(f));
        return undefined;
      },
    ),
  );
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Historique" subtitle="Les 100 derniers événements du journal de sécurité local." />
      <ReadFailed what="Journal non lu" message={failure()} onRetry={() => void refetch()} />
      <Show when={events()} fallback={<Show when={!failure()}><p class="card-text" role="status">Chargement du journal…</p></Show>}>
        <Show when={events()!.length > 0} fallback={<p class="card-text">Aucun événement à afficher.</p>}>
          <div class="card table-card" tabIndex={0} role="region" aria-label="Événements du journal">
            <table class="table">
              <thead>
                <tr>
                  <th scope="col">Événement</th>
                  <th scope="col">Date</th>
                </tr>
              </thead>
              <tbody>
                <For each={events()}>
                  {(e) => (
                    <tr>
                      <td>{journal_label(e.action)}</td>
                      <td>{format_date_time(e.createdAt)}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        </Show>
      </Show>
    </section>
  );
}

export function Security() {
  const id = createUniqueId();
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader
        id={id}
        title="Sécurité"
        subtitle="Gérez les sessions autorisées, retirez les accès suspects et protégez les données locales de cet ordinateur."
      />
      <div class="settings-grid">
        <CentralSessionsCard />
        <article class="card">
          <h2 class="card-title">Verrouillage</h2>
          <p class="card-text">{'Verrouillage après 30\u00a0minutes d’inactivité.'}</p>
          <button type="button" class="button secondary" onClick={() => void lock()}>
            <Lock size={16} aria-hidden="true" /> Verrouiller maintenant
          </button>
        </article>
      </div>
    </section>
  );
}
