// The planning panel's state: the listing, the team and the records an event may link to, the view and the
// period shown, the filters, the drags of the week view and the actions (save, copy a week, PDF, calendar file).
import { createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount, untrack } from 'solid-js';
import { cahiers } from '../api/cahier_vt';
import { fa_api } from '../api/fiches_anomalie';
import { management_api } from '../api/management';
import {
  PLANNING_STALE_MESSAGE, planning_api, type PlanningEvent, type PlanningItem, type PlanningListing,
} from '../api/planning';
import { projects_api, SYNCED_EVENT, is_open, type Project, type ProjectRecord } from '../api/projects';
import { active_members, team_api } from '../api/project_team';
import { message_of } from '../bridge';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { plural } from '../ui/format';
import { user } from '../session/session';
import type { DraftEntry } from '../session/drafts';
import {
  DAY, WEEK, add_months, clip, date_minutes, date_text, day_start, iso_week, monday_of, month_grid, month_title,
  now_minutes, short_day, snap, span_of, time_text,
} from './dates';
import { conflicts_of, habilitations_of, kind_of, week_copies, when_text } from './rules';
import { calendar } from './ics';
import { week_file_name, week_pdf } from './week_pdf';

export const HOUR_PX = 46;
export const MIN_PX = HOUR_PX / 60;

export type View = 'week' | 'month' | 'agent';

export interface Member {
  id: string;
  name: string;
}

export interface Links {
  records: ProjectRecord[];
  books: { id: string; title: string }[];
  fas: { id: string; label: string }[];
  habilitations: ReturnType<typeof habilitations_of>;
  /** The listings that could not be read, each with its failure: what they would offer is unknown, not none. */
  failures: { what: string; message: string }[];
}

export const EMPTY_LINKS: Links = { records: [], books: [], fas: [], habilitations: habilitations_of([]), failures: [] };

/** A new event of the kind given, at a local time, an hour long (08:00 to 12:00 by default from a day). */
export function blank_event(start: number, minutes: number, me: Member | null): PlanningEvent {
  return {
    kind: 'intervention', title: '', start: time_text(start), end: time_text(start + minutes), allDay: false, baseId: null, posteId: null,
    location: '', assignees: me ? [{ account: me.id, name: me.name }] : [], cahierId: null, faIds: [], notes: '', equipment: '',
    authorization: '', contact: '', cancelled: false, cancelReason: '', deleted: false, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '',
  };
}

export interface PlanningPanelProps {
  project: Project;
  onBack: () => void;
  /** The day to open on ("YYYY-MM-DD"): the week view of that day. */
  date?: string;
  /** Told the day shown, so that the address keeps it. */
  onDate?: (date: string | undefined) => void;
}

export function create_planning(props: PlanningPanelProps) {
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
  const [editing, setEditing] = createSignal<{ item: PlanningItem | null; event: PlanningEvent; draft?: DraftEntry<PlanningEvent> } | null>(null);
  const [notice, setNotice] = createSignal('');
  const [busy, setBusy] = createSignal('');

  const me = (): Member | null => {
    const mine = listing()?.me;
    if (!mine) return null;
    return members().find((m) => m.id === mine) ?? { id: mine, name: `${user()?.firstName ?? ''} ${user()?.lastName ?? ''}`.trim() || mine };
  };
  const manager = () => !!listing()?.canManage && is_open(props.project.status) && user()?.role !== 'reader';

  // The listing that could not be read: told in its place (the calendar), with a way to ask again.
  const [listFailure, setListFailure] = createSignal<string | null>(null);
  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const l = await planning_api.planning_list(props.project.id);
      if (mine === generation) {
        setListing(l);
        setListFailure(null);
      }
    } catch (failure) {
      if (mine !== generation) return;
      if (listing()) toast_failure(failure);
      else setListFailure(message_of(failure));
    }
  };
  const load_links = async () => {
    const failures: Links['failures'] = [];
    const read = <T,>(what: string, reading: Promise<T>): Promise<T | null> =>
      reading.catch((failure) => {
        failures.push({ what, message: message_of(failure) });
        return null;
      });
    // The platform's team may not answer (offline): the accounts of this workstation stand in for it, told as such.
    const team = await team_api.project_team(props.project.id).then(active_members, () => null);
    const [records, books, fas, docs] = await Promise.all([
      read('Postes et bases', projects_api.list_project_records(props.project.id)),
      read('Cahiers VT / Contrôles', cahiers.list(props.project.id)),
      read('Fiches d’anomalie', fa_api.fa_list(props.project.id)),
      read('Habilitations', management_api.management_list(props.project.id)),
    ]);
    // The platform's team when it answers; the accounts of this workstation otherwise.
    setMembers(team && team.length > 0 ? team.map((m) => ({ id: m.id, name: m.name })) : (books?.people ?? []));
    setLinks({
      failures,
      records: records ?? [],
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
  // The events whose stored row does not read: named above the calendar, whose days then may miss them.
  const unreadable = () => listing()?.unreadable ?? [];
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

  // The week's grid, whose day columns give a drag its scale.
  const week: { grid?: HTMLDivElement } = {};
  const [drag, setDrag] = createSignal<{ id: string; days: number; minutes: number; stretch: boolean } | null>(null);
  const start_drag = (e: PointerEvent, item: PlanningItem, stretch: boolean) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const movable = manager() && !item.event.allDay && !item.event.cancelled;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const column = (week.grid?.querySelector('[data-day-column]') as HTMLElement | null)?.getBoundingClientRect().width ?? 100;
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
  return {
    props, id, changes, manager, create_at, cursor, notice, listing, unreadable, listFailure, reload, load_links, conflicts, view, setEditing, editing, members,
    links, items, save, setNotice, setView, move, setCursor, period, agent, setAgent, hidden, setHidden, busy,
    copyWeek, weekPdf, icsFile, week, now, monday, shown, conflicted, drag, start_drag, dragged,
  };
}

export type PlanningPanelState = ReturnType<typeof create_planning>;
