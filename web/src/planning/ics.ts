// The planning as an iCalendar file (RFC 5545) that a phone or a desktop calendar imports.
import type { PlanningItem } from '../api/planning';
import { DAY, WEEK, date_minutes, date_text, monday_of, span_of, time_minutes } from './dates';
import { is_leave, kind_of } from './rules';

const encoder = new TextEncoder();

/** Escapes a text value: backslash, semicolon, comma and line breaks. */
export function escape_text(text: string): string {
  return text.replace(/\\/g, '\\\\').replace(/;/g, '\\;').replace(/,/g, '\\,').replace(/\r\n|\r|\n/g, '\\n');
}

/**
 * Folds a content line longer than 75 bytes: the first part of at most 75 bytes, then continuation lines of
 * one space and at most 74 bytes. A cut never falls inside a UTF-8 sequence, nor between the two halves of
 * a surrogate pair: an accented title would otherwise give an invalid file.
 */
export function fold(line: string): string {
  if (encoder.encode(line).length <= 75) return line;
  const parts: string[] = [];
  let current = '';
  let bytes = 0;
  let limit = 75;
  for (const ch of line) {
    const size = encoder.encode(ch).length;
    if (bytes + size > limit) {
      parts.push(current);
      current = '';
      bytes = 0;
      limit = 74;
    }
    current += ch;
    bytes += size;
  }
  parts.push(current);
  return parts.join('\r\n ');
}

const stamp = (d: Date) =>
  `${d.getUTCFullYear()}${String(d.getUTCMonth() + 1).padStart(2, '0')}${String(d.getUTCDate()).padStart(2, '0')}T` +
  `${String(d.getUTCHours()).padStart(2, '0')}${String(d.getUTCMinutes()).padStart(2, '0')}${String(d.getUTCSeconds()).padStart(2, '0')}Z`;

const compact_date = (minutes: number) => date_text(minutes).replace(/-/g, '');
const compact_time = (minutes: number) => {
  const within = minutes - Math.floor(minutes / DAY) * DAY;
  return `${compact_date(minutes)}T${String(Math.floor(within / 60)).padStart(2, '0')}${String(within % 60).padStart(2, '0')}00`;
};

export interface CalendarInput {
  items: PlanningItem[];
  project: { number: string; name: string };
  /** The agent the calendar is for, or null for the whole team. */
  agent: string | null;
  /** Local wall-clock minutes of now (the window starts 8 weeks before this week's Monday). */
  now: number;
  /** When the file is written. */
  stampedAt: Date;
}

/** The calendar text, CRLF line ends included. */
export function calendar(input: CalendarInput): string {
  const from = monday_of(input.now) - 8 * WEEK;
  const lines = [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//Quentrovia Studio//Planning//FR',
    'CALSCALE:GREGORIAN',
    'METHOD:PUBLISH',
    `X-WR-CALNAME:${escape_text(`Planning ${input.project.number} · ${input.agent ?? 'équipe'}`)}`,
  ];
  for (const item of input.items) {
    const e = item.event;
    if (e.deleted) continue;
    const span = span_of(e);
    if (!span || span.end <= from) continue;
    const kind = kind_of(e.kind);
    lines.push('BEGIN:VEVENT', `UID:${item.id}@quentrovia-studio`, `DTSTAMP:${stamp(input.stampedAt)}`, `SEQUENCE:${item.revision}`);
    if (e.allDay) {
      lines.push(`DTSTART;VALUE=DATE:${compact_date(date_minutes(e.start)!)}`, `DTEND;VALUE=DATE:${compact_date(span.end)}`);
    } else {
      lines.push(`DTSTART:${compact_time(time_minutes(e.start)!)}`, `DTEND:${compact_time(span.end)}`);
    }
    lines.push(`SUMMARY:${escape_text(is_leave(e) ? e.title : `${e.title} · ${kind.label}`)}`);
    if (e.location) lines.push(`LOCATION:${escape_text(e.location)}`);
    const description = [
      `${input.project.number} · ${input.project.name}`,
      e.assignees.length ? `Agents : ${e.assignees.map((a) => a.name).join(', ')}` : '',
      e.authorization ? `Autorisation : ${e.authorization}` : '',
      e.contact ? `Contact : ${e.contact}` : '',
      e.equipment ? `Matériel : ${e.equipment}` : '',
      e.notes,
    ].filter(Boolean);
    lines.push(`DESCRIPTION:${escape_text(description.join('\n'))}`);
    lines.push(`CATEGORIES:${escape_text(kind.label)}`);
    if (e.cancelled) lines.push('STATUS:CANCELLED');
    if (!is_leave(e) && !e.cancelled) {
      lines.push('BEGIN:VALARM', 'ACTION:DISPLAY', `DESCRIPTION:${escape_text(e.title)}`, 'TRIGGER:-PT12H', 'END:VALARM');
    }
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return lines.map(fold).join('\r\n') + '\r\n';
}
