// Dates of the planning as the core reads them: local wall-clock times, counted in minutes since
// 1970-01-01 00:00 as if they were UTC. A day is always 1,440 minutes and a week 7 days, so that the
// grids, overlaps and durations never move across a change of summer time; only "now" is read from the
// clock of the workstation.

export const DAY = 1440;
export const WEEK = 7 * DAY;
/** The longest event: 62 days (5,356,800,000 ms). */
export const MAX_EVENT_MS = 62 * 86_400_000;

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

/** Minutes of a local date "YYYY-MM-DD" at 00:00; null when it is not one. */
export function date_minutes(text: string): number | null {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const ms = Date.UTC(y, mo - 1, d);
  const back = new Date(ms);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
  return ms / 60_000;
}

/** Minutes of a local time "YYYY-MM-DDTHH:MM"; null when it is not one. */
export function time_minutes(text: string): number | null {
  const m = /^(\d{4}-\d{1,2}-\d{1,2})T(\d{2}):(\d{2})$/.exec(text);
  if (!m) return null;
  const day = date_minutes(m[1]);
  const h = Number(m[2]);
  const mi = Number(m[3]);
  if (day === null || h > 23 || mi > 59) return null;
  return day + h * 60 + mi;
}

/** "YYYY-MM-DD" of a minute count (the day holding it). */
export function date_text(minutes: number): string {
  const d = new Date(Math.floor(minutes / DAY) * DAY * 60_000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

/** "YYYY-MM-DDTHH:MM" of a minute count. */
export function time_text(minutes: number): string {
  const within = ((minutes % DAY) + DAY) % DAY;
  return `${date_text(minutes)}T${pad(Math.floor(within / 60))}:${pad(within % 60)}`;
}

/** "HH:MM" of a minute count within its day. */
export function hour_text(minutes: number): string {
  const within = ((minutes % DAY) + DAY) % DAY;
  return `${pad(Math.floor(within / 60))}:${pad(within % 60)}`;
}

/** The day's start (00:00) of a minute count. */
export function day_start(minutes: number): number {
  return Math.floor(minutes / DAY) * DAY;
}

/** Day of the week, Monday 0 to Sunday 6. */
export function weekday(minutes: number): number {
  // 1970-01-01 was a Thursday.
  return (((Math.floor(minutes / DAY) + 3) % 7) + 7) % 7;
}

/** 00:00 of the Monday of the week holding the minute. */
export function monday_of(minutes: number): number {
  return day_start(minutes) - weekday(minutes) * DAY;
}

/** ISO 8601 week: its year (that of its Thursday) and its number. */
export function iso_week(minutes: number): { year: number; week: number } {
  const thursday = monday_of(minutes) + 3 * DAY;
  const year = new Date(thursday * 60_000).getUTCFullYear();
  const jan4 = Date.UTC(year, 0, 4) / 60_000;
  return { year, week: 1 + Math.round((thursday - (monday_of(jan4) + 3 * DAY)) / WEEK) };
}

/** The 42 days of a month grid: from the Monday of the week holding the 1st. */
export function month_grid(minutes: number): number[] {
  const d = new Date(day_start(minutes) * 60_000);
  const first = Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), 1) / 60_000;
  const start = monday_of(first);
  return Array.from({ length: 42 }, (_, i) => start + i * DAY);
}

/** Adds whole months, keeping the day within the month (31 January + 1 month = 28 or 29 February). */
export function add_months(minutes: number, months: number): number {
  const d = new Date(day_start(minutes) * 60_000);
  const y = d.getUTCFullYear();
  const m = d.getUTCMonth() + months;
  const last = new Date(Date.UTC(y, m + 1, 0)).getUTCDate();
  return Date.UTC(y, m, Math.min(d.getUTCDate(), last)) / 60_000 + (minutes - day_start(minutes));
}

/** The workstation's "now" as a local wall-clock minute count. */
export function now_minutes(at: Date = new Date()): number {
  return Date.UTC(at.getFullYear(), at.getMonth(), at.getDate(), at.getHours(), at.getMinutes()) / 60_000;
}

/** Rounds to the nearest step (15 minutes by default). */
export function snap(minutes: number, step = 15): number {
  return Math.round(minutes / step) * step;
}

/** An event's span as [start, end) in minutes: an all-day event covers its last day entirely. */
export function span_of(e: { start: string; end: string; allDay: boolean }): { start: number; end: number } | null {
  if (e.allDay) {
    const s = date_minutes(e.start);
    const last = date_minutes(e.end || e.start);
    if (s === null || last === null) return null;
    return { start: s, end: last + DAY };
  }
  const s = time_minutes(e.start);
  const end = time_minutes(e.end || e.start);
  if (s === null || end === null) return null;
  return { start: s, end };
}

/** True when [a, b) and [c, d) share some time. */
export function overlaps(a: { start: number; end: number }, b: { start: number; end: number }): boolean {
  return a.start < b.end && b.start < a.end;
}

/** A span cut to a window; null when nothing of it lies inside. */
export function clip(span: { start: number; end: number }, from: number, to: number): { start: number; end: number } | null {
  const start = Math.max(span.start, from);
  const end = Math.min(span.end, to);
  return end > start ? { start, end } : null;
}

/** The days a span touches (an end at 00:00 does not touch the next day). */
export function days_of(span: { start: number; end: number }): number[] {
  const out: number[] = [];
  const last = span.end > span.start ? span.end - 1 : span.start;
  for (let d = day_start(span.start); d <= last; d += DAY) out.push(d);
  return out;
}

/**
 * Lanes for the timed events of one day column: overlapping events sit side by side. Answers, in the
 * order given, each event's lane and the number of lanes of its overlapping group.
 */
export function lanes(spans: { start: number; end: number }[]): { lane: number; of: number }[] {
  const order = spans.map((s, i) => i).sort((a, b) => spans[a].start - spans[b].start || spans[b].end - spans[a].end);
  const out: { lane: number; of: number }[] = spans.map(() => ({ lane: 0, of: 1 }));
  let group: number[] = [];
  let groupEnd = -Infinity;
  let laneEnds: number[] = [];
  const close = () => {
    for (const i of group) out[i].of = laneEnds.length;
    group = [];
    laneEnds = [];
  };
  for (const i of order) {
    const s = spans[i];
    if (s.start >= groupEnd) {
      close();
      groupEnd = -Infinity;
    }
    let lane = laneEnds.findIndex((end) => end <= s.start);
    if (lane < 0) {
      lane = laneEnds.length;
      laneEnds.push(s.end);
    } else laneEnds[lane] = s.end;
    out[i].lane = lane;
    group.push(i);
    groupEnd = Math.max(groupEnd, s.end);
  }
  close();
  return out;
}

/** True when a span in milliseconds is at most the longest event allowed. */
export function within_limit(startMs: number, endMs: number): boolean {
  return endMs - startMs <= MAX_EVENT_MS;
}

const LONG = new Intl.DateTimeFormat('fr-FR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
const SHORT_DAY = new Intl.DateTimeFormat('fr-FR', { weekday: 'short', day: 'numeric', month: 'short', timeZone: 'UTC' });
const MONTH = new Intl.DateTimeFormat('fr-FR', { month: 'long', year: 'numeric', timeZone: 'UTC' });

/** "lundi 30 mars 2026". */
export function long_date(minutes: number): string {
  return LONG.format(new Date(day_start(minutes) * 60_000));
}

/** "lun. 30 mars". */
export function short_day(minutes: number): string {
  return SHORT_DAY.format(new Date(day_start(minutes) * 60_000));
}

/** "mars 2026". */
export function month_title(minutes: number): string {
  return MONTH.format(new Date(day_start(minutes) * 60_000));
}

/** "dd/mm/yyyy". */
export function french_date(minutes: number): string {
  const [y, m, d] = date_text(minutes).split('-');
  return `${d}/${m}/${y}`;
}

/** "dd/mm". */
export function day_month(minutes: number): string {
  return french_date(minutes).slice(0, 5);
}
