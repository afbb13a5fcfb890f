// The list of the missions entrusted to this agent: one card a mission with its fiches, slot and progress.
import { For, Show } from 'solid-js';
import { reception_incoming, sync_online } from '../sync/inputs';
import { local_mode } from '../session/session';
import {
  LOCAL_SYNC_LINE, badge, fiche_count, list_subtitle, late, others_text, pending_all, row_summary, slot_text, sync_line, type WorkRow,
} from './rules';
import type { MonTravailState } from './work_state';
import { HeldBack } from '../ui/held_back';
import { ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';
import { UNBOUND_MESSAGE } from '../missions/rules';

export function Progress(props: { done: number; total: number; label: string }) {
  return (
    <div class="terrain-progress" role="progressbar" aria-label={props.label} aria-valuemin={0} aria-valuemax={props.total || 1} aria-valuenow={props.done}>
      <span style={{ width: `${props.total ? Math.round((props.done * 100) / props.total) : 0}%` }} />
    </div>
  );
}

export function List(props: { s: MonTravailState }) {
  const { headingId, loading, rows, refreshing, refresh, works, listed, failures, syncError, error, reload } = props.s;
  // What could not be read stands where its project's work would: no "nothing entrusted" under it.
  const unreadable = () => works().filter((w) => (w.listing.unreadable?.length ?? 0) > 0);
  const unknown = () => failures().length > 0 || unreadable().length > 0;
  // Missions need a workstation bound to the platform: none of the projects' listings says so here.
  const unbound = () => works().length > 0 && works().every((w) => !w.listing.bound);
  return (
    <section class="terrain-list" aria-labelledby={headingId}>
      <div class="terrain-list-head">
        <div>
          <h1 id={headingId} class="page-title" tabIndex={-1} data-page-heading>
            Mon travail
          </h1>
          <p class="page-subtitle">{list_subtitle(loading(), rows().length, unknown())}</p>
        </div>
        <button type="button" class="button secondary" aria-busy={refreshing() ? 'true' : undefined} onClick={refresh}>
          <span class="terrain-refresh" classList={{ spinning: refreshing() }} aria-hidden="true">
            ↻
          </span>
          Actualiser
        </button>
      </div>
      <p class="terrain-sync-line" role="status">
        {local_mode() ? LOCAL_SYNC_LINE : sync_line(sync_online(), pending_all(works()), reception_incoming())}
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
      <HeldBack projects={listed()} />
      <For each={failures()}>
        {(f) => <ReadFailed what={`${f.project.number} · ${f.what}`} message={f.message} onRetry={() => void reload()} testid="terrain-read-failed" />}
      </For>
      <For each={unreadable()}>
        {(w) => <UnreadableRows rows={w.listing.unreadable} one={`mission illisible (${w.project.number})`} many={`missions illisibles (${w.project.number})`} testid="terrain-unreadable" />}
      </For>
      <Show
        when={rows().length > 0}
        fallback={
          <Show when={!loading() && !unknown()}>
            <div class="card empty-state">
              <Show
                when={!(local_mode() || unbound())}
                fallback={
                  <p>
                    <strong>{UNBOUND_MESSAGE}</strong>
                  </p>
                }
              >
                <p>
                  <strong>Le responsable ne vous a pas encore confié de fiche.</strong>
                </p>
                <p class="card-note">Les missions arrivent à la prochaine synchronisation, dès que l’appareil a du réseau.</p>
              </Show>
            </div>
          </Show>
        }
      >
        <ul class="terrain-rows">
          <For each={rows()}>{(row) => <RowCard s={props.s} row={row} />}</For>
        </ul>
      </Show>
    </section>
  );
}

export function RowCard(props: { row: WorkRow; s: MonTravailState }) {
  const { view, setView } = props.s;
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
}
