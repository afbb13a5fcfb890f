// The planning of a project: the week (drag to move or stretch), the month and the agents' rows, the
// conflict check, the event editor with its repetitions, the copy of a week, the week PDF and the
// calendar file.
import { For, Show } from 'solid-js';
import type { PlanningEvent, PlanningItem } from '../api/planning';
import { plural } from '../ui/format';
import { ArrowLeft, ChevronLeft, ChevronRight, Plus } from '../ui/icons';
import { day_start, now_minutes } from './dates';
import { KINDS, fresh_copy, when_text } from './rules';
import { create_planning, type PlanningPanelProps, type PlanningPanelState, type View } from './planning_state';
import { WeekView, MonthView, AgentView } from './calendar';
import { EventEditor, PLANNING_DRAFT_FORM } from './event_editor';
import { WaitingInputs, waiting_inputs } from '../session/form_draft';
import './planning.css';
import { ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';

export default function PlanningPanel(props: PlanningPanelProps) {
  const s = create_planning(props);
  const {
    id, changes, manager, create_at, cursor, notice, listing, listFailure, reload, conflicts, view, setEditing, editing, members, links,
    items, save, setNotice,
  } = s;
  // Events typed and not saved (a reload, a closed tab), offered back above the calendar.
  const waiting = waiting_inputs<PlanningEvent>([PLANNING_DRAFT_FORM], props.project.id, () => editing() === null);
  return (
    <section class="page planning" aria-labelledby={id}>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={() => props.onBack()}>
          <ArrowLeft size={16} aria-hidden="true" /> {props.project.name}
        </button>
      </div>
      <header class="page-header">
        <div>
          <p class="eyebrow">QUENTROVIA STUDIO</p>
          <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
            Planning
          </h1>
          <p class="page-subtitle">
            {props.project.number} · {props.project.name}
            <Show when={changes() > 0}>
              {' · '}
              {plural(changes(), 'modification depuis votre dernière visite', 'modifications depuis votre dernière visite')}
            </Show>
          </p>
        </div>
        <div class="page-actions">
          <Show when={manager()}>
            <button type="button" class="button primary" onClick={() => create_at(day_start(cursor()) + 8 * 60, 4 * 60)}>
              <Plus size={16} aria-hidden="true" /> Nouvel événement
            </button>
          </Show>
        </div>
      </header>

      <WaitingInputs waiting={waiting} onResume={(e) => setEditing({ item: items().find((i) => i.id === e.key) ?? null, event: e.value, draft: e })} hidden={!manager()} />
      <PlanningToolbar s={s} />
      <Show when={notice()}>
        <p class="notice" role="status">
          {notice()}
        </p>
      </Show>

      <Show
        when={listing()}
        fallback={
          <Show when={listFailure()} fallback={<p class="card-text" role="status">Chargement du planning…</p>}>
            <ReadFailed what="Planning non lu" message={listFailure()} onRetry={() => void reload()} testid="planning-read-failed" />
          </Show>
        }
      >
        <UnreadableRows rows={s.unreadable()} one="événement illisible" many="événements illisibles" testid="planning-unreadable" />
        <WeekView s={s} />

        <MonthView s={s} />

        <AgentView s={s} />

        <Show when={conflicts().length > 0}>
          <section class="card planning-conflicts" aria-labelledby={`${id}-conflicts`}>
            <h2 id={`${id}-conflicts`} class="card-title">
              {plural(conflicts().length, 'point', 'points')} à vérifier {view() === 'month' ? 'ce mois-ci' : 'cette semaine'}
            </h2>
            <ul class="record-list">
              <For each={conflicts().slice(0, 8)}>
                {(c) => (
                  <li>
                    <button type="button" class="link-button" onClick={() => setEditing({ item: c.item, event: structuredClone(c.item.event) })}>
                      {c.item.event.title} · {when_text(c.item.event)}
                    </button>
                    <span class="card-text">{c.reasons.join(' ; ')}</span>
                  </li>
                )}
              </For>
            </ul>
          </section>
        </Show>
      </Show>

      <Show when={editing()}>
        {(ed) => (
          <EventEditor
            projectId={props.project.id}
            item={ed().item}
            event={ed().event}
            draft={ed().draft}
            manager={manager()}
            members={members()}
            links={links()}
            onRetryLinks={() => void s.load_links()}
            items={items()}
            onClose={() => setEditing(null)}
            onDuplicate={(e) => setEditing({ item: null, event: fresh_copy(e) })}
            save={async (item, events) => {
              let last: PlanningItem | null = null;
              for (const e of events) {
                last = await save(item, e);
                if (!last) return false;
              }
              if (last) setNotice(events.length > 1 ? `${plural(events.length, 'événement enregistré', 'événements enregistrés')}.` : `« ${last.event.title} » est enregistré.`);
              return true;
            }}
          />
        )}
      </Show>
    </section>
  );
}

function PlanningToolbar({ s }: { s: PlanningPanelState }) {
  const {
    view, setView, move, setCursor, period, agent, setAgent, members, hidden, setHidden, manager, busy, copyWeek,
    weekPdf, icsFile,
  } = s;
  return (
    <>
      <div class="planning-toolbar" role="toolbar" aria-label="Affichage du planning">
        <div class="segmented" role="group" aria-label="Vue">
          <For each={[['week', 'Semaine'], ['month', 'Mois'], ['agent', 'Par agent']] as [View, string][]}>
            {([v, label]) => (
              <button type="button" class="button" classList={{ primary: view() === v, secondary: view() !== v }} aria-pressed={view() === v} onClick={() => setView(v)}>
                {label}
              </button>
            )}
          </For>
        </div>
        <div class="planning-nav">
          <button type="button" class="icon-button" aria-label="Période précédente" onClick={() => move(-1)}>
            <ChevronLeft size={18} aria-hidden="true" />
          </button>
          <button type="button" class="button secondary" onClick={() => setCursor(day_start(now_minutes()))}>
            Aujourd’hui
          </button>
          <button type="button" class="icon-button" aria-label="Période suivante" onClick={() => move(1)}>
            <ChevronRight size={18} aria-hidden="true" />
          </button>
          <h2 class="planning-period" aria-live="polite">
            {period()}
          </h2>
        </div>
        <label class="planning-filter">
          <span class="visually-hidden">Agents affichés</span>
          <select class="input select" aria-label="Agents affichés" value={agent()} onChange={(e) => setAgent(e.currentTarget.value)}>
            <option value="all">Toute l’équipe</option>
            <option value="me">Mon planning</option>
            <For each={members()}>{(m) => <option value={m.id}>{m.name}</option>}</For>
          </select>
        </label>
      </div>
      <div class="planning-legend" role="group" aria-label="Types d’événement affichés">
        <For each={KINDS}>
          {(k) => (
            <button
              type="button"
              class="chip"
              aria-pressed={!hidden().has(k.id)}
              onClick={() => {
                const next = new Set(hidden());
                if (next.has(k.id)) next.delete(k.id);
                else next.add(k.id);
                setHidden(next);
              }}
            >
              <span class="kind-dot" style={{ background: k.colour }} aria-hidden="true" />
              {k.label}
            </button>
          )}
        </For>
        <Show when={manager() && view() !== 'month'}>
          <button type="button" class="button secondary" disabled={!!busy()} onClick={() => void copyWeek()}>
            {busy() === 'Copie…' ? 'Copie…' : 'Copier la semaine'}
          </button>
        </Show>
        <button type="button" class="button secondary" disabled={!!busy()} onClick={() => void weekPdf()}>
          PDF de la semaine
        </button>
        <button type="button" class="button secondary" disabled={!!busy()} onClick={() => void icsFile()}>
          Agenda (.ics)
        </button>
      </div>
    </>
  );
}
