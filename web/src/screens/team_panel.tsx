// The project's team panel ("Équipe VT"): members and requests read from the central platform, and the
// proposal of an agent VT (a technician found by name, or an invitation by e-mail) that the platform's
// administrator validates.
import { For, Show, createSignal, onCleanup, onMount } from 'solid-js';
import {
  REQUEST_STATUS_LABELS, TEAM_ROLE_LABELS, initials_of, team_api, type Candidate, type Team, type TeamRole,
} from '../api/project_team';
import { SYNCED_EVENT } from '../api/projects';
import { message_of } from '../bridge';
import { local_mode, no_central_session } from '../session/session';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { Tabs } from '../ui/tabs';

const REFRESH_MS = 30_000;
const SEARCH_DELAY_MS = 250;
// The last answer per project, shown again at the next opening.
const last = new Map<string, Team>();

export const NEW_PROJECT_TEAM_TEXT =
  'Vous serez responsable VT de ce chantier. Une fois le chantier généré, vous proposerez vos agents VT parmi les techniciens Quentrovia Studio (ou par e-mail s’ils n’ont pas encore de compte) ; l’administrateur valide chaque ajout.';

export const LOCAL_TEAM_NOTE = 'En mode local, ce poste travaille seul : l’équipe du chantier et ses agents se gèrent avec un compte central.';
/** A failure as a local workstation tells it: what the local mode means, not the platform's refusal. */
const team_failure = (failure: unknown) => (no_central_session(failure) ? LOCAL_TEAM_NOTE : message_of(failure));

export function TeamPanel(props: { projectId: string; title?: string }) {
  const [team, setTeam] = createSignal<Team | null>(last.get(props.projectId) ?? null);
  const [error, setError] = createSignal<string | null>(null);
  const [proposing, setProposing] = createSignal(false);
  // Reads are numbered: only the answer to the latest one is applied, an older one arriving late is dropped.
  let asked = 0;

  const load = async () => {
    const n = ++asked;
    try {
      const t = await team_api.project_team(props.projectId);
      if (n !== asked) return;
      last.set(props.projectId, t);
      setTeam(t);
      setError(null);
    } catch (failure) {
      if (n !== asked) return;
      setTeam(null);
      // The team lives on the central platform: a local workstation that cannot reach it is told so by the
      // note below, not by the platform's refusal.
      setError(no_central_session(failure) ? null : message_of(failure));
    }
  };
  onMount(() => {
    void load();
    const again = () => void load();
    const timer = setInterval(again, REFRESH_MS);
    window.addEventListener(SYNCED_EVENT, again);
    window.addEventListener('online', again);
    window.addEventListener('focus', again);
    onCleanup(() => {
      clearInterval(timer);
      window.removeEventListener(SYNCED_EVENT, again);
      window.removeEventListener('online', again);
      window.removeEventListener('focus', again);
    });
  });

  const role = () => team()?.role as TeamRole | undefined;
  const manager = () => !!role() && role() !== 'agent';
  const members = () => (team()?.members ?? []).filter((m) => m.state !== 'removed');
  const pending = () => (team()?.requests ?? []).filter((r) => r.status === 'pending');
  const decided = () => (team()?.requests ?? []).filter((r) => r.status !== 'pending').slice(0, 5);

  const cancel = async (id: string) => {
    try {
      await team_api.project_team_cancel(props.projectId, id);
      await load();
    } catch (failure) {
      setError(team_failure(failure));
    }
  };

  return (
    <article class="card" aria-labelledby={`team-${props.projectId}`}>
      <h2 id={`team-${props.projectId}`} class="card-title">
        {props.title ?? 'Équipe VT'}
      </h2>
      <p class="card-text">
        {role() ? `Vous êtes ${TEAM_ROLE_LABELS[role()!].toLowerCase()} sur ce chantier.` : 'Responsables et agents habilités sur ce chantier.'}
      </p>
      <Show when={local_mode() && !team()}>
        <p class="card-note">{LOCAL_TEAM_NOTE}</p>
      </Show>
      <FieldError message={error()} />
      <Show when={team()}>
        {(t) => (
          <>
            <Show when={t().pendingSync}>
              <p class="notice notice-warning">
                Chantier en cours d’envoi à la plateforme : l’équipe et l’ajout d’agents VT seront disponibles dès sa synchronisation.
              </p>
            </Show>
            <Show when={members().length > 0} fallback={<p class="card-text">Aucun membre synchronisé pour l’instant.</p>}>
              <ul class="team-members">
                <For each={members()}>
                  {(m) => (
                    <li class="team-member">
                      <Show when={m.photo} fallback={<span class="avatar" aria-hidden="true">{initials_of(m.name)}</span>}>
                        <img src={m.photo!} alt="" />
                      </Show>
                      <span>
                        <strong>{m.name}</strong>
                        <span class="card-note">
                          {' '}
                          · {TEAM_ROLE_LABELS[m.role as TeamRole] ?? m.role}
                          {m.state && m.state !== 'active' ? ' · Compte désactivé' : ''}
                        </span>
                      </span>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
            <Show when={role() === 'agent'}>
              <p class="card-note">Les ajouts d’agents sont proposés par le responsable VT puis validés par l’administrateur.</p>
            </Show>
            <Show when={manager()}>
              <Show when={pending().length}>
                <h3 class="section-title">Demandes en attente</h3>
                <ul class="record-list">
                  <For each={pending()}>
                    {(r) => (
                      <li>
                        {r.name}
                        {r.accountId ? '' : ' · invitation par e-mail'} · {REQUEST_STATUS_LABELS[r.status]}{' '}
                        <button type="button" class="link-button" onClick={() => void cancel(r.id)}>
                          Annuler la demande
                        </button>
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
              <Show when={decided().length}>
                <ul class="record-list">
                  <For each={decided()}>{(r) => <li class="card-note">{r.name} · {REQUEST_STATUS_LABELS[r.status] ?? r.status}</li>}</For>
                </ul>
              </Show>
              <Show when={!t().pendingSync}>
                <button type="button" class="button secondary" onClick={() => setProposing(true)}>
                  Ajouter un agent VT
                </button>
              </Show>
            </Show>
          </>
        )}
      </Show>
      <Show when={proposing()}>
        <ProposeAgent
          projectId={props.projectId}
          onClose={() => setProposing(false)}
          onSent={() => {
            setProposing(false);
            void load();
          }}
        />
      </Show>
    </article>
  );
}

function ProposeAgent(props: { projectId: string; onClose: () => void; onSent: () => void }) {
  const [tab, setTab] = createSignal<'account' | 'email'>('account');
  const [query, setQuery] = createSignal('');
  const [candidates, setCandidates] = createSignal<Candidate[] | null>(null);
  const [name, setName] = createSignal('');
  const [email, setEmail] = createSignal('');
  const [note, setNote] = createSignal('');
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  onCleanup(() => clearTimeout(timer));

  const type_query = (q: string) => {
    setQuery(q);
    clearTimeout(timer);
    if (q.trim().length < 2) {
      setCandidates(null);
      return;
    }
    timer = setTimeout(async () => {
      const n = ++generation;
      try {
        const reply = await team_api.project_team_candidates(props.projectId, q.trim());
        if (n === generation) setCandidates(reply.items ?? []);
      } catch (failure) {
        if (n === generation) setError(team_failure(failure));
      }
    }, SEARCH_DELAY_MS);
  };

  const send = async (p: { accountId: string | null; email: string | null; displayName: string | null }) => {
    setBusy(true);
    setError(null);
    try {
      await team_api.project_team_request(props.projectId, { ...p, note: note().trim() || null });
      props.onSent();
    } catch (failure) {
      setError(team_failure(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="Proposer un agent VT" onClose={props.onClose} busy={busy()}>
      <div class="form-stack">
        <p class="card-text">L’administrateur de la plateforme valide chaque demande avant l’accès au chantier.</p>
        <Tabs label="Agent à proposer" tabs={[{ id: 'account' as const, label: 'Technicien existant' }, { id: 'email' as const, label: 'Pas encore de compte' }]} selected={tab()} onSelect={setTab} />
        <Show
          when={tab() === 'account'}
          fallback={
            <form
              class="form-stack"
              onSubmit={(e) => {
                e.preventDefault();
                if (!email().includes('@') || !name().trim()) return;
                void send({ accountId: null, email: email().trim(), displayName: name().trim() });
              }}
            >
              <div class="field">
                <label class="field-label" for="team-name">Nom</label>
                <input id="team-name" class="input" maxLength={200} placeholder="Prénom NOM" value={name()} onInput={(e) => setName(e.currentTarget.value)} />
              </div>
              <div class="field">
                <label class="field-label" for="team-email">E-mail</label>
                <input id="team-email" class="input" type="email" value={email()} onInput={(e) => setEmail(e.currentTarget.value)} />
              </div>
              <button type="submit" class="button primary" disabled={busy() || !email().includes('@') || !name().trim()}>
                Envoyer la demande
              </button>
            </form>
          }
        >
          <div class="field">
            <label class="field-label" for="team-search">Rechercher un technicien</label>
            <input id="team-search" class="input" type="search" placeholder="Nom ou prénom du technicien…" value={query()} onInput={(e) => type_query(e.currentTarget.value)} />
          </div>
          <Show when={candidates()}>
            <Show
              when={candidates()!.length > 0}
              fallback={<p class="card-text">Aucun technicien trouvé. S’il n’a pas de compte, invitez-le par e-mail.</p>}
            >
              <ul class="record-list">
                <For each={candidates()}>
                  {(c) => (
                    <li class="team-member">
                      <span>{c.name}</span>
                      <Show when={!c.pending} fallback={<span class="badge badge-info">Demande en attente</span>}>
                        <button type="button" class="button secondary small" disabled={busy()} onClick={() => void send({ accountId: c.id, email: null, displayName: null })}>
                          Proposer
                        </button>
                      </Show>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
          </Show>
        </Show>
        <div class="field">
          <label class="field-label" for="team-note">Message pour l’administrateur (facultatif)</label>
          <textarea id="team-note" class="input" rows={2} maxLength={1000} value={note()} onInput={(e) => setNote(e.currentTarget.value)} />
        </div>
        <FieldError message={error()} />
      </div>
    </Modal>
  );
}
