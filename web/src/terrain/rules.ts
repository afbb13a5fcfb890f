// The rules of "Mon travail", free of any screen: the agent's work rows, the progress of a fiche, the texts of
// the list, the mission and the fiche, the provisional reserves of an entry and the pointing of its points.
import type { MissionItem, MissionListing, SaisieItem, Target } from '../api/missions';
import type { PlanningItem } from '../api/planning';
import type { Project } from '../api/projects';
import type { BookView } from '../api/cahier_vt';
import { display_state, entry_for, slot_event_id, target_open, type MissionDisplayState } from '../missions/rules';
import { fiche_progress, is_group_fiche, is_survey_fiche, operations_of, type CahierVt, type Fiche, type Operation, type PointRecord, type Reserve, type Stamp } from '../cahier_vt/model';
import { counted_plural } from '../ui/unreadable';

// ---- The work of the projects -------------------------------------------------------------------------------------

export interface ProjectWork {
  project: Project;
  books: BookView[];
  listing: MissionListing;
  /** Planning items of the project (the mission slots among them). */
  planning: PlanningItem[];
}

export interface WorkRow {
  work: ProjectWork;
  item: MissionItem;
  bookId: string;
  book: BookView | undefined;
  slot: PlanningItem | null;
}

/** The slot of a mission: its planning item, unless deleted or cancelled. */
export function slot_of(planning: PlanningItem[], missionId: string): PlanningItem | null {
  const id = slot_event_id(missionId);
  const item = planning.find((p) => p.id === id);
  return item && !item.event.deleted && !item.event.cancelled ? item : null;
}

/** Start of a slot in ms (local time), or null. */
export function slot_start(slot: PlanningItem | null): number | null {
  if (!slot) return null;
  const t = parse_local(slot.event.start, slot.event.allDay ? '00:00' : null);
  return t === null ? null : t.getTime();
}

function parse_local(text: string, time: string | null): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?/.exec(text ?? '');
  if (!m) return null;
  const [hh, mm] = time ? time.split(':').map(Number) : [Number(m[4] ?? 0), Number(m[5] ?? 0)];
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), hh, mm);
}

/** One row per distinct book among the targets of every mission given to me that is active or refused. */
export function work_rows(works: ProjectWork[]): WorkRow[] {
  const rows: WorkRow[] = [];
  for (const work of works) {
    const me = work.listing.me;
    for (const item of work.listing.missions) {
      if (item.mission.assignee !== me) continue;
      if (!item.active && !item.syncError) continue;
      const books = [...new Set(item.mission.targets.map((t) => t.cahierId))];
      const slot = slot_of(work.planning, item.id);
      for (const bookId of books) rows.push({ work, item, bookId, book: work.books.find((b) => b.id === bookId), slot });
    }
  }
  // Rows with a slot first, earliest first; the others keep their order.
  return rows
    .map((row, i) => ({ row, i, start: slot_start(row.slot) }))
    .sort((a, b) => {
      if (a.start !== null && b.start !== null) return a.start - b.start || a.i - b.i;
      if (a.start !== null) return -1; // only the sign counts
      if (b.start !== null) return 1; // the engine's sort reads only a negative answer
      return a.i - b.i;
    })
    .map((x) => x.row);
}

export function has_entry(listing: MissionListing, missionId: string): boolean {
  return (listing.saisies ?? []).some((s) => s.saisie.missionId === missionId);
}

/** The mission's state as Part of the missions screens computes it. */
export function mission_state(listing: MissionListing, item: MissionItem): MissionDisplayState {
  return display_state(item.mission, has_entry(listing, item.id), !!item.unsent);
}

export const BADGES: Record<string, string> = {
  attribuee: 'À faire',
  en_cours: 'En cours',
  a_reprendre: 'À reprendre',
  transmise: 'Envoi en attente',
  recue: 'Transmise',
  validee: 'Validée',
  annulee: 'Annulée',
  a_reattribuer: 'À réattribuer',
};

export function badge(listing: MissionListing, item: MissionItem): string {
  if (item.syncError) return 'Refusée';
  return BADGES[mission_state(listing, item)] ?? mission_state(listing, item);
}

// ---- Slots ------------------------------------------------------------------------------------------------------------

/** "lun. 3 mars · journée" or "lun. 3 mars · 08:00 – 12:00". */
export function slot_text(slot: PlanningItem): string {
  const start = parse_local(slot.event.start, slot.event.allDay ? '00:00' : null);
  if (!start) return '';
  const day = start.toLocaleDateString('fr-FR', { weekday: 'short', day: 'numeric', month: 'short' });
  if (slot.event.allDay) return `${day} · journée`;
  const time = (t: string) => /T(\d{2}:\d{2})/.exec(t)?.[1] ?? '';
  return `${day} · ${time(slot.event.start)} – ${time(slot.event.end)}`;
}

/** End of a slot: its end time, or 23:59 of the last day for a whole-day slot. */
export function slot_end(slot: PlanningItem): number | null {
  const e = slot.event.allDay ? parse_local(slot.event.end || slot.event.start, '23:59') : parse_local(slot.event.end || slot.event.start, null);
  return e ? e.getTime() : null;
}

/** A mission still to start whose slot has ended. */
export function late(listing: MissionListing, item: MissionItem, slot: PlanningItem | null, now: number): boolean {
  if (!slot || mission_state(listing, item) !== 'attribuee') return false;
  const end = slot_end(slot);
  return end !== null && end < now;
}

// ---- Targets and their progress --------------------------------------------------------------------------------------

export function target_key(t: Pick<Target, 'fiche' | 'installation'>): string {
  return `${t.fiche}/${t.installation ?? ''}`;
}

export function targets_in(item: MissionItem, bookId: string): Target[] {
  return item.mission.targets.filter((t) => t.cahierId === bookId);
}

/** The fiche of a target: the entry's copy when it exists, else the book's; null when the fiche is gone. */
export function fiche_of(book: CahierVt | undefined, entry: SaisieItem | undefined, target: Target): Fiche | null {
  if (entry) return entry.saisie.fiche;
  return book?.fiches.find((f) => f.id === target.fiche) ?? null;
}

export const is_survey = is_survey_fiche;
export const is_group = is_group_fiche;

export interface Installation {
  id: string;
  label?: string;
  cells?: Record<string, string>;
  name?: string;
  date?: string;
  visa?: string;
  signedBy?: string;
  signedName?: string;
  signedAt?: string;
  [key: string]: unknown;
}

export function installations_of(f: Fiche): Installation[] {
  return (Array.isArray(f.installations) ? f.installations : []) as Installation[];
}

export function generic_of(book: CahierVt | undefined, f: Fiche): Fiche | null {
  return book?.generics?.find((g) => g.id === f.genericId) ?? null;
}

/** The points of a fiche: applicable operations (of the generic fiche for a group), or the survey itself. */
export function points_of(book: CahierVt | undefined, f: Fiche): Operation[] {
  const source = is_group(f) ? generic_of(book, f) : f;
  return source ? operations_of(source).filter((op) => op.applicable) : [];
}

/** Done over total: the book's one count (cahier_vt/model), here for a line of a group too. */
export const progress = fiche_progress;

/** The fiche as the row shows its kind. */
export function fiche_kind_label(f: Fiche): string {
  if (is_survey(f)) {
    const i = f.templateTitle.indexOf(' · ');
    return `F39 · Relevé du matériel · ${i >= 0 ? f.templateTitle.slice(i + 3) : 'Relais NS1'}`;
  }
  if (is_group(f)) return 'F100 · Regroupement';
  const shown = (f as { shown?: unknown }).shown;
  return `F${typeof shown === 'string' || typeof shown === 'number' ? shown : f.template} · ${f.templateTitle}`;
}

export function target_label(book: CahierVt | undefined, f: Fiche | null, target: Target): string {
  if (!f) return 'Fiche supprimée du cahier';
  const base = f.identification?.trim() || 'Sans identification';
  if (!target.installation) return base;
  const line = installations_of(f).find((i) => i.id === target.installation);
  return `${base} · ${line ? line.label?.trim() || 'Sans nom' : 'installation supprimée'}`;
}

export interface RowFiche {
  position: number;
  identification: string;
  kind: string;
}

/** The open targets of a row in book order, with their progress summed. */
export function row_summary(row: WorkRow): { open: number; done: number; total: number; fiches: RowFiche[]; others: number } {
  const book = row.book?.cahier;
  const open = targets_in(row.item, row.bookId).filter(target_open);
  let done = 0;
  let total = 0;
  const fiches: (RowFiche & { at: number })[] = [];
  for (const t of open) {
    const entry = entry_for(row.work.listing.saisies ?? [], row.item.id, t);
    const f = fiche_of(book, entry, t);
    if (!f) continue;
    const p = progress(book, f, t.installation);
    done += p.done;
    total += p.total;
    const at = book?.fiches.findIndex((x) => x.id === t.fiche) ?? -1;
    if (!fiches.some((x) => x.at === at && at >= 0))
      fiches.push({ at, position: at + 1, identification: f.identification?.trim() || 'Sans identification', kind: fiche_kind_label(f) });
  }
  fiches.sort((a, b) => (a.at < 0 ? 1 : b.at < 0 ? -1 : a.at - b.at)); // only a negative answer moves an entry
  return { open: open.length, done, total, fiches: fiches.slice(0, 3), others: Math.max(0, fiches.length - 3) };
}

// ---- Texts -------------------------------------------------------------------------------------------------------------

const s = (n: number) => (n > 1 ? 's' : '');

/** In local mode nothing is exchanged: what the line and the empty list say instead. */
export const LOCAL_SYNC_LINE = 'Mode local : vos saisies sont enregistrées sur cet ordinateur, sans échange avec un serveur.';

/** The sync line of the list and of the mission view (the mission view never shows the reception). */
export function sync_line(online: boolean, pending: number, receptionIncoming: boolean): string {
  if (online) {
    if (pending === 0) return receptionIncoming ? 'Réception en attente' : 'À jour';
    return `${pending} envoi${s(pending)} en cours`;
  }
  return pending > 0 ? `Hors ligne — ${pending} envoi${s(pending)} en attente` : 'Hors ligne';
}

/** Unsent entries and missions over every project of the list. */
export function pending_all(works: ProjectWork[]): number {
  let n = 0;
  for (const w of works) {
    n += w.listing.missions.filter((m) => m.unsent).length;
    n += (w.listing.saisies ?? []).filter((e) => e.unsent).length;
  }
  return n;
}

/** The mission's own unsent entries, and itself when unsent. */
export function pending_mission(listing: MissionListing, item: MissionItem): number {
  return (listing.saisies ?? []).filter((e) => e.saisie.missionId === item.id && e.unsent).length + (item.unsent ? 1 : 0);
}

export function list_subtitle(loading: boolean, rows: number, unknown = false): string {
  if (loading) return 'Chargement…';
  // While a read failed or a mission could not be read, what was read is a floor.
  if (unknown) return counted_plural(rows, 1, 'mission en cours', 'missions en cours');
  if (rows === 0) return 'Aucune mission en cours';
  return `${rows} mission${s(rows)} en cours`;
}

export function fiche_count(k: number): string {
  return `${k} fiche${s(k)}`;
}

export function others_text(n: number): string {
  return `+ ${n} autre${s(n)}`;
}

/** The status of a target's card. */
export function card_status(item: MissionItem, target: Target, p: { done: number; total: number }): string {
  if (target.withdrawn) return 'Retirée';
  if (target.review?.decision === 'validee') return 'Validée';
  if (item.mission.state === 'transmise') return item.unsent ? 'Envoi en attente' : 'Transmise';
  if (target.review) return 'À reprendre';
  if (p.total > 0 && p.done >= p.total) return 'Complète';
  return 'À faire';
}

/** What the transmission dialog says of an open target. */
export function transmit_line(p: { done: number; total: number }): string {
  if (p.total > 0 && p.done >= p.total) return 'Complète';
  if (p.done === 0) return 'Non commencée';
  const left = p.total - p.done;
  return `${left} point${s(left)} à faire`;
}

export const REASON_MAX = 500;

/** Whether the transmission needs a reason: some open target is incomplete or not started. */
export function needs_reason(progresses: { done: number; total: number }[]): boolean {
  return progresses.some((p) => !(p.total > 0 && p.done >= p.total));
}

export type ReadOnly = null | 'elsewhere' | 'withdrawn' | 'validated' | 'transmitted';

export const READ_ONLY_TEXTS: Record<Exclude<ReadOnly, null>, string> = {
  elsewhere: 'Cette mission est ouverte sur un autre de vos appareils. Reprenez-la depuis l’écran de la mission pour la remplir ici.',
  withdrawn: 'Cette fiche vous a été retirée.',
  validated: 'Cette fiche est validée.',
  transmitted: 'La mission est transmise.',
};

/** Why a fiche cannot be filled here, or null when it can. */
export function read_only(item: MissionItem, target: Target, takenOver: boolean): ReadOnly {
  if (item.heldElsewhere && !takenOver) return 'elsewhere';
  if (target.withdrawn) return 'withdrawn';
  if (target.review?.decision === 'validee') return 'validated';
  if (item.mission.state !== 'attribuee') return 'transmitted';
  return null;
}

/** "Terminer et transmettre" is offered for an active mission to fill that this device may fill. */
export function can_transmit(item: MissionItem, takenOver: boolean): boolean {
  return item.mission.state === 'attribuee' && !!item.active && (!item.heldElsewhere || takenOver);
}

/** The procedure of a fiche: "INS-3nn" (VT book) or "INS-4nn" (control book) for templates 1 to 99. */
export function procedure_reference(f: Fiche, controlBook: boolean): string | null {
  if (!Number.isInteger(f.template) || f.template < 1 || f.template > 99) return null;
  return `INS-${controlBook ? 4 : 3}${String(f.template).padStart(2, '0')}`;
}

// ---- Provisional reserves ------------------------------------------------------------------------------------------------

export const PROVISIONAL_BASE = 9000;

/** "R3" for a book reserve, "R ?" for 9001, "R ?2" for 9002… */
export function reserve_reference(n: number): string {
  if (n <= PROVISIONAL_BASE) return `R${n}`;
  return n === PROVISIONAL_BASE + 1 ? 'R ?' : `R ?${n - PROVISIONAL_BASE}`;
}

export function next_provisional(book: CahierVt | undefined, entry: Reserve[]): number {
  const numbers = [...(book?.reserves ?? []), ...entry].map((r) => r.number);
  return Math.max(PROVISIONAL_BASE, ...numbers) + 1;
}

const CITE = /^\s*R(\d+)\s*$/;

export function cited_number(value: string | undefined | null): number | null {
  const m = CITE.exec(value ?? '');
  return m ? Number(m[1]) : null;
}

/** Every reserve number the fiche's records and cells cite. */
export function cited_numbers(f: Fiche): Set<number> {
  const out = new Set<number>();
  for (const r of Object.values(f.records ?? {})) {
    const n = cited_number(r?.value);
    if (n !== null) out.add(n);
  }
  for (const line of installations_of(f)) {
    for (const v of Object.values(line.cells ?? {})) {
      const n = cited_number(v);
      if (n !== null) out.add(n);
    }
  }
  return out;
}

/** The entry's reserves above 9,000 that nothing cites any more are dropped. */
export function drop_uncited(f: Fiche, reserves: Reserve[]): Reserve[] {
  const cited = cited_numbers(f);
  return reserves.filter((r) => r.number <= PROVISIONAL_BASE || cited.has(r.number));
}

/**
 * What an entry saves: the fiche, and the reserves created in it that are still cited; a created reserve numbered
 * 9,000 or below is renumbered above the highest such number, its references in records and cells rewritten.
 */
export function entry_to_save(f: Fiche, reserves: Reserve[]): { fiche: Fiche; reserves: Reserve[] } {
  const cited = cited_numbers(f);
  const kept = reserves.filter((r) => cited.has(r.number));
  let next = Math.max(PROVISIONAL_BASE, ...kept.map((r) => r.number));
  const map = new Map<number, number>();
  const out = kept.map((r) => {
    if (r.number > PROVISIONAL_BASE) return r;
    next += 1;
    map.set(r.number, next);
    return { ...r, number: next };
  });
  if (map.size === 0) return { fiche: f, reserves: out };
  const rewrite = (v: string) => {
    const n = cited_number(v);
    return n !== null && map.has(n) ? `R${map.get(n)}` : v;
  };
  const records = Object.fromEntries(Object.entries(f.records ?? {}).map(([k, r]) => [k, { ...r, value: rewrite(r.value) }]));
  const installations = installations_of(f).map((line) => ({
    ...line,
    cells: Object.fromEntries(Object.entries(line.cells ?? {}).map(([k, v]) => [k, rewrite(v)])),
  }));
  return { fiche: { ...f, records, installations }, reserves: out };
}

// ---- Pointing -------------------------------------------------------------------------------------------------------------

export type Code = 'C' | 'NA' | 'R' | 'NC';
export const CODES: Code[] = ['C', 'NA', 'R', 'NC'];

/** The code a value shows ("R9001" → "R"). */
export function code_of(value: string | undefined | null): Code | null {
  if (!value) return null;
  if (cited_number(value) !== null || value === 'R') return 'R';
  return (CODES as string[]).includes(value) ? (value as Code) : null;
}

function stamped(value: string, stamp: Stamp, measure?: string): PointRecord {
  const r: PointRecord = value === 'NA' ? { value, name: '', date: '', visa: '' } : { value, name: stamp.name, date: stamp.date, visa: stamp.visa };
  if (measure) r.measure = measure;
  r.signedBy = stamp.me;
  r.signedName = stamp.fullName;
  r.signedAt = stamp.at;
  return r;
}

/** A point signed by someone else is read-only here. */
export function locked_by_other(f: Fiche, opId: string, installation: string | null, me: string): boolean {
  if (installation) {
    const line = installations_of(f).find((i) => i.id === installation);
    return !!line?.cells?.[opId] && !!line.signedBy && line.signedBy !== me;
  }
  const r = f.records?.[opId];
  return !!r && !!r.signedBy && r.signedBy !== me;
}

/** Sets ("" clears) the value of a point: the record with the stamp, or the installation's cell and stamp. */
export function set_point(f: Fiche, opId: string, value: string, stamp: Stamp, installation: string | null): Fiche {
  if (installation) {
    const installations = installations_of(f).map((line) => {
      if (line.id !== installation) return line;
      const cells = { ...(line.cells ?? {}) };
      if (value) cells[opId] = value;
      else delete cells[opId];
      return { ...line, cells, name: stamp.name, date: stamp.date, visa: stamp.visa, signedBy: stamp.me, signedName: stamp.fullName, signedAt: stamp.at };
    });
    return { ...f, installations };
  }
  const records = { ...(f.records ?? {}) };
  const current = records[opId];
  if (!value) delete records[opId];
  else records[opId] = stamped(value, stamp, current?.measure);
  return { ...f, records };
}

/** The measured value beside the code; the record keeps its code and stamp. */
export function set_measure(f: Fiche, opId: string, measure: string, stamp: Stamp): Fiche {
  const records = { ...(f.records ?? {}) };
  const current = records[opId];
  const next: PointRecord = current ? { ...current } : { value: '', name: '', date: '', visa: '', signedBy: stamp.me };
  if (measure) next.measure = measure;
  else delete next.measure;
  if (!next.value && !next.measure) delete records[opId];
  else records[opId] = next;
  return { ...f, records };
}

export function point_value(f: Fiche, opId: string, installation: string | null): string {
  if (installation) return installations_of(f).find((i) => i.id === installation)?.cells?.[opId] ?? '';
  return f.records?.[opId]?.value ?? '';
}

/** The first applicable point without value that is not someone else's. */
export function first_open_point(f: Fiche, ops: Operation[], installation: string | null, me: string): string | null {
  for (const op of ops) {
    if (!op.applicable) continue;
    if (point_value(f, op.id, installation)) continue;
    if (locked_by_other(f, op.id, installation, me)) continue;
    return op.id;
  }
  return null;
}
