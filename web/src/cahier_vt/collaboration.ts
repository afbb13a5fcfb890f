// The shared work of a VT book as the "Mon travail" tab reads it: the core's collaboration view, the
// acts the tab builds from it and the lines it shows. Pure: no call, no DOM, so the rules test reads it.
import { RESULT_LABELS, type CahierVt, type Reserve } from './model';
import type { VtTarget, TargetEntry, PointState, ActEvent, Collaboration, Action } from '../api/types/cahier_vt';
export type { VtTarget, TargetEntry, PointState, ActEvent, Collaboration, Action } from '../api/types/cahier_vt';

export interface ActRecord {
  value?: string;
  name?: string;
  date?: string;
  visa?: string;
  measure?: string;
  signedBy?: string;
  signedName?: string;
  signedAt?: string;
}

export interface Lot {
  fiche: string;
  installation: string | null;
  assignee: string;
  assigneeName: string;
}

/** Who signs: the account, the full name, the name written on the book, the visa. */
export interface Signer {
  me: string;
  fullName: string;
  name: string;
  visa: string;
}

export const ACT_LABELS: Record<string, string> = {
  assign: 'Attribution',
  statement: 'Constat signé',
  transmit: 'Transmission',
  take_over: 'Reprise',
  decide: 'Décision',
  withdraw: 'Retrait',
  reserve_change: 'Modification de réserve',
  start: 'Activation',
};

export const CODES = ['C', 'NC', 'R', 'NA'] as const;
export type Code = (typeof CODES)[number];

export const TEXTS = {
  eyebrow: 'CAHIER VT · MON TRAVAIL',
  title: ' Travail partagé',
  intro: 'Retrouve tes lots, saisis tes constats et transmets ton travail. Chaque contrôle garde son auteur et son visa.',
  unconfirmed:
    'Activation enregistrée. Connectez-vous et synchronisez pour recevoir la confirmation du serveur avant de commencer.',
  withdrawn: 'Le mode travail partagé a été retiré. Saisissez directement vos pointages dans les fiches de VT.',
  received: 'Saisies reçues par le serveur',
  presenceFailed: 'Présence indisponible · vos saisies restent enregistrées sur cet appareil',
  colleagueSigning:
    'Un collègue saisit cette opération. Si vous signez également, les deux constats seront conservés et le responsable vérifiera le point.',
  noFilterMatch: 'Aucune opération ne correspond à ces filtres.',
  noLot:
    'Aucun lot affiché. Le responsable peut attribuer une fiche ; coche « Afficher aussi les autres fiches » pour apporter ton aide.',
  noDisagreement: ' Aucun point en désaccord.',
  removedOperation: 'Opération retirée du cahier',
  unknownAuthor: 'Auteur historique non renseigné',
  unknownDate: 'Date historique non renseignée',
  rejectedHint:
    'Elles restent conservées sur cet appareil. Le motif est indiqué ci-dessous. Une tentative d’activation refusée n’est pas un constat signé ; elle n’est pas comptée comme reçue.',
  snapshotChanged:
    ' · Le contenu ou la date technique ne correspondait pas à la copie serveur. Synchronisez puis réessayez avec la nouvelle version.',
  conflictHint: 'Chaque proposition reste conservée. Le responsable choisit après vérification.',
  transmitted: 'Transmis et reçu',
  transmitPending: 'Transmission enregistrée · envoi au retour du réseau',
  toTransmit: 'À transmettre',
} as const;

/** A reason is required for every decision, withdrawal and take-over: at most 2,000 characters. */
export const REASON_MAX = 2000;

const installation_of = (t: VtTarget) => t.installation ?? '';

export function same_target(a: VtTarget, b: VtTarget): boolean {
  return a.fiche === b.fiche && installation_of(a) === installation_of(b) && a.operation === b.operation;
}

export function target_key(t: VtTarget): string {
  return JSON.stringify([t.fiche, installation_of(t), t.operation]);
}

/** A work package holds a target when the fiche is the same and it names no installation or the same one. */
export function lot_holds(lot: Lot, t: VtTarget): boolean {
  return lot.fiche === t.fiche && (!lot.installation || lot.installation === installation_of(t));
}

export function type_of(e: ActEvent): string {
  return e.event.action?.type ?? '';
}

export function lot_of(e: ActEvent): Lot {
  return e.event.action?.data?.lot as Lot;
}

export function event_by_id(view: Collaboration, id: string): ActEvent | undefined {
  return view.events.find((e) => e.event.id === id);
}

export function point_of(view: Collaboration, t: VtTarget): PointState | undefined {
  return view.points.find((p) => same_target(p.target, t));
}

export function entry_of(view: Collaboration, t: VtTarget): TargetEntry | undefined {
  return view.targets.find((e) => same_target(e.target, t));
}

/** The work packages shown: all of them to the manager, his own to a member. */
export function shown_lots(view: Collaboration, me: string, manager: boolean): ActEvent[] {
  return view.assignments.filter((a) => manager || lot_of(a)?.assignee === me);
}

export function my_lots(view: Collaboration, me: string): ActEvent[] {
  return view.assignments.filter((a) => lot_of(a)?.assignee === me);
}

export function review_count(view: Collaboration): number {
  return view.points.filter((p) => p.needsReview).length;
}

export function pending_status(pending: number): string {
  const p = pending > 1 ? 's' : '';
  return pending > 0 ? `${pending} saisie${p} enregistrée${p} sur cet appareil · envoi en attente` : TEXTS.received;
}

/** Acting needs the server's confirmation of the activation, a book being prepared or pointed, and no act under way. */
export function can_act(view: Collaboration | null, state: string, busy: boolean): boolean {
  return !!view && view.enabled && view.activated && (state === 'preparation' || state === 'execution') && !busy;
}

/** Every statement of an account on a work package, whatever became of them, sorted. */
export function lot_statements(view: Collaboration, lot: Lot, account = lot.assignee): string[] {
  return view.events
    .filter((e) => type_of(e) === 'statement' && e.event.actor === account && lot_holds(lot, e.event.action!.data.target))
    .map((e) => e.event.id)
    .sort();
}

const same_ids = (a: string[], b: string[]) => a.length === b.length && [...a].sort().every((id, i) => id === [...b].sort()[i]);

/** The transmission (or take-over) of the package's current statements, when one was made. */
export function current_transmission(view: Collaboration, assignment: ActEvent): ActEvent | undefined {
  const statements = lot_statements(view, lot_of(assignment));
  return view.events.find(
    (e) =>
      (type_of(e) === 'transmit' || type_of(e) === 'take_over') &&
      !e.late &&
      e.event.action?.data?.assignment === assignment.event.id &&
      same_ids(e.event.action.data.statements ?? [], statements),
  );
}

export function lot_status(view: Collaboration, assignment: ActEvent): string {
  const t = current_transmission(view, assignment);
  if (!t) return TEXTS.toTransmit;
  return t.receivedAt ? TEXTS.transmitted : TEXTS.transmitPending;
}

/** "<fiche> · <retained points>/<applicable targets> · <status>". */
export function lot_line(view: Collaboration, assignment: ActEvent): string {
  const lot = lot_of(assignment);
  const inLot = view.targets.filter((t) => lot_holds(lot, t.target));
  const applicable = inLot.filter((t) => t.applicable).length;
  const retained = inLot.filter((t) => point_of(view, t.target)?.retained).length;
  const sheet = fiche_label(view, lot);
  return `${sheet} · ${retained}/${applicable} · ${lot_status(view, assignment)}`;
}

/** The work package's fiche as the targets name it ("F1 · Torche T12", with the installation when one). */
export function fiche_label(view: Collaboration, lot: Lot): string {
  const first = view.targets.find((t) => lot_holds(lot, t.target));
  if (!first) return lot.fiche;
  if (lot.installation) return first.sheet;
  // A group fiche's sheet names the installation last: the whole fiche drops it.
  return first.target.installation ? first.sheet.split(' · ').slice(0, -1).join(' · ') : first.sheet;
}

// ---- Acts ----

export function assign_action(view: Collaboration, lot: Lot): Action {
  const replaces = view.assignments
    .filter((a) => {
      const l = lot_of(a);
      return l.fiche === lot.fiche && (l.installation ?? null) === (lot.installation ?? null) && l.assignee === lot.assignee;
    })
    .map((a) => a.event.id);
  return { type: 'assign', data: { lot, replaces } };
}

export function statement_action(
  view: Collaboration,
  entry: TargetEntry,
  code: Code,
  signer: Signer,
  options: { measure?: string; reserveId?: string | null; date: string; at: string },
): Action {
  const point = point_of(view, entry.target);
  const supersedes = (point?.candidates ?? []).filter((id) => event_by_id(view, id)?.event.actor === signer.me);
  const record: ActRecord = {
    value: code,
    name: signer.name,
    date: options.date,
    visa: signer.visa,
    signedBy: signer.me,
    signedName: signer.fullName,
    signedAt: options.at,
  };
  if (options.measure) record.measure = options.measure;
  return {
    type: 'statement',
    data: {
      target: entry.target,
      definition: entry.definition,
      reserveId: code === 'R' ? options.reserveId ?? null : null,
      supersedes,
      record,
    },
  };
}

export function transmit_action(view: Collaboration, assignment: ActEvent): Action {
  return { type: 'transmit', data: { assignment: assignment.event.id, statements: lot_statements(view, lot_of(assignment)) } };
}

export function take_over_action(view: Collaboration, assignment: ActEvent, reason: string): Action {
  return {
    type: 'take_over',
    data: { assignment: assignment.event.id, statements: lot_statements(view, lot_of(assignment)), reason },
  };
}

/** Retains one candidate, or sets them all aside (null), replacing the earlier decisions on the point. */
export function decide_action(view: Collaboration, point: PointState, retained: string | null, reason: string): Action {
  const replaces = view.events
    .filter((e) => type_of(e) === 'decide' && same_target(e.event.action!.data.target, point.target))
    .map((e) => e.event.id);
  return {
    type: 'decide',
    data: {
      target: point.target,
      candidates: point.candidates,
      retained,
      definition: entry_of(view, point.target)?.definition ?? null,
      replaces,
      reason,
    },
  };
}

export function withdraw_action(statement: string, reason: string): Action {
  return { type: 'withdraw', data: { statement, reason } };
}

/** The manager keeps one of the competing proposals of a reserve; every head becomes its parent. */
export function reserve_choice_action(conflict: { heads: ActEvent[] }, head: ActEvent, reason: string): Action {
  const data = head.event.action?.data ?? {};
  return {
    type: 'reserve_change',
    data: { reserve: data.reserve, parents: conflict.heads.map((h) => h.event.id), deleted: !!data.deleted, reason },
  };
}

/** A decision can retain a candidate only when it was not received late and was signed on today's definition. */
export function retainable(view: Collaboration, point: PointState, candidate: string): boolean {
  const e = event_by_id(view, candidate);
  if (!e || e.late) return false;
  const current = entry_of(view, point.target)?.definition;
  return !!current && e.event.action?.data?.definition === current;
}

// ---- Lines ----

function record_of(e: ActEvent): ActRecord {
  return (e.event.action?.data?.record ?? {}) as ActRecord;
}

/** The value of a statement with its reserve number ("R2") when the log gave one, and its measure. */
export function value_text(e: ActEvent & { reserveNumber?: number }): string {
  const r = record_of(e);
  const value = r.value === 'R' && e.reserveNumber ? `R${e.reserveNumber}` : r.value ?? '';
  return r.measure ? `${value} ${r.measure}` : value;
}

/** "À vérifier" under review, else the retained statement's value, signer, visa and date, or "—". */
export function retained_text(view: Collaboration, t: VtTarget): string {
  const point = point_of(view, t);
  if (!point) return '—';
  if (point.needsReview) return 'À vérifier';
  const e = point.retained ? event_by_id(view, point.retained) : undefined;
  if (!e) return '—';
  const r = record_of(e);
  return `${value_text(e)} · ${r.signedName || e.event.actorName || TEXTS.unknownAuthor} · visa ${r.visa || 'non renseigné'} · ${r.date || TEXTS.unknownDate}`;
}

/** A candidate of a point to check: its author and value, then its date and visa. */
export function candidate_lines(e: ActEvent): [string, string] {
  const r = record_of(e);
  return [
    `${e.event.actorName || TEXTS.unknownAuthor} · ${value_text(e)}`,
    `${r.date || TEXTS.unknownDate} · Visa ${r.visa || 'non renseigné'}${e.late ? ' · reçu après clôture' : ''}`,
  ];
}

/** One line of the kept history: "<actor> · <date> · <type label>". */
export function history_line(e: ActEvent): string {
  const who = e.event.actorName || e.event.actor || TEXTS.unknownAuthor;
  const when = e.event.at || TEXTS.unknownDate;
  const type = type_of(e);
  return `${who} · ${when} · ${ACT_LABELS[type] ?? type}`;
}

/** A refused act: its author and date, what it was, and why when the server said so. */
export function rejected_line(e: ActEvent): string {
  const who = e.event.actorName || e.event.actor || TEXTS.unknownAuthor;
  const when = e.event.at || TEXTS.unknownDate;
  const type = type_of(e);
  const what =
    type === 'statement' ? value_text(e) : type === 'start' ? 'Tentative d’activation du travail partagé' : 'Modification du cahier';
  return `${who} · ${when} · ${what}${e.rejectionCode === 'vt_snapshot_changed' ? TEXTS.snapshotChanged : ''}`;
}

/** A competing proposal of a reserve: "Suppression demandée" or its identification and observations. */
export function proposal_text(head: ActEvent): string {
  const data = head.event.action?.data ?? {};
  if (data.deleted) return 'Suppression demandée';
  const r = (data.reserve ?? {}) as Partial<Reserve>;
  return [r.identification, r.observations].filter((s) => !!s).join(' — ');
}

/** The reserves a statement R can cite: open ones, as "R<n> · <identification>". */
export function open_reserves(view: Collaboration, fallback: CahierVt): { id: string; label: string }[] {
  const reserves = view.projected?.reserves ?? fallback.reserves;
  return reserves.filter((r) => !r.lift).map((r) => ({ id: r.id, label: `R${r.number} · ${r.identification}` }));
}

// ---- The operations table ----

export interface TableFilter {
  showOthers: boolean;
  /** A fiche id, or '' for every fiche. */
  fiche: string;
  query: string;
}

const folded = (s: string) => s.toLocaleLowerCase('fr-FR');

/** The targets of the user's work packages (or all of them), of one fiche, whose sheet or label holds the query. */
export function shown_targets(view: Collaboration, me: string, filter: TableFilter): TargetEntry[] {
  const mine = my_lots(view, me).map(lot_of);
  const query = folded(filter.query.trim());
  return view.targets.filter(
    (t) =>
      (filter.showOthers || mine.some((lot) => lot_holds(lot, t.target))) &&
      (!filter.fiche || t.target.fiche === filter.fiche) &&
      (!query || folded(t.sheet).includes(query) || folded(t.label).includes(query)),
  );
}

export function is_filtered(filter: TableFilter): boolean {
  return !!filter.fiche || !!filter.query.trim();
}

/** Another member's work package holding the target: "Attribuée à <name>". */
export function assigned_to_other(view: Collaboration, me: string, t: VtTarget): string | null {
  const other = view.assignments.map(lot_of).find((lot) => lot.assignee !== me && lot_holds(lot, t));
  return other ? `Attribuée à ${other.assigneeName}` : null;
}

// ---- Presence ----

export interface Person {
  name: string;
  account: string;
  target: VtTarget | null;
  signing: boolean;
}

/** What the platform is told: the point being signed, or that the user is on the book's reserves. */
export function presence_place(onReserves: boolean, signing: VtTarget | null): { target: VtTarget | null; reserve: boolean } {
  return onReserves ? { target: null, reserve: true } : { target: signing, reserve: false };
}

/** The platform's presence reply as people (its entries' names vary: the usual ones are read). A point is
 *  told only while it is being signed, so a colleague on a point signs unless the reply says otherwise; a
 *  colleague on the reserves is on no point. */
export function people_of(reply: unknown): Person[] {
  const list = (reply && typeof reply === 'object' ? (reply as { people?: unknown }).people : null) ?? [];
  if (!Array.isArray(list)) return [];
  return list
    .filter((p): p is Record<string, unknown> => !!p && typeof p === 'object')
    .map((p) => {
      const target = (p.target && typeof p.target === 'object' ? p.target : null) as VtTarget | null;
      return {
        name: String(p.name ?? p.displayName ?? p.actorName ?? ''),
        account: String(p.accountId ?? p.account ?? p.id ?? ''),
        target,
        signing: typeof p.signing === 'boolean' ? p.signing : target !== null,
      };
    })
    .filter((p) => p.name);
}

/** The colleagues of a presence reply: everybody but the user. */
export function colleagues_of(reply: unknown, me: string): Person[] {
  return people_of(reply).filter((p) => p.account !== me);
}

export function presence_line(view: Collaboration, p: Person): string {
  if (!p.target) return `${p.name} · consulte le cahier`;
  const sheet = entry_of(view, p.target)?.sheet ?? p.target.fiche;
  return p.signing ? `${p.name} · ${sheet} · saisit un pointage` : `${p.name} · ${sheet}`;
}

export function presence_on(p: Person): string {
  return p.signing ? `${p.name} · saisie en cours` : `${p.name} · consulte ce point`;
}

export function code_label(code: Code): string {
  return RESULT_LABELS[code] ?? code;
}
