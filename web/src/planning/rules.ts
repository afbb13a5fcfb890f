// Rules of the planning that need no screen: kinds, the editor's checks, repetitions, the copy of a week,
// the conflict check, the hours of each agent and the dashboard's upcoming events.
import type { PlanningEvent, PlanningItem } from '../api/planning';
import type { ProjectDocument } from '../api/management';
import {
  DAY, MAX_EVENT_MS, WEEK, clip, date_minutes, date_text, day_month, day_start, hour_text, monday_of, overlaps, short_day,
  span_of, time_minutes, time_text, weekday,
} from './dates';

export interface Kind {
  id: string;
  label: string;
  colour: string;
  leave: boolean;
}

export const KINDS: Kind[] = [
  { id: 'intervention', label: 'Intervention VT', colour: '#0f8a7a', leave: false },
  { id: 'essai', label: 'Essai', colour: '#2f6fd1', leave: false },
  { id: 'reunion', label: 'Réunion', colour: '#7a4fd1', leave: false },
  { id: 'formation', label: 'Formation', colour: '#c47a12', leave: false },
  { id: 'conge', label: 'Congé', colour: '#64748b', leave: true },
  { id: 'absence', label: 'Absence', colour: '#9f1239', leave: true },
];

/** The kind of an event; an unknown kind is shown as the first one. */
export function kind_of(id: string): Kind {
  return KINDS.find((k) => k.id === id) ?? KINDS[0];
}

export const is_leave = (e: { kind: string }) => e.kind === 'conge' || e.kind === 'absence';

/** Kinds for which the assignees' habilitations are checked. */
const CHECKED_KINDS = new Set(['intervention', 'essai', 'astreinte']);

/** "lun. 30 mars · 08:00 – 12:00", "lun. 30 mars" (all day), "lun. 30 mars 22:00 → mar. 31 mars 06:00". */
export function when_text(e: { start: string; end: string; allDay: boolean }): string {
  const s = span_of(e);
  if (!s) return e.start;
  if (e.allDay) {
    const last = s.end - DAY;
    return last === s.start ? short_day(s.start) : `du ${short_day(s.start)} au ${short_day(last)}`;
  }
  // An end at 00:00 of the next day belongs to the day it ends.
  if (s.end - day_start(s.start) <= DAY) return `${short_day(s.start)} · ${hour_text(s.start)} – ${hour_text(s.end)}`;
  return `${short_day(s.start)} ${hour_text(s.start)} → ${short_day(s.end)} ${hour_text(s.end)}`;
}

// ---- Editor checks ----------------------------------------------------------------------------------

export type Repeat = 'none' | 'weekdays' | 'daily' | 'weekly';

export const REPEATS: { id: Repeat; label: string }[] = [
  { id: 'none', label: 'Ne pas répéter' },
  { id: 'weekdays', label: 'Chaque jour ouvré (lun. → ven.)' },
  { id: 'daily', label: 'Chaque jour' },
  { id: 'weekly', label: 'Chaque semaine' },
];

export const MAX_OCCURRENCES = 60;

export type FieldErrors = Partial<Record<'title' | 'start' | 'end' | 'until' | 'assignees', string>>;

/** The editor's checks, each message for its field, in the form's order. */
export function check_event(e: PlanningEvent, repeat: Repeat = 'none', until = ''): FieldErrors {
  const out: FieldErrors = {};
  if (!e.title.trim()) out.title = 'Renseignez l’intitulé de l’événement.';
  const start = e.allDay ? date_minutes(e.start) : time_minutes(e.start);
  const end = e.allDay ? date_minutes(e.end) : time_minutes(e.end);
  if (start === null) out.start = 'Renseignez la date de début.';
  if (end === null) out.end = 'Renseignez la date de fin.';
  if (start !== null && end !== null) {
    const span = span_of(e)!;
    if (span.end <= span.start) out.end = 'La fin doit être après le début.';
    else if ((span.end - span.start) * 60_000 > MAX_EVENT_MS) out.end = 'Un événement dure 62 jours au plus.';
  }
  if (repeat !== 'none') {
    const u = date_minutes(until);
    if (u === null || (start !== null && u < day_start(start))) out.until = 'La date « jusqu’au » doit suivre le début.';
  }
  if (e.assignees.length === 0) {
    out.assignees = is_leave(e) ? 'Choisissez l’agent concerné par ce congé ou cette absence.' : 'Affectez au moins un agent à l’événement.';
  }
  return out;
}

/** "N champs à compléter avant d’enregistrer." or "Un champ à compléter avant d’enregistrer.". */
export function errors_summary(errors: FieldErrors): string {
  const n = Object.keys(errors).length;
  return n === 1 ? 'Un champ à compléter avant d’enregistrer.' : `${n} champs à compléter avant d’enregistrer.`;
}

/** The event moved by whole days, times kept. */
export function shift_days(e: PlanningEvent, days: number): PlanningEvent {
  const move = (text: string) => {
    if (e.allDay) {
      const d = date_minutes(text);
      return d === null ? text : date_text(d + days * DAY);
    }
    const t = time_minutes(text);
    return t === null ? text : time_text(t + days * DAY);
  };
  return { ...e, start: move(e.start), end: move(e.end) };
}

/** Day offsets of the occurrences of a repetition, the first (0) included, at most 60. */
export function occurrences(start: string, repeat: Repeat, until: string): number[] {
  const first = date_minutes(start.slice(0, 10));
  const last = date_minutes(until);
  if (repeat === 'none' || first === null || last === null || last < first) return [0]; // last = first, or no last: the loop adds none
  const out = [0];
  for (let d = 1; out.length < MAX_OCCURRENCES && first + d * DAY <= last; d++) {
    const day = first + d * DAY;
    if (repeat === 'weekdays' && weekday(day) > 4) continue;
    if (repeat === 'weekly' && d % 7 !== 0) continue;
    out.push(d);
  }
  return out;
}

/** A copy for a new event: no identity of its own yet. */
export function fresh_copy(e: PlanningEvent): PlanningEvent {
  return { ...e, createdBy: '', createdAt: '', updatedBy: '', updatedAt: '', deleted: false };
}

/** The events of the week (from its Monday) copied to the next: neither cancelled nor leave, starting in it. */
export function week_copies(items: PlanningItem[], monday: number): PlanningEvent[] {
  return items
    .filter((i) => !i.event.deleted && !i.event.cancelled && !is_leave(i.event))
    .filter((i) => {
      const s = span_of(i.event);
      return !!s && s.start >= monday && s.start < monday + WEEK;
    })
    .sort((a, b) => span_of(a.event)!.start - span_of(b.event)!.start)
    .map((i) => fresh_copy(shift_days(i.event, 7)));
}

/** Hours planned for an agent in the week: timed events, neither cancelled nor leave, cut to the week. */
export function planned_hours(items: PlanningItem[], account: string | null, monday: number): number {
  let minutes = 0;
  for (const { event: e } of items) {
    if (e.deleted || e.cancelled || e.allDay || is_leave(e)) continue;
    const mine = account === null ? e.assignees.length === 0 : e.assignees.some((a) => a.account === account);
    if (!mine) continue;
    const s = span_of(e);
    const c = s && clip(s, monday, monday + WEEK);
    if (c) minutes += c.end - c.start;
  }
  return minutes / 60;
}

/** "12,5 h prévues" or "rien de prévu". */
export function hours_text(hours: number): string {
  if (hours <= 0) return 'rien de prévu';
  return `${(Math.round(hours * 10) / 10).toLocaleString('fr-FR', { maximumFractionDigits: 1 })} h prévues`; // already rounded to a tenth
}

// ---- Conflicts ---------------------------------------------------------------------------------------

export interface Habilitation {
  label: string;
  /** "YYYY-MM-DD" */
  end: string;
}

/** Accents removed, lower case, words split on spaces, dots and hyphens, sorted. */
export function normalised_name(name: string): string {
  return name
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .split(/[\s.\-]+/)
    .filter(Boolean)
    .sort()
    .join(' ');
}

/** The habilitations of the quality dossier ("105.00"), by account and by normalised person name. */
export function habilitations_of(documents: ProjectDocument[]): { byAccount: Map<string, Habilitation[]>; byName: Map<string, Habilitation[]> } {
  const byAccount = new Map<string, Habilitation[]>();
  const byName = new Map<string, Habilitation[]>();
  for (const d of documents) {
    if (d.section !== '105.00' || d.archived) continue;
    const extract = (d.versions[d.versions.length - 1]?.extract ?? {}) as Record<string, unknown>;
    const list: Habilitation[] = [];
    for (const h of (extract.habilitations as { libelle?: string; finValidite?: string }[] | undefined) ?? []) {
      if (h?.libelle) list.push({ label: h.libelle, end: h.finValidite ?? '' });
    }
    for (const h of (extract.electriques as { symbole?: string; finValidite?: string }[] | undefined) ?? []) {
      if (h?.symbole) list.push({ label: h.symbole, end: h.finValidite ?? '' });
    }
    const add = (map: Map<string, Habilitation[]>, key: string) => map.set(key, [...(map.get(key) ?? []), ...list]);
    if (d.person?.accountId) add(byAccount, d.person.accountId);
    if (d.person?.name) add(byName, normalised_name(d.person.name));
  }
  return { byAccount, byName };
}

/** The reasons an event needs a look, in the order of its assignees. */
export function conflicts_of(
  item: PlanningItem,
  items: PlanningItem[],
  habilitations: ReturnType<typeof habilitations_of>,
): string[] {
  const e = item.event;
  if (e.deleted || e.cancelled || is_leave(e)) return [];
  const span = span_of(e);
  if (!span) return [];
  const out: string[] = [];
  for (const a of e.assignees) {
    for (const other of items) {
      const o = other.event;
      if (other.id === item.id || o.deleted || o.cancelled) continue;
      if (!o.assignees.some((x) => x.account === a.account)) continue;
      const os = span_of(o);
      if (!os || !overlaps(span, os)) continue;
      out.push(is_leave(o) ? `${a.name} est en congé / absence (${o.title})` : `${a.name} est déjà affecté : ${o.title} · ${when_text(o)}`);
    }
    if (!CHECKED_KINDS.has(e.kind)) continue;
    const list = habilitations.byAccount.get(a.account) ?? habilitations.byName.get(normalised_name(a.name));
    if (!list || list.length === 0) {
      out.push(`${a.name} : aucune habilitation enregistrée dans le dossier Qualité`);
      continue;
    }
    const firstDay = day_start(span.start);
    const lastDay = day_start(span.end - 1);
    for (const h of list) {
      const end = date_minutes(h.end);
      if (end === null || end >= lastDay) continue;
      out.push(end < firstDay ? `${a.name} : ${h.label} périmée depuis le ${day_month(end)}` : `${a.name} : ${h.label} expire le ${day_month(end)}, pendant l’événement`);
    }
  }
  return out;
}

// ---- Dashboard -----------------------------------------------------------------------------------------

/** The events of the coming days: ending today or later, starting within 7 days; the user's own, and a manager's every non-leave one. */
export function upcoming(items: PlanningItem[], me: string, manager: boolean, now: number): PlanningItem[] {
  const today = day_start(now);
  return items
    .filter((i) => {
      const e = i.event;
      if (e.deleted || e.cancelled) return false;
      const s = span_of(e);
      if (!s || s.end <= today || s.start >= today + 7 * DAY) return false;
      return e.assignees.some((a) => a.account === me) || (manager && !is_leave(e));
    })
    .sort((a, b) => span_of(a.event)!.start - span_of(b.event)!.start);
}

/** The user's own events covering today. */
export function today_count(items: PlanningItem[], me: string, now: number): number {
  const today = day_start(now);
  return items.filter((i) => {
    const e = i.event;
    const s = span_of(e);
    return !e.deleted && !e.cancelled && !!s && overlaps(s, { start: today, end: today + DAY }) && e.assignees.some((a) => a.account === me);
  }).length;
}

/** The Monday of the week holding a date text ("YYYY-MM-DD" or a local time). */
export function monday_of_text(text: string): number | null {
  const d = date_minutes(text.slice(0, 10));
  return d === null ? null : monday_of(d);
}
