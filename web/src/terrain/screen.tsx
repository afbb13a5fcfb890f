// "Mon travail" (terrain layout): the missions entrusted to this agent, the fiches of a mission, and the entry
// of a fiche. Reloads on the business events; the refresh asks the synchronisation control for a run.
import { For, Show, createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount } from 'solid-js';
import { projects_api } from '../api/projects';
import { cahiers } from '../api/cahier_vt';
import { missions_api, type MissionItem, type Target } from '../api/missions';
import { planning_api, type PlanningItem } from '../api/planning';
import { message_of } from '../bridge';
import { BUS, emit, on as on_bus } from '../events';
import { local_mode, user } from '../session/session';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { entry_for, target_open } from '../missions/rules';
import { reception_incoming, sync_online } from '../sync/inputs';
import { FicheEntry } from './fiche_entry';
import {
  REASON_MAX, badge, can_transmit, card_status, fiche_count, fiche_of, list_subtitle, late, needs_reason, others_text, pending_all,
  pending_mission, progress, row_summary, slot_text, sync_line, target_key, target_label, targets_in, transmit_line, work_rows,
  type ProjectWork, type WorkRow,
} from './rules';
import './terrain.css';

type View =
  | { kind: 'list' }
  | { kind: 'mission'; projectId: string; missionId: string; bookId: string }
  | { kind: 'fiche'; projectId: string; missionId: string; bookId: string; key: string };

// The view of each user, kept while the page lives; the missions taken over on this device.
const views = new Map<string, View>();
const takenOver = new Set<string>();

const REFRESH_TIMEOUT_MS = 30_000;

async function load_work(): Promise<ProjectWork[]> {
  const projects = await projects_api.list_projects();
  return Promise.all(
    projects.map(async (project) => {
      const [books, listing] = await Promise.all([cahiers.list(project.id), missions_api.mission_list(project.id)]);
      let planning: PlanningItem[] = [];
      if (listing.missions.some((m) => m.active)) {
        try {
          planning = (await planning_api.planning_list(project.id)).items;
        } catch {
          // No slots.
        }
      }
      return { project, books: books.items, listing, planning };
    }),
  );
}

function Progress(props: { done: number; total: number; label: string }) {
  return (
    <div class="terrain-progress" role="progressbar" aria-label={props.label} aria-valuemin={0} aria-valuemax={props.total || 1} aria-valuenow={props.done}>
      <span style={{ width: `${props.total ? Math.round((props.done * 100) / props.total) : 0}%` }} />
    </div>
  );
}

export function MonTravail() {
  const headingId = createUniqueId();
  const [works, setWorks] = createSignal<ProjectWork[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [error, setError] = createSignal<string | null>(null);
  const [refreshing, setRefreshing] = createSignal(false);
  const [syncError, setSyncError] = createSignal<string | null>(null);
  const [view, setViewSignal] = createSignal<View>(views.get(user()?.id ?? '') ?? { kind: 'list' });
  const [taken, setTaken] = createSignal(new Set(takenOver));
  const setView = (v: View) => {
    views.set(user()?.id ?? '', v);
    setViewSignal(v);
  };
  const wideQuery = window.matchMedia?.('(min-width: 800px)');
  const [wide, setWide] = createSignal(!!wideQuery?.matches);
  const onWide = (e: { matches: boolean }) => setWide(e.matches);
  wideQuery?.addEventListener?.('change', onWide);
  onCleanup(() => wideQuery?.removeEventListener?.('change', onWide));

  let request = 0;
  const reload = async () => {
    const mine = ++request;
    try {
      const next = await load_work();
      if (mine !== request) return;
      setWorks(next);
      setError(null);
    } catch (failure) {
      if (mine === request) setError(message_of(failure));
    } finally {
      if (mine === request) setLoading(false);
    }
  };
  let refreshTimer: ReturnType<typeof setTimeout> | undefined;
  const stopRefresh = () => {
    clearTimeout(refreshTimer);
    setRefreshing(false);
  };
  const refresh = () => {
    void reload();
    if (sync_online() && !local_mode()) {
      setSyncError(null);
      setRefreshing(true);
      clearTimeout(refreshTimer);
      refreshTimer = setTimeout(stopRefresh, REFRESH_TIMEOUT_MS);
      emit(BUS.syncNow);
    }
  };
  onMount(() => void reload());
  const offs = [
    on_bus(BUS.businessSynced, () => {
      stopRefresh();
      void reload();
    }),
    on_bus(BUS.businessChanged, () => void reload()),
    on_bus<string>(BUS.syncFailed, (message) => {
      if (!refreshing()) return;
      stopRefresh();
      setSyncError(`Synchronisation impossible : ${message ?? ''}`);
    }),
  ];
  onCleanup(() => {
    for (const off of offs) off();
    clearTimeout(refreshTimer);
  });

  const rows = createMemo(() => work_rows(works()));
  const findRow = (projectId: string, missionId: string, bookId: string) =>
    rows().find((r) => r.work.project.id === projectId && r.item.id === missionId && r.bookId === bookId) ?? null;
  const current = createMemo(() => {
    const v = view();
    if (v.kind === 'list') return null;
    return findRow(v.projectId, v.missionId, v.bookId);
  });
  const openTarget = createMemo(() => {
    const v = view();
    const row = current();
    if (v.kind !== 'fiche' || !row) return null;
    return targets_in(row.item, row.bookId).find((t) => target_key(t) === v.key) ?? null;
  });

  const List = () => (
    <section class="terrain-list" aria-labelledby={headingId}>
      <div class="terrain-list-head">
        <div>
          <h1 id={headingId} class="page-title" tabIndex={-1} data-page-heading>
            Mon travail
          </h1>
          <p class="page-subtitle">{list_subtitle(loading(), rows().length)}</p>
        </div>
        <button type="button" class="button secondary" aria-busy={refreshing() ? 'true' : undefined} onClick={refresh}>
          <span class="terrain-refresh" classList={{ spinning: refreshing() }} aria-hidden="true">
            ↻
          </span>
          Actualiser
        </button>
      </div>
      <p class="terrain-sync-line" role="status">
        {sync_line(sync_online(), pending_all(works()), reception_incoming())}
      </p>
      <Show when={syncError()}>
        <p class="alert alert-red" role="alert">
          {syncError()}
        </p>
      </Show>
      <Show when={error()}>
        <p class="alert alert-red" role="alert">
          {error()}
        </p>
      </Show>
      <Show
        when={rows().length > 0}
        fallback={
          <Show when={!loading()}>
            <div class="card empty-state">
              <p>
                <strong>Le responsable ne vous a pas encore confié de fiche.</strong>
              </p>
              <p class="card-note">Les missions arrivent à la prochaine synchronisation, dès que l’appareil a du réseau.</p>
            </div>
          </Show>
        }
      >
        <ul class="terrain-rows">
          <For each={rows()}>{(row) => <RowCard row={row} />}</For>
        </ul>
      </Show>
    </section>
  );

  const RowCard = (props: { row: WorkRow }) => {
    const sum = () => row_summary(props.row);
    const listing = () => props.row.work.listing;
    const isCurrent = () => {
      const v = view();
      return v.kind !== 'list' && v.projectId === props.row.work.project.id && v.missionId === props.row.item.id && v.bookId === props.row.bookId;
    };
    const isLate = () => late(listing(), props.row.item, props.row.slot, Date.now());
    return (
      <li>
        <button
          type="button"
          class="card terrain-row"
          classList={{ current: isCurrent() }}
          aria-current={isCurrent() ? 'true' : undefined}
          onClick={() => setView({ kind: 'mission', projectId: props.row.work.project.id, missionId: props.row.item.id, bookId: props.row.bookId })}
        >
          <span class="terrain-row-top">
            <span class="terrain-row-project">{props.row.work.project.name}</span>
            <span class={`badge terrain-badge badge-${props.row.item.syncError ? 'danger' : 'info'}`}>{badge(listing(), props.row.item)}</span>
          </span>
          <span class="terrain-row-title">
            {props.row.book?.cahier.header.title?.trim() || 'Cahier'} · mission n° {props.row.item.mission.number}
          </span>
          <span class="card-note">
            {fiche_count(sum().open)} · {sum().done}/{sum().total} points
          </span>
          <span class="terrain-row-fiches">
            <For each={sum().fiches}>
              {(f) => (
                <span>
                  {f.position}. {f.identification} — {f.kind}
                </span>
              )}
            </For>
            <Show when={sum().others > 0}>
              <span>{others_text(sum().others)}</span>
            </Show>
          </span>
          <Show when={props.row.slot}>
            {(slot) => (
              <span class="terrain-slot" classList={{ 'terrain-late': isLate() }}>
                {slot_text(slot())}
                {isLate() ? ' · en retard' : ''}
              </span>
            )}
          </Show>
          <Show when={props.row.item.mission.instructions?.trim()}>
            <span class="terrain-instructions">{props.row.item.mission.instructions}</span>
          </Show>
          <Progress done={sum().done} total={sum().total} label={`Avancement de la mission n° ${props.row.item.mission.number}`} />
        </button>
      </li>
    );
  };

  const MissionView = (props: { row: WorkRow }) => {
    const item = () => props.row.item;
    const listing = () => props.row.work.listing;
    const book = () => props.row.book;
    const isTaken = () => taken().has(item().id);
    const [dialog, setDialog] = createSignal(false);
    const [motif, setMotif] = createSignal('');
    const [sending, setSending] = createSignal(false);
    const [transmitError, setTransmitError] = createSignal<string | null>(null);
    const [ackError, setAckError] = createSignal<string | null>(null);
    const targets = () => targets_in(item(), props.row.bookId);
    const open = () => targets().filter(target_open);
    const entryOf = (t: Target) => entry_for(listing().saisies ?? [], item().id, t);
    const progressOf = (t: Target) => {
      const f = fiche_of(book()?.cahier, entryOf(t), t);
      return f ? progress(book()?.cahier, f, t.installation) : { done: 0, total: 0 };
    };
    const reason = () => needs_reason(open().map(progressOf));
    const titleId = createUniqueId();
    const motifId = createUniqueId();
    const transmit = async () => {
      setSending(true);
      setTransmitError(null);
      try {
        await missions_api.mission_transmit(props.row.work.project.id, item().id, motif().trim());
        setDialog(false);
        await reload();
      } catch (failure) {
        setTransmitError(message_of(failure));
      } finally {
        setSending(false);
      }
    };
    const takeOver = async () => {
      const yes = await confirm('Reprendre cette mission sur cet appareil ?', 'Les saisies non envoyées de l’autre appareil seront refusées.', 'Reprendre');
      if (!yes) return;
      takenOver.add(item().id);
      setTaken(new Set(takenOver));
    };
    const acknowledge = async () => {
      setAckError(null);
      try {
        await missions_api.mission_acknowledge(props.row.work.project.id, item().id);
        emit(BUS.businessChanged);
      } catch (failure) {
        setAckError(message_of(failure));
      }
    };
    return (
      <section class="terrain-mission" aria-labelledby={titleId}>
        <div>
          <button type="button" class="button secondary" data-terrain-back onClick={() => setView({ kind: 'list' })}>
            Retour à mon travail
          </button>
        </div>
        <div class="terrain-mission-head">
          <p class="eyebrow">
            {props.row.work.project.name} · {book()?.cahier.header.title?.trim() || 'Cahier'}
          </p>
          <h2 id={titleId} class="page-title" tabIndex={-1} data-page-heading>
            Mission n° {item().mission.number}
          </h2>
          <p class="terrain-mission-meta">
            <Show when={props.row.slot}>{(slot) => <span>{slot_text(slot())}</span>}</Show>
            <span class={`badge badge-${item().syncError ? 'danger' : 'info'}`}>{badge(listing(), item())}</span>
          </p>
          <p class="terrain-sync-line" role="status">
            {sync_line(sync_online(), pending_mission(listing(), item()), false)}
          </p>
        </div>
        <Show when={item().syncError}>
          <div class="notice notice-warning" role="alert">
            <span>Refusé par le serveur : {item().syncError}</span>
            <Show when={item().active}>
              <div>
                <button type="button" class="button secondary" onClick={() => void acknowledge()}>
                  Compris
                </button>
              </div>
            </Show>
            <Show when={ackError()}>
              <span class="field-error">{ackError()}</span>
            </Show>
          </div>
        </Show>
        <Show when={item().heldElsewhere && !isTaken() && item().mission.state === 'attribuee' && item().active}>
          <div class="notice notice-warning">
            <strong>Ouverte sur un autre appareil</strong>
            <span>
              Vous la lisez seulement ici. Si vous la reprenez sur cet appareil, les saisies que l’autre n’a pas encore envoyées seront refusées.
            </span>
            <div>
              <button type="button" class="button secondary" onClick={() => void takeOver()}>
                Reprendre sur cet appareil
              </button>
            </div>
          </div>
        </Show>
        <Show when={item().mission.instructions?.trim()}>
          <div class="card">
            <h3 class="tool-step-title">Consigne</h3>
            <p class="pre-line">{item().mission.instructions}</p>
          </div>
        </Show>
        <Show when={item().mission.state === 'transmise'}>
          <div class="notice" classList={{ 'notice-warning': !!item().unsent, 'terrain-notice-ok': !item().unsent }}>
            <Show
              when={item().unsent}
              fallback={
                <>
                  <strong>Transmise au responsable</strong>
                  <span>Tout est bien arrivé. Il lui reste à valider : vous ne modifiez plus ces fiches, sauf s’il vous en renvoie une.</span>
                </>
              }
            >
              <strong>Transmission en attente de réseau</strong>
              <span>Elle partira toute seule dès que l’appareil aura du réseau. Rien n’est perdu.</span>
            </Show>
          </div>
        </Show>
        <ul class="terrain-cards">
          <For each={targets()}>
            {(t) => {
              const entry = () => entryOf(t);
              const f = () => fiche_of(book()?.cahier, entry(), t);
              const p = () => progressOf(t);
              const status = () => card_status(item(), t, p());
              const disabled = () => !f() || !!t.withdrawn;
              return (
                <li>
                  <button
                    type="button"
                    class="card terrain-card"
                    disabled={disabled()}
                    onClick={() =>
                      setView({ kind: 'fiche', projectId: props.row.work.project.id, missionId: item().id, bookId: props.row.bookId, key: target_key(t) })
                    }
                  >
                    <span class="terrain-row-top">
                      <span class="terrain-row-title">{target_label(book()?.cahier, f(), t)}</span>
                      <span class="badge badge-info">{status()}</span>
                    </span>
                    <Show when={f()}>
                      {(fiche) => (
                        <span class="card-note">
                          {fiche().templateTitle} · {p().done}/{p().total} points
                          {entry()?.unsent ? ' · à envoyer' : ''}
                        </span>
                      )}
                    </Show>
                    <Show when={t.review?.decision === 'a_reprendre' && item().mission.state !== 'transmise'}>
                      <span class="alert alert-amber">À reprendre — {t.review!.reason ?? ''}</span>
                    </Show>
                    <Show when={t.withdrawn}>
                      {(w) => (
                        <span class="alert alert-amber">
                          Retirée par {w().byName}
                          {w().reason ? ` — ${w().reason}` : ''}
                        </span>
                      )}
                    </Show>
                    <Show when={entry()?.syncError}>
                      <span class="alert alert-red">Saisie refusée : {entry()!.syncError}</span>
                    </Show>
                    <Progress done={p().done} total={p().total} label={`Avancement de ${target_label(book()?.cahier, f(), t)}`} />
                  </button>
                </li>
              );
            }}
          </For>
        </ul>
        <Show when={can_transmit(item(), isTaken())}>
          <div class="terrain-bottom">
            <button type="button" class="button primary button-block" onClick={() => setDialog(true)}>
              Terminer et transmettre
            </button>
          </div>
        </Show>
        <Show when={dialog()}>
          <Modal title="Terminer et transmettre" onClose={() => setDialog(false)} busy={sending()}>
            <div class="form-stack">
              <p>
                Après la transmission, vous ne modifiez plus ces fiches, sauf si le responsable vous les renvoie. Sans réseau, l’envoi part dès qu’il
                revient.
              </p>
              <ul class="terrain-transmit">
                <For each={open()}>
                  {(t) => (
                    <li>
                      <span>{target_label(book()?.cahier, fiche_of(book()?.cahier, entryOf(t), t), t)}</span>
                      <strong>{transmit_line(progressOf(t))}</strong>
                    </li>
                  )}
                </For>
              </ul>
              <Show when={reason()}>
                <div class="field">
                  <label class="field-label" for={motifId}>
                    Tout n’est pas rempli : indiquez pourquoi
                  </label>
                  <textarea
                    id={motifId}
                    class="input"
                    rows={3}
                    required
                    maxLength={REASON_MAX}
                    placeholder="Ex. : armoire consignée, accès impossible"
                    value={motif()}
                    onInput={(e) => setMotif(e.currentTarget.value)}
                  />
                </div>
              </Show>
              <Show when={transmitError()}>
                <p class="field-error" role="alert">
                  {transmitError()}
                </p>
              </Show>
              <div class="dialog-actions">
                <button type="button" class="button secondary" disabled={sending()} onClick={() => setDialog(false)}>
                  Continuer à remplir
                </button>
                <button
                  type="button"
                  class="button primary"
                  disabled={sending() || (reason() && !motif().trim())}
                  onClick={() => void transmit()}
                >
                  Transmettre
                </button>
              </div>
            </div>
          </Modal>
        </Show>
      </section>
    );
  };

  const Fiche = (props: { row: WorkRow; target: Target }) => (
    <Show when={props.row.book}>
      {(book) => (
        <FicheEntry
          projectId={props.row.work.project.id}
          item={props.row.item}
          book={book()}
          target={props.target}
          entry={entry_for(props.row.work.listing.saisies ?? [], props.row.item.id, props.target)}
          takenOver={taken().has(props.row.item.id)}
          online={sync_online()}
          wide={wide()}
          onBack={() => {
            // The mission view shows the entry as the core now holds it.
            void reload();
            setView({ kind: 'mission', projectId: props.row.work.project.id, missionId: props.row.item.id, bookId: props.row.bookId });
          }}
          onSaved={() => void reload()}
        />
      )}
    </Show>
  );

  // A view whose mission left the list falls back to the list once the list is read.
  createEffect(
    on([rows, loading], () => {
      if (!loading() && view().kind !== 'list' && !current()) setView({ kind: 'list' });
    }),
  );
  // Moving between the screens gives the focus to the new heading.
  createEffect(
    on(
      () => view().kind,
      () =>
        requestAnimationFrame(() => {
          const headings = [...document.querySelectorAll<HTMLElement>('.terrain-screen [data-page-heading]')].filter((h) => h.offsetParent !== null);
          headings[headings.length - 1]?.focus();
        }),
      { defer: true },
    ),
  );

  /** The fiche entry is keyed by its target, so that another fiche starts from its own entry. */
  const ficheKey = () => {
    const v = view();
    return v.kind === 'fiche' ? `${v.projectId}|${v.missionId}|${v.bookId}|${v.key}` : '';
  };

  return (
    <div class="terrain-screen page" classList={{ 'terrain-wide': wide() }}>
      <Show
        when={wide()}
        fallback={
          <Show when={current()} fallback={<List />}>
            {(row) => (
              <Show when={view().kind === 'fiche' && openTarget()} fallback={<MissionView row={row()} />}>
                <Show keyed when={ficheKey()}>
                  <Fiche row={row()} target={openTarget()!} />
                </Show>
              </Show>
            )}
          </Show>
        }
      >
        <div class="terrain-columns">
          <aside class="terrain-side">
            <Show when={view().kind === 'fiche' && current()} fallback={<List />}>
              {(row) => <MissionView row={row()} />}
            </Show>
          </aside>
          <div class="terrain-main">
            <Show
              when={current()}
              fallback={
                <div class="card empty-state">
                  <Show
                    when={rows().length > 0 || loading()}
                    fallback={<p>Aucune mission en cours.</p>}
                  >
                    <p>
                      <strong>Choisissez une mission à gauche.</strong>
                    </p>
                    <p class="card-note">Ses fiches s’affichent ici ; la fiche ouverte prend ensuite cette place.</p>
                  </Show>
                </div>
              }
            >
              {(row) => (
                <Show when={view().kind === 'fiche' && openTarget()} fallback={<MissionView row={row()} />}>
                  <Show keyed when={ficheKey()}>
                    <Fiche row={row()} target={openTarget()!} />
                  </Show>
                </Show>
              )}
            </Show>
          </div>
        </div>
      </Show>
    </div>
  );
}
