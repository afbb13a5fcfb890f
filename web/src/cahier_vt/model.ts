// The VT book as the screens handle it: its records, its vocabulary and the pure rules of the editor
// (new books and fiches, pointing, reserves and their lifts, progress, export names).
import { AIDE_MEMOIRE_SOCLE, template_fiche, type TemplateSection } from './templates';
import { fiche_code } from './layout';
import type { BookKind, Signatory, Header, Operation, PointRecord, Fiche, Lift, Reserve, CahierVt, Section } from '../api/types/cahier_vt';
export type { BookKind, BookState, Signatory, Header, Operation, Section, PointRecord, Fiche, Lift, PhotoRef, Reserve, CahierVt } from '../api/types/cahier_vt';

export const KIND_WORDS: Record<BookKind, {
  badge: string; book: string; work: string; responsible: string; responsibleSentence: string; agent: string;
  technician: string; instruction: string; footer: string;
}> = {
  vt: {
    badge: 'VT', book: 'Cahier VT', work: 'VT', responsible: 'Responsable VT', responsibleSentence: 'responsable des VT',
    agent: 'Agent VT', technician: 'Technicien VT', instruction: 'IG93223',
    footer: 'Conformément à l’IG93223 du 22/02/2022 version N°01',
  },
  controles: {
    badge: 'Contrôles', book: 'Cahier de contrôles', work: 'contrôles', responsible: 'Responsable des contrôles',
    responsibleSentence: 'responsable des contrôles', agent: 'Agent contrôles', technician: 'Technicien contrôles',
    instruction: 'IG97121', footer: 'Conformément à l’IG97121 du 22/02/2022 version N°01',
  },
};

export const STATE_LABELS: Record<string, string> = {
  preparation: 'En préparation',
  execution: 'En exécution',
  closed: 'Clôturé',
  archived: 'Archivé',
};

export const RESULT_LABELS: Record<string, string> = {
  C: 'Conforme',
  NA: 'Non applicable',
  R: 'Réserve',
  NC: 'Non conforme',
};

/** The legend of the codes, on the screen and on paper. */
export const RESULT_LEGEND = 'Enregistrement : C conforme · NA non applicable (rayé, « / » en nom, date et visa) · R réserve · NC non conforme.';

export function kind_of(book: Pick<CahierVt, 'kind'>): BookKind {
  return book.kind === 'controles' ? 'controles' : 'vt';
}

export function words(book: Pick<CahierVt, 'kind'>) {
  return KIND_WORDS[kind_of(book)];
}

/** A generated identifier inside a book: a random UUID without hyphens, cut to 20 characters. */
export function new_item_id(): string {
  return crypto.randomUUID().replace(/-/g, '').slice(0, 20);
}

/** "<number>" or "<number>-<indice>" when the indice is not blank. */
export function display_number(header: Pick<Header, 'number' | 'indice'>): string {
  return header.indice.trim() ? `${header.number}-${header.indice}` : header.number;
}

export function today(now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

export function blank_signatory(): Signatory {
  return { name: '', function: '', date: '', visa: '' };
}

export interface NewBookInput {
  kind: BookKind;
  me: string;
  myName: string;
  title: string;
  number: string;
  indice: string;
  establishment: string;
  establishmentId: string | null;
  logoHash: string | null;
  chantier: string;
  uo: string;
  location: string;
  line: string;
  perimeter: string;
  externalControl: boolean;
  preparationName: string;
  now?: Date;
}

/** The fields the creation form requires, named as the user sees them; empty when all are there. */
export function missing_for_creation(input: Pick<NewBookInput, 'title' | 'number' | 'establishment' | 'chantier'>): string[] {
  const out: string[] = [];
  if (!input.title.trim()) out.push('le nom du cahier');
  if (!input.number.trim()) out.push('le numéro');
  if (!input.establishment.trim()) out.push('l’établissement');
  if (!input.chantier.trim()) out.push('le chantier');
  return out;
}

/** The book sent to `cahier_vt_create`, with the usual aide-memoire texts. */
export function new_book(input: NewBookInput): CahierVt {
  const now = input.now ?? new Date();
  const stamp = now.toISOString();
  const w = KIND_WORDS[input.kind];
  return {
    kind: input.kind,
    state: 'preparation',
    trashedAt: null,
    creator: input.me,
    creatorName: input.myName,
    responsible: null,
    createdAt: stamp,
    updatedAt: stamp,
    previousEdition: null,
    header: {
      title: input.title.trim(),
      number: input.number.trim(),
      indice: input.indice.trim(),
      editionDate: today(now),
      establishmentId: input.establishmentId,
      establishment: input.establishment.trim(),
      logoHash: input.logoHash,
      uo: input.uo,
      chantier: input.chantier.trim(),
      line: input.line,
      location: input.location,
      centre: '',
      perimeter: input.perimeter,
      externalControl: input.externalControl,
      preparation: { name: input.preparationName.toUpperCase(), function: w.responsible, date: '', visa: '' },
      responsible: { name: '', function: w.responsible, date: '', visa: '' },
      moe: null,
    },
    references: [],
    aideMemoire: AIDE_MEMOIRE_SOCLE.map(([identifier, version, versionDate, title]) => ({
      id: new_item_id(),
      identifier,
      version,
      versionDate,
      title,
    })),
    generics: [],
    fiches: [],
    reserves: [],
  };
}

/** A template's sections as a fiche gets them: every operation a new identifier, applicable, no tolerance. */
export function instantiate_sections(sections: TemplateSection[]): Section[] {
  return sections.map((s) => ({
    title: s.title,
    operations: s.operations.map((o) => ({ id: new_item_id(), label: o.label, value: o.value, applicable: true, tolerance: '', added: false })),
  }));
}

/** A fiche instantiated from its template (the blank fiche when the template has no such number). */
export function new_fiche(kind: BookKind, number: number, identification: string, me: string): Fiche {
  const t = template_fiche(kind, number);
  const survey = t?.kind === 'releve';
  return {
    id: new_item_id(),
    kind: survey ? 'releve' : 'unit',
    template: number,
    templateTitle: t?.title ?? 'Fiche vierge',
    identification: identification.trim(),
    genericId: null,
    sections: survey ? [] : instantiate_sections(t?.sections ?? []),
    records: {},
    installations: [],
    material: [],
    createdBy: me,
  };
}

/**
 * The template operations a unit or generic fiche may still take: a fiche stored without any operation
 * (made before its template had them) and never pointed. Empty when there is nothing to take.
 */
export function template_sections_for(kind: BookKind, f: Fiche): TemplateSection[] {
  if ((f.kind !== 'unit' && f.kind !== 'generic') || operations_of(f).length > 0 || Object.keys(f.records ?? {}).length > 0) return [];
  const t = template_fiche(kind, f.template);
  // The survey and grouping templates hold no section today: their kind is tested for the day one would.
  return t && t.kind !== 'releve' && t.kind !== 'regroupement' && t.sections.some((s) => s.operations.length > 0) ? t.sections : [];
}

/** The book with that fiche (of the repertoire or of piece 3) given its template's operations, or null. */
export function take_template_operations(book: CahierVt, ficheId: string): CahierVt | null {
  const kind = kind_of(book);
  const fill = (f: Fiche): Fiche | null => {
    const sections = template_sections_for(kind, f);
    return sections.length > 0 ? { ...f, sections: instantiate_sections(sections) } : null;
  };
  const i = book.fiches.findIndex((f) => f.id === ficheId);
  if (i >= 0) {
    const f = fill(book.fiches[i]);
    return f ? { ...book, fiches: book.fiches.map((x, k) => (k === i ? f : x)) } : null;
  }
  const g = book.generics.findIndex((f) => f.id === ficheId);
  if (g < 0) return null;
  const f = fill(book.generics[g]);
  return f ? { ...book, generics: book.generics.map((x, k) => (k === g ? f : x)) } : null;
}

/** Who points now: the person's stamp written into records and lifts. */
export interface Stamp {
  me: string;
  fullName: string;
  name: string;
  function: string;
  visa: string;
  date: string;
  at: string;
}

export function operations_of(fiche: Fiche): Operation[] {
  return (fiche.sections ?? []).flatMap((s) => s.operations);
}

/** A group fiche: installations pointed against the operations of its generic fiche. */
export const is_group_fiche = (f: Fiche) => f.kind === 'group' || f.template === 100;
/** A material survey (fiche 39). */
export const is_survey_fiche = (f: Fiche) => f.kind === 'releve' || f.template === 39;

/**
 * Done over total, the one count of every progress shown (the book's tab, the répertoire, a fiche, its outputs,
 * "Mon travail"): a unit fiche's applicable operations holding a result; a group fiche's filled cells over the
 * applicable operations of its generic fiche × its installations (one installation's when named); a survey
 * counts 1 of 1 once it has a material line. Operations struck out at preparation are NA by rule and count
 * nowhere, as on a unit fiche: a column pointed wherever it can be reads complete.
 */
export function fiche_progress(book: Pick<CahierVt, 'generics'> | undefined, f: Fiche, installation?: string | null): { done: number; total: number } {
  if (is_survey_fiche(f)) return { done: Array.isArray(f.material) && f.material.length > 0 ? 1 : 0, total: 1 };
  const source = is_group_fiche(f) ? book?.generics?.find((g) => g.id === f.genericId) : f;
  const ops = source ? operations_of(source).filter((op) => op.applicable) : [];
  if (is_group_fiche(f)) {
    const rows = ((Array.isArray(f.installations) ? f.installations : []) as { id?: string; cells?: Record<string, string> }[])
      .filter((r) => !installation || r.id === installation);
    let done = 0;
    for (const r of rows) for (const op of ops) if ((r.cells?.[op.id] ?? '').trim()) done++;
    return { done, total: ops.length * rows.length };
  }
  // A result of spaces is no result, as the core counts it.
  return { done: ops.filter((op) => !!f.records?.[op.id]?.value?.trim()).length, total: ops.length };
}

/** True when some fiche of the book has a point to settle: a share of nothing is no percentage. */
export function has_points(book: CahierVt): boolean {
  return book.fiches.some((f) => fiche_progress(book, f).total > 0);
}

/** The share of the book's points settled across its fiches (groups and surveys included), in whole percent. */
export function book_progress(book: CahierVt): number {
  let done = 0;
  let total = 0;
  for (const f of book.fiches) {
    const p = fiche_progress(book, f);
    done += p.done;
    total += p.total;
  }
  return total === 0 ? 0 : Math.floor((done * 100) / total);
}

function stamped(value: string, stamp: Stamp, measure?: string): PointRecord {
  const r: PointRecord =
    value === 'NA'
      ? { value, name: '', date: '', visa: '' }
      : { value, name: stamp.name, date: stamp.date, visa: stamp.visa };
  if (measure) r.measure = measure;
  r.signedBy = stamp.me;
  r.signedName = stamp.fullName;
  r.signedAt = stamp.at;
  return r;
}

/** A record signed by another account is read-only for this user. */
export function record_locked(record: PointRecord | undefined, me: string): boolean {
  return !!record && !!record.signedBy && record.signedBy !== me;
}

/** The reserve number a value cites ("R3" → 3), or null. */
export function cited_reserve(value: string | undefined): number | null {
  const m = /^\s*[Rr](\d+)\s*$/.exec(value ?? '');
  return m ? Number(m[1]) : null;
}

/**
 * Writes a code on one operation of a fiche with the stamp; an empty code clears it. Answers the new
 * book, or null when the record belongs to someone else or cites a reserve (it follows the reserve).
 */
export function set_code(book: CahierVt, ficheId: string, opId: string, code: string, stamp: Stamp): CahierVt | null {
  const fiche = book.fiches.find((f) => f.id === ficheId);
  if (!fiche) return null;
  const current = fiche.records?.[opId];
  if (record_locked(current, stamp.me)) return null;
  if (current && (cited_reserve(current.value) !== null || current.liftedReserve != null)) return null;
  const records = { ...(fiche.records ?? {}) };
  if (!code) delete records[opId];
  else records[opId] = stamped(code, stamp, current?.measure);
  return { ...book, fiches: book.fiches.map((f) => (f.id === ficheId ? { ...f, records } : f)) };
}

/** The measure of an operation that carries a value; the record keeps its code and signature. */
export function set_measure(book: CahierVt, ficheId: string, opId: string, measure: string, stamp: Stamp): CahierVt | null {
  const fiche = book.fiches.find((f) => f.id === ficheId);
  if (!fiche) return null;
  const current = fiche.records?.[opId];
  if (record_locked(current, stamp.me)) return null;
  const records = { ...(fiche.records ?? {}) };
  const next: PointRecord = current ? { ...current } : { value: '', name: '', date: '', visa: '', signedBy: stamp.me };
  if (measure) next.measure = measure;
  else delete next.measure;
  records[opId] = next;
  return { ...book, fiches: book.fiches.map((f) => (f.id === ficheId ? { ...f, records } : f)) };
}

/** "Tout conforme": ready operations (applicable, not pointed, no value needed or a measure present). */
export function all_conform_plan(fiche: Fiche): { ready: Operation[]; waiting: Operation[]; pointed: number } {
  const ready: Operation[] = [];
  const waiting: Operation[] = [];
  let pointed = 0;
  for (const op of operations_of(fiche)) {
    if (!op.applicable) continue;
    const r = fiche.records?.[op.id];
    if (r?.value) {
      pointed++;
      continue;
    }
    if (op.value && !r?.measure) waiting.push(op);
    else ready.push(op);
  }
  return { ready, waiting, pointed };
}

export function all_conform(book: CahierVt, ficheId: string, stamp: Stamp): CahierVt {
  const fiche = book.fiches.find((f) => f.id === ficheId);
  if (!fiche) return book;
  const records = { ...(fiche.records ?? {}) };
  for (const op of all_conform_plan(fiche).ready) records[op.id] = stamped('C', stamp, records[op.id]?.measure);
  return { ...book, fiches: book.fiches.map((f) => (f.id === ficheId ? { ...f, records } : f)) };
}

export function next_reserve_number(book: CahierVt): number {
  return book.reserves.reduce((n, r) => Math.max(n, r.number), 0) + 1;
}

export function add_reserve(book: CahierVt, identification: string, blocking: boolean | null): { book: CahierVt; reserve: Reserve } {
  const reserve: Reserve = {
    id: new_item_id(),
    number: next_reserve_number(book),
    identification,
    observations: '',
    lift: null,
  };
  if (blocking !== null) reserve.blocking = blocking;
  return { book: { ...book, reserves: [...book.reserves, reserve] }, reserve };
}

/** Writes "R<n>" on an operation for a reserve, stamped. */
export function cite_reserve(book: CahierVt, ficheId: string, opId: string, number: number, stamp: Stamp): CahierVt | null {
  const fiche = book.fiches.find((f) => f.id === ficheId);
  if (!fiche || record_locked(fiche.records?.[opId], stamp.me)) return null;
  const records = { ...(fiche.records ?? {}), [opId]: stamped(`R${number}`, stamp, fiche.records?.[opId]?.measure) };
  return { ...book, fiches: book.fiches.map((f) => (f.id === ficheId ? { ...f, records } : f)) };
}

/** The operations of the book citing reserve n: [fiche id, operation id]. */
export function citing(book: CahierVt, n: number): [string, string][] {
  const out: [string, string][] = [];
  for (const f of book.fiches)
    for (const [op, r] of Object.entries(f.records ?? {})) if (cited_reserve(r.value) === n) out.push([f.id, op]);
  return out;
}

/**
 * Lifts a reserve under the stamp: every record citing R<n> turns into C under the same stamp and
 * remembers the reserve, so that a reopening can turn it back.
 */
export function lift_reserve(book: CahierVt, reserveId: string, stamp: Stamp, observations: string): CahierVt {
  const reserve = book.reserves.find((r) => r.id === reserveId);
  if (!reserve || reserve.lift) return book;
  const n = reserve.number;
  const lift: Lift = {
    date: stamp.date,
    name: stamp.name,
    function: stamp.function,
    visa: stamp.visa,
    observations,
    signedBy: stamp.me,
    signedName: stamp.fullName,
    signedAt: stamp.at,
  };
  const fiches = book.fiches.map((f) => {
    if (!Object.values(f.records ?? {}).some((r) => cited_reserve(r.value) === n)) return f;
    const records: Record<string, PointRecord> = {};
    for (const [op, r] of Object.entries(f.records ?? {}))
      records[op] = cited_reserve(r.value) === n ? { ...stamped('C', stamp, r.measure), liftedReserve: n } : r;
    return { ...f, records };
  });
  return { ...book, fiches, reserves: book.reserves.map((r) => (r.id === reserveId ? { ...r, lift } : r)) };
}

/**
 * Reopens a reserve: every record its lift marked gives the mark up (sent as null), and goes back to R<n>
 * when it is still C; its stamp, the lifter's, stays as it is.
 */
export function reopen_reserve(book: CahierVt, reserveId: string): CahierVt {
  const reserve = book.reserves.find((r) => r.id === reserveId);
  if (!reserve || !reserve.lift) return book;
  const n = reserve.number;
  const fiches = book.fiches.map((f) => {
    const records: Record<string, PointRecord> = {};
    let changed = false;
    for (const [op, r] of Object.entries(f.records ?? {})) {
      if (r.liftedReserve === n) {
        records[op] = { ...r, value: r.value === 'C' ? `R${n}` : r.value, liftedReserve: null };
        changed = true;
      } else records[op] = r;
    }
    return changed ? { ...f, records } : f;
  });
  return { ...book, fiches, reserves: book.reserves.map((r) => (r.id === reserveId ? { ...r, lift: null } : r)) };
}

/** The book's label as files and confirmations use it: "<book> <title> - <number>". */
export function export_file_name(book: CahierVt, part: string, extension: 'pdf' | 'xlsx'): string {
  // A title that already begins with the book's label ("Cahier VT Poste 77") does not repeat it.
  const label = words(book).book;
  const title = book.header.title.trim();
  const named = title.toLowerCase().startsWith(label.toLowerCase()) ? title : `${label} ${title}`;
  const name = `${named} - ${display_number(book.header)}${part}.${extension}`;
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

/** The footer of the outputs: the kind's footer in France, else "<project> · <number>". */
export function output_footer(book: CahierVt, projectName: string, country: string | undefined): string {
  const c = (country ?? '').trim().toUpperCase();
  if (c === '' || c === 'FR') return words(book).footer;
  return `${projectName} · ${display_number(book.header)}`;
}

/** The visa of a person: at most 12 characters, upper-cased. */
export function normalise_visa(text: string): string {
  return text.toUpperCase().slice(0, 12);
}

/** An anomaly sheet as `fa_list` gives it: what the book's automatic lifts need. */
export interface AnomalySheet {
  number: number;
  status: string;
  reserve?: { cahierId: string; reserveId: string; reserveNumber: number } | null;
  closure?: { observation: string; signature: { name: string; function: string; date: string; account?: string } } | null;
}

/** The note of a lift that follows the closure of its anomaly sheet. */
export function closure_lift_note(faNumber: number, observation: string): string {
  const base = `Levée suite à la clôture de la FA n°${faNumber}`;
  return observation.trim() ? `${base} : ${observation.trim()}` : base;
}

/**
 * The open reserves of this book whose anomaly sheet is closed with a closure text, not marked to be
 * skipped (a reserve reopened by hand stays open).
 */
export function closure_lifts(book: CahierVt, bookId: string, sheets: AnomalySheet[], skipped: (reserveId: string) => boolean) {
  const out: { reserveId: string; sheet: AnomalySheet }[] = [];
  for (const s of sheets) {
    if (s.status !== 'cloturee' || !s.closure || !s.closure.observation.trim() || !s.reserve) continue;
    if (s.reserve.cahierId !== bookId || skipped(s.reserve.reserveId)) continue;
    const r = book.reserves.find((x) => x.id === s.reserve!.reserveId);
    if (r && !r.lift) out.push({ reserveId: r.id, sheet: s });
  }
  return out;
}

/**
 * Lifts a reserve after its anomaly sheet was closed. The lift is always signed with the stamp of the
 * person at the screen, whoever signed the closure: the closure is cited in the observations, never
 * signed again in another person's name. The date is the closure's when it has one.
 */
export function lift_after_closure(book: CahierVt, reserveId: string, stamp: Stamp, sheet: AnomalySheet): CahierVt {
  const date = sheet.closure?.signature.date || stamp.date;
  return lift_reserve(book, reserveId, { ...stamp, date }, closure_lift_note(sheet.number, sheet.closure?.observation ?? ''));
}

/** The browser key that keeps a reserve reopened by hand from being lifted again automatically. */
export function autolift_skip_key(bookId: string, reserveId: string): string {
  return `cahier-vt-fa-autolift-skip:${bookId}:${reserveId}`;
}

/** A new visa given to what this user signed with a visa: records, reserve lifts. */
export function restamp_visa(book: CahierVt, me: string, visa: string): CahierVt {
  let changed = false;
  const fiches = book.fiches.map((f) => {
    let touched = false;
    const records: Record<string, PointRecord> = {};
    for (const [op, r] of Object.entries(f.records ?? {})) {
      if (r.signedBy === me && r.visa && r.visa !== visa) {
        records[op] = { ...r, visa };
        touched = true;
      } else records[op] = r;
    }
    if (!touched) return f;
    changed = true;
    return { ...f, records };
  });
  const reserves = book.reserves.map((r) => {
    if (!r.lift || r.lift.signedBy !== me || !r.lift.visa || r.lift.visa === visa) return r;
    changed = true;
    return { ...r, lift: { ...r.lift, visa } };
  });
  return changed ? { ...book, fiches, reserves } : book;
}

/** The usual texts not yet in the list (by identifier), ready to be added. */
export function socle_to_add(book: CahierVt): CahierVt['aideMemoire'] {
  const present = new Set(book.aideMemoire.map((a) => a.identifier.trim().toUpperCase()));
  return AIDE_MEMOIRE_SOCLE.filter(([identifier]) => !present.has(identifier.toUpperCase())).map(
    ([identifier, version, versionDate, title]) => ({ id: new_item_id(), identifier, version, versionDate, title }),
  );
}

/** The reserves shown: matching the search (number, identification, observations), optionally blocking only. */
export function shown_reserves(book: CahierVt, query: string, blockingOnly: boolean, newestFirst: boolean): Reserve[] {
  const q = query.trim().toLocaleLowerCase('fr');
  const list = book.reserves.filter((r) => {
    if (blockingOnly && (r.lift || r.blocking !== true)) return false;
    if (!q) return true;
    return `r${r.number} ${r.identification} ${r.observations}`.toLocaleLowerCase('fr').includes(q);
  });
  return [...list].sort((a, b) => (newestFirst ? b.number - a.number : a.number - b.number));
}

/** A fiche's progress, "<pointed>/<applicable> vérifications pointées", agreed with the count of applicable ones. */
export function progress_text(p: { done: number; total: number }): string {
  const many = p.total > 1 ? 's' : '';
  return `${p.done}/${p.total} vérification${many} pointée${many}`;
}

/** A closing issue of the core as shown: its counted "opération(s) non pointée(s)" agreed with its count. */
export function issue_text(issue: unknown, book?: Pick<CahierVt, 'fiches' | 'kind' | 'generics'>): string {
  let text = typeof issue === 'string' ? issue : JSON.stringify(issue);
  // The core names a fiche by its place in the book ("Fiche 3 (Poste A)"); the screens and the exports name it by
  // its number in the template ("Fiche 15 — Conformité de câblage · Poste A"), a group fiche by its code in the
  // repertoire ("Fiche VT18bis — Regroupements · DCV quai").
  const place = book ? /^Fiche (\d+) \((.*?)\)(?= \/ | : )/.exec(text) : null;
  const f = place ? book!.fiches[Number(place[1]) - 1] : undefined;
  if (place && f && f.identification === place[2]) {
    const number = f.kind === 'group' ? fiche_code(book!, f) : String(f.template);
    text = `Fiche ${number} — ${f.templateTitle} · ${f.identification}${text.slice(place[0].length)}`;
  }
  return text.replace(/\b(\d+) opération\(s\) non pointée\(s\)/g, (_, n: string) => (Number(n) > 1 ? `${n} opérations non pointées` : `${n} opération non pointée`));
}

/** The issues the core gives, grouped by fiche ("Fiche …: point") for the closing dialog. */
export function issue_groups(issues: unknown[]): { total: number; fiches: number } {
  const texts = issues.map((i) => (typeof i === 'string' ? i : JSON.stringify(i)));
  // A group fiche's installations are named after their fiche ("Fiche 3 (Poste A) / CdV 12 : …"): one fiche.
  const fiches = new Set(texts.map((t) => /^Fiche \d+(?= \()/.exec(t)?.[0] ?? t.split(' : ')[0]));
  return { total: texts.length, fiches: fiches.size };
}
