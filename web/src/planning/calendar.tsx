// The three views of the planning: the week (drag to move or stretch an event), the month and the agents' rows.
import { For, Show, createMemo } from 'solid-js';
import type { PlanningItem } from '../api/planning';
import { plural } from '../ui/format';
import { DAY, clip, day_start, days_of, hour_text, lanes, long_date, month_grid, short_day, span_of } from './dates';
import { hours_text, is_leave, kind_of, planned_hours } from './rules';
import { HOUR_PX, MIN_PX, type PlanningPanelState } from './planning_state';

export function EventChip(props: { item: PlanningItem; conflicted: boolean; onOpen: () => void }) {
  const e = () => props.item.event;
  return (
    <button
      type="button"
      class="event-chip"
      classList={{ cancelled: e().cancelled, conflicted: props.conflicted }}
      style={{ '--kind': kind_of(e().kind).colour }}
      onClick={(ev) => {
        ev.stopPropagation();
        props.onOpen();
      }}
    >
      <span class="event-chip-time">{e().allDay ? 'Journée' : hour_text(span_of(e())?.start ?? 0)}</span> {e().cancelled ? `[ANNULÉ] ${e().title}` : e().title}
      <Show when={props.item.changed}>
        <span class="badge">Modifié</span>
      </Show>
    </button>
  );
}

export function WeekView({ s }: { s: PlanningPanelState }) {
  const { view, week, now, monday, shown, conflicted, setEditing, manager, create_at, drag, start_drag, dragged } = s;
  return (
    <Show when={view() === 'week'}>
      <div class="planning-week" ref={(el) => (week.grid = el)}>
        <div class="week-head" aria-hidden="true">
          <span />
          <For each={[0, 1, 2, 3, 4, 5, 6]}>{(d) => <span classList={{ today: day_start(now()) === monday() + d * DAY }}>{short_day(monday() + d * DAY)}</span>}</For>
        </div>
        <div class="week-allday">
          <span class="week-hours-label">Journée</span>
          <For each={[0, 1, 2, 3, 4, 5, 6]}>
            {(d) => (
              <div class="week-allday-cell">
                <For each={shown().filter((i) => i.event.allDay && days_of(span_of(i.event) ?? { start: 0, end: 0 }).includes(monday() + d * DAY))}>
                  {(i) => <EventChip item={i} conflicted={conflicted(i)} onOpen={() => setEditing({ item: i, event: structuredClone(i.event) })} />}
                </For>
              </div>
            )}
          </For>
        </div>
        <div class="week-body" ref={(el) => requestAnimationFrame(() => (el.scrollTop = 7 * HOUR_PX))}>
          <div class="week-hours" aria-hidden="true">
            <For each={Array.from({ length: 24 }, (_, h) => h)}>{(h) => <span style={{ height: `${HOUR_PX}px` }}>{String(h).padStart(2, '0')}:00</span>}</For>
          </div>
          <For each={[0, 1, 2, 3, 4, 5, 6]}>
            {(d) => {
              const day = () => monday() + d * DAY;
              // The column keeps the same elements while an event is dragged (the pointer stays captured by
              // its element): the drag shows as a shift or a stretch of that element, laid out on drop.
              const dayItems = createMemo(() =>
                shown().filter((i) => {
                  const sp = span_of(i.event);
                  return !i.event.allDay && !!sp && !!clip(sp, day(), day() + DAY);
                }),
              );
              const layout = createMemo(() => {
                const list = dayItems();
                const spans = list.map((i) => clip(span_of(i.event)!, day(), day() + DAY)!);
                const l = lanes(spans);
                return new Map(list.map((i, k) => [i.id, { span: spans[k], ...l[k] }]));
              });
              return (
                <div
                  class="week-day"
                  data-day-column
                  role="group"
                  aria-label={long_date(day())}
                  style={{ height: `${24 * HOUR_PX}px` }}
                  onClick={(e) => {
                    if (e.target !== e.currentTarget || !manager()) return;
                    const y = e.offsetY;
                    create_at(day() + Math.floor(y / (HOUR_PX / 2)) * 30);
                  }}
                >
                  <Show when={day_start(now()) === day()}>
                    <div class="now-line" style={{ top: `${(now() - day()) * MIN_PX}px` }} aria-hidden="true" />
                  </Show>
                  <For each={dayItems()}>
                    {(item) => {
                      const pos = () => layout().get(item.id) ?? { span: { start: day(), end: day() + 15 }, lane: 0, of: 1 };
                      const mine = () => (drag()?.id === item.id ? drag() : null);
                      const columnWidth = () => (week.grid?.querySelector('[data-day-column]') as HTMLElement | null)?.getBoundingClientRect().width ?? 0;
                      return (
                        <div
                          class="week-event"
                          classList={{ cancelled: item.event.cancelled, conflicted: conflicted(item), dragging: !!mine() }}
                          style={{
                            top: `${(pos().span.start - day()) * MIN_PX}px`,
                            height: `${Math.max(18, (pos().span.end - pos().span.start + (mine()?.stretch ? Math.max(15 - (pos().span.end - pos().span.start), mine()!.minutes) : 0)) * MIN_PX)}px`,
                            left: `${(pos().lane / pos().of) * 100}%`,
                            width: `${100 / pos().of}%`,
                            transform: mine() && !mine()!.stretch ? `translate(${mine()!.days * columnWidth()}px, ${mine()!.minutes * MIN_PX}px)` : undefined,
                            '--kind': kind_of(item.event.kind).colour,
                          }}
                        >
                          <button
                            type="button"
                            class="week-event-body"
                            data-event={item.event.title}
                            onPointerDown={(e) => start_drag(e, item, false)}
                            onKeyDown={(e) => {
                              if (e.key === 'Enter' || e.key === ' ') {
                                e.preventDefault();
                                setEditing({ item, event: structuredClone(item.event) });
                              }
                            }}
                          >
                            <span class="week-event-time">
                              {hour_text(dragged(item).start)} – {hour_text(dragged(item).end)}
                            </span>
                            <span class="week-event-title">{item.event.cancelled ? `[ANNULÉ] ${item.event.title}` : item.event.title}</span>
                            <Show when={item.changed}>
                              <span class="badge">Modifié</span>
                            </Show>
                          </button>
                          <Show when={manager() && !item.event.cancelled}>
                            <span class="week-event-stretch" data-stretch={item.event.title} aria-hidden="true" onPointerDown={(e) => start_drag(e, item, true)} />
                          </Show>
                        </div>
                      );
                    }}
                  </For>
                </div>
              );
            }}
          </For>
        </div>
      </div>
    </Show>
  );
}

export function MonthView({ s }: { s: PlanningPanelState }) {
  const { view, cursor, shown, now, create_at, conflicted, setEditing, setCursor, setView } = s;
  return (
    <Show when={view() === 'month'}>
      <div class="planning-month">
        <div class="month-head" aria-hidden="true">
          <For each={['lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.', 'dim.']}>{(d) => <span>{d}</span>}</For>
        </div>
        <ol class="month-grid">
          <For each={month_grid(cursor())}>
            {(day) => {
              const list = () =>
                shown()
                  .filter((i) => days_of(span_of(i.event) ?? { start: 0, end: 0 }).includes(day))
                  .sort((a, b) => Number(is_leave(b.event)) - Number(is_leave(a.event)) || span_of(a.event)!.start - span_of(b.event)!.start);
              return (
                <li
                  class="month-day"
                  classList={{
                    outside: new Date(day * 60_000).getUTCMonth() !== new Date(day_start(cursor()) * 60_000).getUTCMonth(),
                    today: day === day_start(now()),
                    empty: list().length === 0,
                  }}
                  aria-label={long_date(day)}
                  onDblClick={() => create_at(day + 8 * 60, 4 * 60)}
                >
                  <span class="month-day-number">{new Date(day * 60_000).getUTCDate()}</span>
                  {/* On a phone the month is a list of its days with events, each named in full. */}
                  <span class="month-day-label" aria-hidden="true">{long_date(day)}</span>
                  <For each={list().slice(0, 3)}>
                    {(i) => <EventChip item={i} conflicted={conflicted(i)} onOpen={() => setEditing({ item: i, event: structuredClone(i.event) })} />}
                  </For>
                  <Show when={list().length > 3}>
                    <button type="button" class="link-button" onClick={() => { setCursor(day); setView('week'); }}>
                      + {plural(list().length - 3, 'autre', 'autres')}
                    </button>
                  </Show>
                </li>
              );
            }}
          </For>
        </ol>
      </div>
    </Show>
  );
}

export function AgentView({ s }: { s: PlanningPanelState }) {
  const { view, monday, members, items, shown, conflicted, setEditing } = s;
  return (
    <Show when={view() === 'agent'}>
      <div class="planning-agents">
        <table class="table">
          <caption class="visually-hidden">Événements de la semaine par agent</caption>
          <thead>
            <tr>
              <th scope="col">Agent</th>
              <For each={[0, 1, 2, 3, 4, 5, 6]}>{(d) => <th scope="col">{short_day(monday() + d * DAY)}</th>}</For>
            </tr>
          </thead>
          <tbody>
            <For each={[...members(), ...(items().some((i) => i.event.assignees.length === 0) ? [{ id: '', name: 'Non affecté' }] : [])]}>
              {(m) => (
                <tr>
                  <th scope="row">
                    {m.name}
                    <span class="card-note">{hours_text(planned_hours(shown(), m.id || null, monday()))}</span>
                  </th>
                  <For each={[0, 1, 2, 3, 4, 5, 6]}>
                    {(d) => (
                      <td>
                        <For
                          each={shown().filter(
                            (i) =>
                              (m.id ? i.event.assignees.some((a) => a.account === m.id) : i.event.assignees.length === 0) &&
                              days_of(span_of(i.event) ?? { start: 0, end: 0 }).includes(monday() + d * DAY),
                          )}
                        >
                          {(i) => <EventChip item={i} conflicted={conflicted(i)} onOpen={() => setEditing({ item: i, event: structuredClone(i.event) })} />}
                        </For>
                      </td>
                    )}
                  </For>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </div>
    </Show>
  );
}
