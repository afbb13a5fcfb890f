// The planning of a project: the week (drag to move or stretch), the month and the agents' rows, the
// conflict check, the event editor with its repetitions, the copy of a week, the week PDF and the
// calendar file.
import { For, Show, createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount, untrack } from 'solid-js';
import { cahiers } from '../api/cahier_vt';
import { fa_api } from '../api/fiches_anomalie';
import { management_api } from '../api/management';
import { PLANNING_STALE_MESSAGE, planning_api, type Assignee, type PlanningEvent, type PlanningItem, type PlanningListing } from '../api/planning';
import { projects_api, SYNCED_EVENT, is_open, type Project, type ProjectRecord } from '../api/projects';
import { active_members, team_api } from '../api/project_team';
import { message_of } from '../bridge';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { plural } from '../ui/format';
import { ArrowLeft, ChevronLeft, ChevronRight, Plus } from '../ui/icons';
import { user } from '../session/session';
import {
  DAY, WEEK, add_months, clip, date_minutes, date_text, day_start, days_of, hour_text, iso_week, lanes, long_date, monday_of,
  month_grid, month_title, now_minutes, short_day, snap, span_of, time_minutes, time_text,
} from './dates';
import {
  KINDS, REPEATS, check_event, conflicts_of, errors_summary, fresh_copy, habilitations_of, hours_text, is_leave, kind_of,
  occurrences, planned_hours, shift_days, week_copies, when_text, type FieldErrors, type Repeat,
} from './rules';
import { calendar } from './ics';
import { week_file_name, week_pdf } from './week_pdf';
import { DialogActions } from '../ui/dialog_actions';

const HOUR_PX = 46;
const MIN_PX = HOUR_PX / 60;

type View = 'week' | 'month' | 'agent';

interface Member {
  id: string;
  name: string;
}

interface Links {
  records: ProjectRecord[];
  books: { id: string; title: string }[];
  fas: { id: string; label: string }[];
  habilitations: ReturnType<typeof habilitations_of>;
}

const EMPTY_LINKS: Links = { records: [], books: [], fas: [], habilitations: habilitations_of([]) };

/** A new event of the kind given, at a local time, an hour long (08:00 to 12:00 by default from a day). */
function blank_event(start: number, minutes: number, me: Member | null): PlanningEvent {
  return {
    kind: 'intervention', title: '', start: time_text(start), end: time_text(start + minutes), allDay: false, baseId: null, posteId: null,
    location: '', assignees: me ? [{ account: me.id, name: me.name }] : [], cahierId: null, faIds: [], notes: '', equipment: '',
    authorization: '', contact: '', cancelled: false, cancelReason: '', deleted: false, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '',
  };
}

export default function PlanningPanel(props: {
  project: Project;
  onBack: () => void;
  /** The day to open on ("YYYY-MM-DD"): the week view of that day. */
  date?: string;
  /** Told the day shown, so that the address keeps it. */
  onDate?: (date: string | undefined) => void;
}) {
  const id = createUniqueId();
  const [listing, setListing] = createSignal<PlanningListing | null>(null);
  const [members, setMembers] = createSignal<Member[]>([]);
  const [links, setLinks] = createSignal<Links>(EMPTY_LINKS);
  const opened = props.date ? date_minutes(props.date) : null;
  const [view, setView] = createSignal<View>(opened !== null ? 'week' : 'month');
  const [cursor, setCursor] = createSignal(opened ?? day_start(now_minutes()));
  const [now, setNow] = createSignal(now_minutes());
  const [agent, setAgent] = createSignal<string>('all');
  const [hidden, setHidden] = createSignal<Set<string>>(new Set());
  const [editing, setEditing] = createSignal<{ item: PlanningItem | null; event: PlanningEvent } | null>(null);
  const [notice, setNotice] = createSignal('');
  const [busy, setBusy] = createSignal('');

  const me = (): Member | null => {
    const mine = listing()?.me;
    if (!mine) return null;
    return members().find((m) => m.id === mine) ?? { id: mine, name: `${user()?.firstName ?? ''} ${user()?.lastName ?? ''}`.trim() || mine };
  };
  const manager = () => !!listing()?.canManage && is_open(props.project.status) && user()?.role !== 'reader';

  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const l = await planning_api.planning_list(props.project.id);
      if (mine === generation) setListing(l);
    } catch (failure) {
      if (mine === generation) toast_failure(failure);
    }
  };
  const load_links = async () => {
    const [team, records, books, fas, docs] = await Promise.all([
      team_api.project_team(props.project.id).then(active_members).catch(() => []),
      projects_api.list_project_records(props.project.id).catch(() => [] as ProjectRecord[]),
      cahiers.list(props.project.id).catch(() => null),
      fa_api.fa_list(props.project.id).catch(() => null),
      management_api.management_list(props.project.id).catch(() => null),
    ]);
    // The platform's team when it answers; the accounts of this workstation otherwise.
    setMembers(team.length > 0 ? team.map((m) => ({ id: m.id, name: m.name })) : (books?.people ?? []));
    setLinks({
      records,
      books: (books?.items ?? []).map((b) => ({ id: b.id, title: b.cahier.header?.title || 'Cahier sans titre' })),
      fas: (fas?.items ?? [])
        .filter((i) => i.fa.status !== 'cloturee' && i.fa.status !== 'annulee')
        .sort((a, b) => b.fa.number - a.fa.number)
        .map((i) => ({ id: i.id, label: `FA n°${i.fa.number}` })),
      habilitations: habilitations_of((docs?.items ?? []).map((i) => i.document)),
    });
  };
  const onSynced = () => {
    void reload();
    void load_links();
  };
  onMount(() => {
    void reload().then(() => planning_api.planning_seen(props.project.id).catch(() => undefined));
    void load_links();
    window.addEventListener(SYNCED_EVENT, onSynced);
    const tick = setInterval(() => setNow(now_minutes()), 60_000);
    onCleanup(() => clearInterval(tick));
  });
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, onSynced));

  // The week shown is part of the address: Back returns to the previous week, a reload keeps it.
  createEffect(() => {
    const date = view() === 'week' ? date_text(monday_of(cursor())) : undefined;
    untrack(() => props.onDate?.(date));
  });
  // Only a change of the address moves the view (Back, Forward): the view's own changes only write it.
  createEffect(
    on(
      () => props.date,
      (date) => {
        const asked = date ? date_minutes(date) : null;
        if (asked === null) return;
        untrack(() => {
          if (view() === 'week' && monday_of(asked) === monday_of(cursor())) return;
          setView('week');
          setCursor(asked);
        });
      },
    ),
  );

  const items = createMemo(() => (listing()?.items ?? []).filter((i) => !i.event.deleted));
  const shown = createMemo(() => {
    const a = agent();
    const mine = me()?.id;
    return items().filter((i) => {
      if (hidden().has(kind_of(i.event.kind).id)) return false;
      if (a === 'all') return true;
      const account = a === 'me' ? mine : a;
      return i.event.assignees.some((x) => x.account === account);
    });
  });
  const agentName = () => {
    const a = agent();
    if (a === 'all') return null;
    if (a === 'me') return me()?.name ?? null;
    return members().find((m) => m.id === a)?.name ?? null;
  };
  const monday = () => monday_of(cursor());
  const range = (): { from: number; to: number } => {
    if (view() === 'month') {
      const grid = month_grid(cursor());
      return { from: grid[0], to: grid[41] + DAY };
    }
    return { from: monday(), to: monday() + WEEK };
  };
  const changes = () => items().filter((i) => i.changed).length;
  const period = () => {
    if (view() === 'month') return month_title(cursor());
    const w = iso_week(monday());
    return `Semaine ${w.week} · du ${short_day(monday())} au ${short_day(monday() + 6 * DAY)}`;
  };
  const move = (step: number) => {
    if (view() === 'month') setCursor(add_months(cursor(), step));
    else setCursor(cursor() + step * WEEK);
  };

  const conflicts = createMemo(() => {
    const { from, to } = range();
    const all = items();
    const out: { item: PlanningItem; reasons: string[] }[] = [];
    for (const i of shown()) {
      const s = span_of(i.event);
      if (!s || !clip(s, from, to)) continue;
      const reasons = conflicts_of(i, all, links().habilitations);
      if (reasons.length) out.push({ item: i, reasons });
    }
    return out;
  });
  const conflicted = (item: PlanningItem) => conflicts().some((c) => c.item.id === item.id);

  // ---- Saving ----

  const stale = (failure: unknown) => message_of(failure) === PLANNING_STALE_MESSAGE;
  const save = async (item: PlanningItem | null, event: PlanningEvent): Promise<PlanningItem | null> => {
    try {
      // The user's own change is no news to them.
      const saved = { ...(await planning_api.planning_save(props.project.id, item?.id ?? null, item?.revision ?? 0, event)), changed: false };
      setListing((l) => (l ? { ...l, items: [...l.items.filter((i) => i.id !== saved.id), saved] } : l));
      return saved;
    } catch (failure) {
      toast_failure(failure);
      // Another change came first: the core's sentence is shown and the planning read again.
      if (stale(failure)) void reload();
      return null;
    }
  };

  // ---- Drag in the week view ----

  let grid: HTMLDivElement | undefined;
  const [drag, setDrag] = createSignal<{ id: string; days: number; minutes: number; stretch: boolean } | null>(null);
  const start_drag = (e: PointerEvent, item: PlanningItem, stretch: boolean) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const movable = manager() && !item.event.allDay && !item.event.cancelled;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const column = (grid?.querySelector('[data-day-column]') as HTMLElement | null)?.getBoundingClientRect().width ?? 100;
    let moved = false;
    const target = e.currentTarget as HTMLElement;
    target.setPointerCapture?.(e.pointerId);
    const onMove = (m: PointerEvent) => {
      const dx = m.clientX - x0;
      const dy = m.clientY - y0;
      if (!moved && Math.hypot(dx, dy) < 4) return;
      moved = true;
      if (!movable) return;
      setDrag({ id: item.id, days: stretch ? 0 : Math.round(dx / column), minutes: snap(dy / MIN_PX), stretch });
    };
    const onUp = async () => {
      target.removeEventListener('pointermove', onMove);
      target.removeEventListener('pointerup', onUp);
      target.removeEventListener('pointercancel', onUp);
      const d = drag();
      setDrag(null);
      // Below 4 px a press is a click: the editor opens.
      if (!moved) {
        setEditing({ item, event: structuredClone(item.event) });
        return;
      }
      if (!movable || !d || (d.days === 0 && d.minutes === 0)) return;
      const s = span_of(item.event)!;
      let next: PlanningEvent;
      if (d.stretch) {
        const end = Math.max(s.start + 15, s.end + d.minutes);
        next = { ...item.event, end: time_text(end) };
      } else {
        const shift = d.days * DAY + d.minutes;
        next = { ...item.event, start: time_text(s.start + shift), end: time_text(s.end + shift) };
      }
      const saved = await save(item, next);
      if (saved) {
        setNotice(
          d.stretch
            ? `« ${saved.event.title} » se termine maintenant : ${when_text(saved.event)}.`
            : `« ${saved.event.title} » est déplacé : ${when_text(saved.event)}.`,
        );
      }
    };
    target.addEventListener('pointermove', onMove);
    target.addEventListener('pointerup', onUp);
    target.addEventListener('pointercancel', onUp);
  };
  const dragged = (item: PlanningItem) => {
    const d = drag();
    const s = span_of(item.event)!;
    if (!d || d.id !== item.id) return s;
    if (d.stretch) return { start: s.start, end: Math.max(s.start + 15, s.end + d.minutes) };
    const shift = d.days * DAY + d.minutes;
    return { start: s.start + shift, end: s.end + shift };
  };

  // ---- Copy, files ----

  const copyWeek = async () => {
    const copies = week_copies(items(), monday());
    const w = iso_week(monday()).week;
    const next = iso_week(monday() + WEEK).week;
    const ok = await confirm(
      'Copier la semaine',
      `Copier les ${plural(copies.length, 'événement', 'événements')} de la semaine ${w} sur la semaine ${next} (mêmes jours, mêmes horaires, mêmes agents) ? Les congés et absences ne sont pas copiés.`,
      'Copier',
    );
    if (!ok) return;
    setBusy('Copie…');
    let done = 0;
    try {
      for (const c of copies) {
        if (!(await save(null, c))) break;
        done++;
      }
    } finally {
      setBusy('');
    }
    if (done === copies.length) {
      setNotice(`${plural(done, 'événement copié', 'événements copiés')} sur la semaine ${next}.`);
      setCursor(monday() + WEEK);
    }
  };
  const weekPdf = async () => {
    setBusy('PDF…');
    try {
      const from = monday();
      const inWeek = shown().filter((i) => {
        const s = span_of(i.event);
        return !!s && !!clip(s, from, from + WEEK);
      });
      const weekConflicts = inWeek
        .map((i) => ({ title: i.event.title, when: when_text(i.event), reasons: conflicts_of(i, items(), links().habilitations) }))
        .filter((c) => c.reasons.length > 0);
      const bytes = await week_pdf({
        items: inWeek, monday: from, project: props.project, agent: agentName(), conflicts: weekConflicts, printedAt: new Date(),
      });
      const path = await planning_api.planning_save_file(props.project.id, Array.from(bytes), week_file_name(props.project.number, from, agentName()));
      if (path) setNotice(`PDF enregistré : ${path}`);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy('');
    }
  };
  const icsFile = async () => {
    setBusy('Agenda…');
    try {
      const text = calendar({ items: shown(), project: props.project, agent: agentName(), now: now_minutes(), stampedAt: new Date() });
      const path = await planning_api.planning_save_file(
        props.project.id,
        Array.from(new TextEncoder().encode(text)),
        `Planning ${props.project.number} ${agentName() ?? 'équipe'}.ics`,
      );
      if (path) setNotice(`Agenda enregistré : ${path}. Ouvrez-le sur le téléphone ou dans Calendrier / Outlook pour l’importer.`);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy('');
    }
  };

  const create_at = (start: number, minutes = 60) => {
    if (!manager()) return;
    setEditing({ item: null, event: blank_event(start, minutes, me()) });
  };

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
      <Show when={notice()}>
        <p class="notice" role="status">
          {notice()}
        </p>
      </Show>

      <Show when={listing()} fallback={<p class="card-text" role="status">Chargement du planning…</p>}>
        <Show when={view() === 'week'}>
          <div class="planning-week" ref={grid}>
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
                          const columnWidth = () => (grid?.querySelector('[data-day-column]') as HTMLElement | null)?.getBoundingClientRect().width ?? 0;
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
                      classList={{ outside: new Date(day * 60_000).getUTCMonth() !== new Date(day_start(cursor()) * 60_000).getUTCMonth(), today: day === day_start(now()) }}
                      aria-label={long_date(day)}
                      onDblClick={() => create_at(day + 8 * 60, 4 * 60)}
                    >
                      <span class="month-day-number">{new Date(day * 60_000).getUTCDate()}</span>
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
            item={ed().item}
            event={ed().event}
            manager={manager()}
            members={members()}
            links={links()}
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

function EventChip(props: { item: PlanningItem; conflicted: boolean; onOpen: () => void }) {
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

function EventEditor(props: {
  item: PlanningItem | null;
  event: PlanningEvent;
  manager: boolean;
  members: Member[];
  links: Links;
  items: PlanningItem[];
  onClose: () => void;
  onDuplicate: (e: PlanningEvent) => void;
  save: (item: PlanningItem | null, events: PlanningEvent[]) => Promise<boolean>;
}) {
  const uid = createUniqueId();
  const [e, setE] = createSignal<PlanningEvent>(structuredClone(props.event));
  const [repeat, setRepeat] = createSignal<Repeat>('none');
  const [until, setUntil] = createSignal('');
  const [errors, setErrors] = createSignal<FieldErrors>({});
  const [busy, setBusy] = createSignal(false);
  const [cancelling, setCancelling] = createSignal(false);
  const readOnly = () => !props.manager || !!props.item?.event.deleted;
  const update = (f: (x: PlanningEvent) => void) => {
    const next = structuredClone(e());
    f(next);
    setE(next);
  };
  const postes = () => props.links.records.filter((r) => r.kind === 'installation');
  const bases = () => props.links.records.filter((r) => r.kind === 'site');
  const place = () => e().posteId ? `p:${e().posteId}` : e().baseId ? `b:${e().baseId}` : '';
  const conflictsOf = (account: string) => {
    const probe: PlanningItem = { id: props.item?.id ?? '__new__', revision: 0, changed: false, event: { ...e(), assignees: e().assignees.filter((a) => a.account === account) } };
    return conflicts_of(probe, props.items, props.links.habilitations).length > 0;
  };

  // Changing the start keeps the duration; a leave kind is all-day, on dates only.
  const setStart = (text: string) =>
    update((x) => {
      const old = span_of(x);
      x.start = text;
      const s = x.allDay ? date_minutes(text) : time_minutes(text);
      if (old && s !== null) {
        const length = old.end - old.start;
        x.end = x.allDay ? date_text(s + Math.max(length, DAY) - DAY) : time_text(s + length);
      }
    });
  const setAllDay = (on: boolean) =>
    update((x) => {
      if (on === x.allDay) return;
      x.allDay = on;
      x.start = on ? x.start.slice(0, 10) : `${x.start.slice(0, 10)}T08:00`;
      x.end = on ? x.end.slice(0, 10) : `${x.end.slice(0, 10)}T12:00`;
    });
  const setKind = (kind: string) =>
    update((x) => {
      x.kind = kind;
      if (is_leave(x) && !x.allDay) {
        x.allDay = true;
        x.start = x.start.slice(0, 10);
        x.end = x.end.slice(0, 10);
      }
    });
  const setEnd = (text: string) =>
    update((x) => {
      x.end = text;
    });

  const submit = async (ev: Event) => {
    ev.preventDefault();
    const found = check_event(e(), props.item ? 'none' : repeat(), until());
    setErrors(found);
    const first = Object.keys(found)[0];
    if (first) {
      requestAnimationFrame(() => (document.getElementById(`${uid}-${first}`) as HTMLElement | null)?.focus());
      return;
    }
    const events = props.item ? [e()] : occurrences(e().start, repeat(), until()).map((n) => shift_days(e(), n));
    setBusy(true);
    try {
      if (await props.save(props.item, events)) props.onClose();
    } finally {
      setBusy(false);
    }
  };
  const act = async (change: (x: PlanningEvent) => void) => {
    const next = structuredClone(e());
    change(next);
    setBusy(true);
    try {
      if (await props.save(props.item, [next])) props.onClose();
    } finally {
      setBusy(false);
    }
  };
  const error = (key: keyof FieldErrors) => (
    <Show when={errors()[key]}>
      <p class="field-error" id={`${uid}-${key}-error`}>
        {errors()[key]}
      </p>
    </Show>
  );
  const described = (key: keyof FieldErrors) => (errors()[key] ? `${uid}-${key}-error` : undefined);
  const title = () => (props.item ? (readOnly() ? 'Événement' : 'Modifier l’événement') : 'Nouvel événement');

  return (
    <Modal title={title()} onClose={props.onClose} busy={busy()} wide>
      <form class="form-stack planning-editor" onSubmit={submit} noValidate>
        <Show when={Object.keys(errors()).length > 0}>
          <p class="field-error" role="alert">
            {errors_summary(errors())}
          </p>
        </Show>
        <fieldset class="field" disabled={readOnly()}>
          <legend class="field-label">Type</legend>
          <div class="kind-buttons">
            <For each={KINDS}>
              {(k) => (
                <button type="button" class="button" classList={{ primary: kind_of(e().kind).id === k.id, secondary: kind_of(e().kind).id !== k.id }} aria-pressed={kind_of(e().kind).id === k.id} onClick={() => setKind(k.id)}>
                  <span class="kind-dot" style={{ background: k.colour }} aria-hidden="true" /> {k.label}
                </button>
              )}
            </For>
          </div>
        </fieldset>
        <div class="field">
          <label class="field-label" for={`${uid}-title`}>
            Intitulé *
          </label>
          <input id={`${uid}-title`} class="input" maxLength={300} value={e().title} readOnly={readOnly()} aria-invalid={!!errors().title} aria-describedby={described('title')} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.title = v)); }} />
          {error('title')}
        </div>
        <label class="switch-row">
          <input type="checkbox" checked={e().allDay} disabled={readOnly()} onChange={(x) => setAllDay(x.currentTarget.checked)} /> Toute la journée
        </label>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for={`${uid}-start`}>
              Début *
            </label>
            <input id={`${uid}-start`} class="input" type={e().allDay ? 'date' : 'datetime-local'} step={900} value={e().start} readOnly={readOnly()} aria-invalid={!!errors().start} aria-describedby={described('start')} onChange={(x) => setStart(x.currentTarget.value)} />
            {error('start')}
          </div>
          <div class="field">
            <label class="field-label" for={`${uid}-end`}>
              Fin *
            </label>
            <input id={`${uid}-end`} class="input" type={e().allDay ? 'date' : 'datetime-local'} step={900} value={e().end} readOnly={readOnly()} aria-invalid={!!errors().end} aria-describedby={described('end')} onChange={(x) => setEnd(x.currentTarget.value)} />
            {error('end')}
          </div>
        </div>
        <Show when={!props.item && !readOnly()}>
          <div class="field-row">
            <div class="field">
              <label class="field-label" for={`${uid}-repeat`}>
                Répéter
              </label>
              <select id={`${uid}-repeat`} class="input select" value={repeat()} onChange={(x) => setRepeat(x.currentTarget.value as Repeat)}>
                <For each={REPEATS}>{(r) => <option value={r.id}>{r.label}</option>}</For>
              </select>
            </div>
            <Show when={repeat() !== 'none'}>
              <div class="field">
                <label class="field-label" for={`${uid}-until`}>
                  Jusqu’au
                </label>
                <input id={`${uid}-until`} class="input" type="date" value={until()} aria-invalid={!!errors().until} aria-describedby={described('until')} onChange={(x) => setUntil(x.currentTarget.value)} />
                {error('until')}
              </div>
            </Show>
          </div>
        </Show>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for={`${uid}-place`}>
              Poste ou base
            </label>
            <select
              id={`${uid}-place`}
              class="input select"
              disabled={readOnly()}
              value={place()}
              onChange={(x) => {
                const v = x.currentTarget.value;
                update((y) => {
                  y.posteId = null;
                  y.baseId = null;
                  if (v.startsWith('p:')) {
                    const p = postes().find((r) => r.id === v.slice(2));
                    y.posteId = p?.id ?? null;
                    y.baseId = p?.parentId ?? null;
                    if (p) y.location = [p.fields.name, p.fields.commune].filter(Boolean).join(', ');
                  } else if (v.startsWith('b:')) y.baseId = v.slice(2);
                });
              }}
            >
              <option value="">—</option>
              <For each={postes()}>{(p) => <option value={`p:${p.id}`}>{p.fields.name || 'Poste sans nom'}</option>}</For>
              <For each={bases()}>{(b) => <option value={`b:${b.id}`}>{b.fields.name}</option>}</For>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for={`${uid}-location`}>
              Lieu
            </label>
            <input id={`${uid}-location`} class="input" maxLength={300} value={e().location} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.location = v)); }} />
          </div>
        </div>
        <fieldset class="field" disabled={readOnly()} aria-describedby={described('assignees')}>
          <legend class="field-label">Agents *</legend>
          <div class="assignee-list" id={`${uid}-assignees`} tabIndex={-1}>
            <For each={props.members} fallback={<p class="card-text">Aucun membre dans l’équipe du chantier.</p>}>
              {(m) => {
                const checked = () => e().assignees.some((a) => a.account === m.id);
                return (
                  <label class="check-row" classList={{ conflicted: checked() && conflictsOf(m.id) }}>
                    <input
                      type="checkbox"
                      checked={checked()}
                      onChange={(x) => {
                        const on = x.currentTarget.checked;
                        update((y) => {
                          y.assignees = on ? [...y.assignees, { account: m.id, name: m.name } as Assignee] : y.assignees.filter((a) => a.account !== m.id);
                        });
                      }}
                    />
                    {m.name}
                    <Show when={checked() && conflictsOf(m.id)}>
                      <span class="badge badge-warning">À vérifier</span>
                    </Show>
                  </label>
                );
              }}
            </For>
          </div>
          {error('assignees')}
        </fieldset>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for={`${uid}-book`}>
              Cahier VT
            </label>
            <select id={`${uid}-book`} class="input select" disabled={readOnly()} value={e().cahierId ?? ''} onChange={(x) => { const v = x.currentTarget.value; update((y) => (y.cahierId = v || null)); }}>
              <option value="">—</option>
              <For each={props.links.books}>{(b) => <option value={b.id}>{b.title}</option>}</For>
            </select>
          </div>
          <Show when={props.links.fas.length > 0}>
            <fieldset class="field" disabled={readOnly()}>
              <legend class="field-label">Fiches d’anomalie</legend>
              <For each={props.links.fas}>
                {(f) => (
                  <label class="check-row">
                    <input type="checkbox" checked={e().faIds.includes(f.id)} onChange={(x) => { const on = x.currentTarget.checked; update((y) => (y.faIds = on ? [...y.faIds, f.id] : y.faIds.filter((k) => k !== f.id))); }} />
                    {f.label}
                  </label>
                )}
              </For>
            </fieldset>
          </Show>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for={`${uid}-authorization`}>
              Autorisation
            </label>
            <input id={`${uid}-authorization`} class="input" maxLength={300} value={e().authorization} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.authorization = v)); }} />
          </div>
          <div class="field">
            <label class="field-label" for={`${uid}-contact`}>
              Contact sur place
            </label>
            <input id={`${uid}-contact`} class="input" maxLength={300} value={e().contact} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.contact = v)); }} />
          </div>
        </div>
        <div class="field">
          <label class="field-label" for={`${uid}-equipment`}>
            Matériel
          </label>
          <textarea id={`${uid}-equipment`} class="input" rows={2} maxLength={8000} value={e().equipment} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.equipment = v)); }} />
        </div>
        <div class="field">
          <label class="field-label" for={`${uid}-notes`}>
            Consignes et notes
          </label>
          <textarea id={`${uid}-notes`} class="input" rows={3} maxLength={8000} value={e().notes} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.notes = v)); }} />
        </div>
        <Show when={e().cancelled && props.item?.event.cancelled}>
          <p class="card-text">Annulé : {e().cancelReason || 'sans motif'}</p>
        </Show>
        <Show when={cancelling()}>
          <div class="field">
            <label class="field-label" for={`${uid}-reason`}>
              Motif de l’annulation
            </label>
            <textarea id={`${uid}-reason`} class="input" rows={2} maxLength={8000} placeholder="Coupure refusée, météo…" value={e().cancelReason} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.cancelReason = v)); }} />
            <DialogActions onCancel={() => setCancelling(false)} cancel="Ne pas annuler" onConfirm={() => void act((x) => (x.cancelled = true))} danger disabled={busy()}>
              Confirmer l’annulation
            </DialogActions>
          </div>
        </Show>
        <div class="dialog-actions">
          <Show when={props.item && !readOnly()}>
            <Show
              when={props.item!.event.cancelled}
              fallback={
                <button type="button" class="button secondary" disabled={busy()} onClick={() => setCancelling(true)}>
                  Annuler l’événement
                </button>
              }
            >
              <button type="button" class="button secondary" disabled={busy()} onClick={() => void act((x) => { x.cancelled = false; x.cancelReason = ''; })}>
                Rétablir
              </button>
            </Show>
            <button type="button" class="button secondary" disabled={busy()} onClick={() => props.onDuplicate(e())}>
              Dupliquer
            </button>
            <button
              type="button"
              class="button danger"
              disabled={busy()}
              onClick={async () => {
                const ok = await confirm('Supprimer l’événement ?', `« ${e().title} » sera retiré du planning de toute l’équipe.`, 'Supprimer', true);
                if (ok) await act((x) => (x.deleted = true));
              }}
            >
              Supprimer
            </button>
          </Show>
          <button type="button" class="button secondary" onClick={props.onClose} disabled={busy()}>
            Retour au planning
          </button>
          <Show when={!readOnly()}>
            <button type="submit" class="button primary" disabled={busy()}>
              {busy() ? 'Enregistrement…' : 'Enregistrer'}
            </button>
          </Show>
        </div>
      </form>
    </Modal>
  );
}


