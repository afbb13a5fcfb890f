// The anomaly-sheet register's rules, free of any screen: labels, filters, the selection for sending,
// the sheets to chase, the batch mail (subject ranges, bodies, lists), the normalisation before a save,
// file names, and which signature image a sent sheet shows.
import type { FaSheet, FaSignature } from '../api/fiches_anomalie';
import type { CahierVt } from '../cahier_vt/model';
import { calendar_date } from '../ui/format';

export type Register = 'vt' | 'controles';

export const STATUS_LABELS: Record<string, string> = {
  a_envoyer: 'À envoyer',
  envoyee: 'Envoyée',
  ar_moe: 'A/R MOE',
  cloturee: 'Clôturée',
  annulee: 'Annulée',
};

export const FILTERS: [string, string][] = [
  ['all', 'Toutes'],
  ['open', 'En cours'],
  ['a_envoyer', 'À envoyer'],
  ['envoyee', 'Envoyées'],
  ['ar_moe', 'A/R MOE'],
  ['cloturee', 'Clôturées'],
  ['annulee', 'Annulées'],
];

export const CHASE_DAYS = 15;
export const SUBJECT_MAX = 600;
export const INDICE_MAX = 40;

export function register_of(fa: Pick<FaSheet, 'origin'>): Register {
  return fa.origin === 'Contrôles' ? 'controles' : 'vt';
}

export function origin_of(register: Register): string {
  return register === 'controles' ? 'Contrôles' : 'VT';
}

/** Why the register lists lifted reserves apart: their rework sheet is not stored yet. Our own wording. */
export const REPRISES_NOTE =
  'Réserves levées dont la FA de reprise n’a pas pu être enregistrée avec ce compte ou sur ce chantier : elle le sera à la prochaine ouverture du registre par un compte qui peut l’enregistrer, sur un chantier ouvert.';

/** One waiting rework: its reserve and book, the day the reserve was lifted and the subject. */
export function reprise_line(fa: Pick<FaSheet, 'reserve' | 'closure' | 'subject'>): string {
  const reserve = fa.reserve ? `Réserve R${fa.reserve.reserveNumber}${fa.reserve.cahierTitle ? ` · ${fa.reserve.cahierTitle}` : ''}` : 'Réserve';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(fa.closure?.signature?.date ?? '');
  const lifted = m ? ` · levée le ${m[3]}/${m[2]}/${m[1]}` : '';
  return `${reserve}${lifted}${fa.subject ? ` : ${fa.subject}` : ''}`;
}

export function fa_label(fa: Pick<FaSheet, 'origin' | 'number'>): string {
  return `FA ${origin_of(register_of(fa))} n°${fa.number}`;
}

export function is_open(fa: Pick<FaSheet, 'status'>): boolean {
  return fa.status !== 'cloturee' && fa.status !== 'annulee';
}

export function matches_filter(fa: FaSheet, filter: string): boolean {
  if (filter === 'all') return true;
  if (filter === 'open') return is_open(fa);
  return fa.status === filter;
}

export function matches_query(fa: FaSheet, query: string): boolean {
  const q = query.trim().toLocaleLowerCase('fr');
  if (!q) return true;
  const text = [String(fa.number), fa.subject, fa.description, fa.installation, fa.installationName, fa.referenceDocs].join(' ');
  return text.toLocaleLowerCase('fr').includes(q);
}

/** Whole days from the date "YYYY-MM-DD" to today (local calendar days). */
export function days_since(date: string, today: Date = new Date()): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date ?? '');
  if (!m) return null;
  const then = Date.UTC(+m[1], +m[2] - 1, +m[3]);
  const now = Date.UTC(today.getFullYear(), today.getMonth(), today.getDate());
  return Math.round((now - then) / 86_400_000);
}

/** Sent, not acknowledged, more than 15 days ago ("Sans accusé de réception depuis plus de 15 jours"). */
export function to_chase(fa: FaSheet, today: Date = new Date()): boolean {
  if (fa.status !== 'envoyee' || fa.acknowledged) return false;
  const d = days_since(fa.sent?.date ?? '', today);
  return d !== null && d > CHASE_DAYS;
}

/** A sheet may be picked for a mail: waiting to be sent, or sent without acknowledgement (to chase). */
export function selectable(fa: FaSheet): boolean {
  if (fa.status === 'a_envoyer') return true;
  return fa.status === 'envoyee' && !fa.acknowledged && !fa.reprise;
}

export function counters(list: FaSheet[], today: Date = new Date()) {
  return {
    open: list.filter(is_open).length,
    chase: list.filter((f) => to_chase(f, today)).length,
    blocking: list.filter((f) => is_open(f) && f.blocking).length,
  };
}

/** Numbers as ranges: three or more consecutive as "a à b", two consecutive as "a, b", groups joined by ", ". */
export function number_ranges(numbers: number[]): string {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  const groups: string[] = [];
  let i = 0;
  while (i < sorted.length) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++; // past the end the value test fails anyway
    const run = j - i + 1;
    if (run >= 3) groups.push(`${sorted[i]} à ${sorted[j]}`);
    else for (let k = i; k <= j; k++) groups.push(String(sorted[k]));
    i = j + 1;
  }
  return groups.join(', ');
}

export function plural_s(n: number, word: string): string {
  return `${n} ${word}${n > 1 ? 's' : ''}`;
}

export const MIXED_MESSAGE = 'Envoyez les FA VT et les FA contrôles séparément.';
export const NO_RECIPIENTS_MESSAGE = 'Renseignez d’abord les destinataires MOE du chantier.';

/** The register of a batch, or the refusal when VT and controls sheets are mixed. */
export function batch_register(sheets: FaSheet[]): { register: Register } | { error: string } {
  const registers = new Set(sheets.map(register_of));
  if (registers.size > 1) return { error: MIXED_MESSAGE };
  return { register: registers.values().next().value ?? 'vt' };
}

export function batch_subject(sheets: FaSheet[], projectNumber: string, chase: boolean): string {
  const origin = origin_of(register_of(sheets[0] ?? { origin: 'VT' }));
  const n = sheets.length;
  const prefix = chase ? 'Relance – ' : '';
  return `${prefix}FA ${origin} n°${number_ranges(sheets.map((s) => s.number))} – ${projectNumber} – ${n} fiche${n > 1 ? 's' : ''} d’anomalie`;
}

export function batch_line(fa: FaSheet): string {
  const origin = origin_of(register_of(fa));
  let line = `- FA ${origin} n°${fa.number} – ${fa.poste}`;
  if (fa.installationName.trim()) line += ` – ${fa.installationName.trim()}`;
  line += ` – ${fa.subject}`;
  if (fa.reprise) line += ' (REPRISE réalisée – pour information)';
  else if (fa.blocking) line += ' (BLOQUANTE)';
  return line;
}

export interface Signer {
  name: string;
  function: string;
}

export function batch_body(
  sheets: FaSheet[], project: { name: string; number: string }, signer: Signer, chase: boolean,
): string {
  const sorted = [...sheets].sort((a, b) => a.number - b.number);
  const register = register_of(sorted[0] ?? { origin: 'VT' });
  const origin = origin_of(register);
  const work = register === 'controles' ? 'contrôles' : 'VT';
  const list = sorted.map(batch_line);
  const out: string[] = ['Bonjour,', ''];
  if (chase) {
    out.push(`Sauf erreur de notre part, nous n’avons pas reçu de retour pour les fiches d’anomalie suivantes du chantier ${project.name} (${project.number}) :`);
    out.push(...list, '');
    out.push('Merci de nous retourner votre accusé de réception et votre décision (partie « Décision MOE »). Les fiches sont jointes à nouveau, avec le bordereau.');
  } else {
    const n = sorted.length;
    out.push(`Veuillez trouver ci-joint ${n} fiche${n > 1 ? 's' : ''} d’anomalie ${origin} du chantier ${project.name} (${project.number}), avec le bordereau d’envoi :`);
    out.push(...list, '');
    const blocking = sorted.filter((s) => s.blocking && !s.reprise).map((s) => s.number);
    const repairs = sorted.filter((s) => s.reprise).map((s) => s.number);
    // "(s)" is written out: the plural only when more than one sheet is named.
    const s_of = (list: number[]) => (list.length > 1 ? 's' : '');
    if (blocking.length) out.push(`Attention : FA bloquante${s_of(blocking)} pour l’avancement des ${work} : n°${number_ranges(blocking)}.`);
    if (repairs.length) {
      const p = s_of(repairs);
      out.push(`Reprise${p} déjà réalisée${p} par nos équipes ${work}, transmise${p} pour information et clôturée${p} : n°${number_ranges(repairs)}.`);
    }
    out.push(
      repairs.length === n
        ? 'Aucune décision n’est attendue.'
        : 'Merci de compléter la partie « Décision MOE » de chaque fiche et de nous la retourner.',
    );
  }
  out.push('', 'Cordialement,', signer.name, signer.function);
  return out.join('\n');
}

/** "dd/mm/yyyy" of a "YYYY-MM-DD" date. */
export const french_date = calendar_date;

export function cover_file_name(register: Register, projectNumber: string, date: string, chase: boolean): string {
  return clean_file_name(`${chase ? 'Relance' : 'Bordereau'} FA ${origin_of(register)} ${projectNumber} ${date}`) + '.pdf';
}

/** Letters, digits, space, "°", "_", "." and "-" kept, anything else a space; spaces collapsed; 120 characters. */
export function clean_file_name(text: string): string {
  return text
    .replace(/[^\p{L}\p{N} °_.-]/gu, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, 120)
    .trim();
}

export function sheet_file_name(fa: FaSheet, projectNumber: string): string {
  return clean_file_name(`${fa_label(fa)} ${projectNumber} ${fa.poste} ${fa.subject}`) + '.pdf';
}

/** The state a sheet takes once its mail left: closed for a repair already done, else sent. */
export function after_sending(fa: FaSheet, signer: Signer, date: string, account: string): FaSheet {
  const sent = fa.sent ?? { name: signer.name, function: signer.function, date, account };
  return { ...fa, sent, status: fa.reprise ? 'cloturee' : 'envoyee' };
}

/**
 * The sheet as it is saved: an acknowledgement only with a name and a date, a decision only when a part
 * of it is filled, a closure only for a closed sheet or a repair already done; a sent sheet with an
 * acknowledgement is "A/R MOE", an "A/R MOE" sheet without one is sent again.
 */
export function normalise(fa: FaSheet): FaSheet {
  const out: FaSheet = { ...fa };
  if (!out.acknowledged || !out.acknowledged.name.trim() || !out.acknowledged.date) out.acknowledged = null;
  const d = out.decision;
  if (d && !(d.studyRequired !== null && d.studyRequired !== undefined) && !d.studyDate && !d.studyBy?.trim() &&
      !d.observations?.trim() && !d.decision?.trim()) out.decision = null;
  if (out.status !== 'cloturee' && !out.reprise) out.closure = null;
  if (out.status === 'envoyee' && out.acknowledged) out.status = 'ar_moe';
  else if (out.status === 'ar_moe' && !out.acknowledged) out.status = 'envoyee';
  for (const k of ['acknowledged', 'decision', 'closure', 'sent', 'reserve'] as const) if (out[k] === null) delete out[k];
  return out;
}

/** The closure the core writes on the sheet it raises for a lifted reserve ("Repris VT — réserve R7 levée (…)"). */
const REWORK = /^Repris (?:VT|contrôles) — réserve R(\d+) levée/;

/** Said in the sheet whose reserve the book has reopened since it was lifted. */
export const reopened_text = (n: number) =>
  `La réserve R${n} a été rouverte dans le cahier : la FA n’est plus une reprise réalisée. Enregistrez-la pour le garder.`;

/**
 * The sheet as its book holds it now. The sheet the core raised for a lifted reserve, still to send, is no longer
 * a repair already done once the book has reopened that reserve: its "reprise" and the closure copied from the
 * lift go. A sheet sent or closed keeps what was signed; a repair ticked by hand is the user's.
 */
export function as_book_holds(fa: FaSheet, reserveOpen: boolean | null): { sheet: FaSheet; reopened: boolean } {
  const rework = REWORK.exec(fa.closure?.observation ?? '');
  if (reserveOpen !== true || !fa.reserve || !fa.reprise || fa.status !== 'a_envoyer' || !rework || Number(rework[1]) !== fa.reserve.reserveNumber) {
    return { sheet: fa, reopened: false };
  }
  return { sheet: { ...fa, reprise: false, closure: null }, reopened: true };
}

export const CLOSE_MESSAGE = 'Pour clôturer : observation et date de clôture.';
export const CANCEL_MESSAGE = 'Indiquez le motif d’annulation.';

export function close_sheet(fa: FaSheet, observation: string, date: string, signer: Signer, account: string): FaSheet | string {
  if (!observation.trim() || !date) return CLOSE_MESSAGE;
  const signature = fa.closure?.signature?.name?.trim()
    ? { ...fa.closure.signature, date }
    : { name: signer.name, function: signer.function, date, account };
  return { ...fa, status: 'cloturee', closure: { observation: observation.trim(), signature } };
}

export function cancel_sheet(fa: FaSheet, reason: string): FaSheet | string {
  if (!reason.trim()) return CANCEL_MESSAGE;
  return { ...fa, status: 'annulee', cancelReason: reason.trim() };
}

/** A new sheet raised from a reserve of a book, with the register's next number. */
export function sheet_from_reserve(
  book: CahierVt, bookId: string, reserve: { id: string; number: number; identification: string; observations: string; blocking?: boolean | null; photos?: { id: string }[] },
  next: number, me: string, orderNumber: string, poste: string,
): FaSheet {
  return {
    number: next,
    status: 'a_envoyer',
    origin: book.kind === 'controles' ? 'Contrôles' : 'VT',
    orderNumber,
    poste,
    centre: '',
    installation: '',
    installationName: '',
    referenceDocs: '',
    indice: '',
    subject: reserve.identification.slice(0, SUBJECT_MAX),
    description: reserve.observations,
    proposals: '',
    blocking: reserve.blocking === true,
    reprise: false,
    reserve: { cahierId: bookId, reserveId: reserve.id, reserveNumber: reserve.number, cahierTitle: book.header.title },
    photos: (reserve.photos ?? []).map((p) => p.id),
    createdBy: me,
    createdAt: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'),
    cancelReason: '',
  };
}

/** Photos added to the reserve after its sheet was raised join the sheet while it is not sent. */
export function with_new_reserve_photos(fa: FaSheet, reserve: { photos?: { id: string }[] }): { sheet: FaSheet; added: number } {
  if (fa.sent || fa.status !== 'a_envoyer') return { sheet: fa, added: 0 };
  const have = new Set(fa.photos ?? []);
  const added = (reserve.photos ?? []).map((p) => p.id).filter((id) => !have.has(id));
  return added.length ? { sheet: { ...fa, photos: [...(fa.photos ?? []), ...added] }, added: added.length } : { sheet: fa, added: 0 };
}

export function new_photos_text(n: number): string {
  const s = n > 1 ? 's' : '';
  return `${n} nouvelle${s} photo${s} de la réserve ajoutée${s} à la FA.`;
}

/**
 * The signature image of the sender of a sheet. Books sign by visa, and a visa is only a few letters
 * that two people can share, so the sender is found by account: the visas this account signed with
 * (records, lifts) in the books, the book of the sheet's reserve first. One distinct image, or none.
 */
export function sender_signature(
  sent: FaSignature | null | undefined, books: { id: string; cahier: CahierVt }[], reserveBook: string | null,
): string | null {
  const account = sent?.account?.trim();
  if (!account) return null;
  const images_in = (list: { id: string; cahier: CahierVt }[]) => {
    const images = new Set<string>();
    for (const { cahier } of list) {
      const visas = new Set<string>();
      for (const f of cahier.fiches ?? [])
        for (const r of Object.values(f.records ?? {})) if (r.signedBy === account && r.visa) visas.add(r.visa);
      for (const r of cahier.reserves ?? []) if (r.lift?.signedBy === account && r.lift.visa) visas.add(r.lift.visa);
      for (const v of visas) {
        const image = cahier.signatures?.[v];
        if (image) images.add(image);
      }
    }
    return images;
  };
  const own = books.filter((b) => b.id === reserveBook);
  const first = images_in(own);
  if (first.size === 1) return [...first][0];
  if (first.size > 1) return null; // only spares the wider search, which holds these images too
  const all = images_in(books);
  return all.size === 1 ? [...all][0] : null;
}

/** The reminders about the reserve of a sheet. */
export function reserve_reminders(fa: FaSheet, reserveOpen: boolean | null, closing: boolean): string[] {
  if (!fa.reserve || reserveOpen !== true) return [];
  const n = fa.reserve.reserveNumber;
  const title = fa.reserve.cahierTitle ?? '';
  if (closing) return [`La réserve R${n} du ${title} restera à lever dans le cahier.`];
  if (fa.status === 'cloturee') return [`Pensez à lever la réserve R${n} du ${title}.`];
  return [`La réserve R${n} est encore ouverte dans le cahier.`];
}

/** "N FA reprise(s) du suivi Excel[, N déjà présente(s)][, N ligne(s) incomplète(s) ignorée(s)]." */
export function import_message(r: { imported: number; skipped: number; invalid: number }): string {
  let text = `${r.imported} FA reprise${r.imported > 1 ? 's' : ''} du suivi Excel`;
  if (r.skipped) text += `, ${r.skipped} déjà présente${r.skipped > 1 ? 's' : ''}`;
  if (r.invalid) text += `, ${r.invalid} ligne${r.invalid > 1 ? 's' : ''} incomplète${r.invalid > 1 ? 's' : ''} ignorée${r.invalid > 1 ? 's' : ''}`;
  return text + '.';
}

/**
 * Saves sheets one after another; a failure stops the series. Answers the sheets saved before it, so that
 * the screen can say which ones went through and tell the other screens about them.
 */
export async function save_in_turn<T>(items: T[], save: (item: T) => Promise<void>): Promise<{ saved: T[]; failure: unknown | null; failed: T | null }> {
  const saved: T[] = [];
  for (const item of items) {
    try {
      await save(item);
    } catch (failure) {
      return { saved, failure, failed: item };
    }
    saved.push(item);
  }
  return { saved, failure: null, failed: null };
}

/** What a stopped batch tells: which sheets were saved, which one failed and why. */
export function stopped_batch_message(saved: FaSheet[], failed: FaSheet, reason: string): string {
  const head = saved.length
    ? `${saved.length > 1 ? 'FA enregistrées' : 'FA enregistrée'} : n°${number_ranges(saved.map((s) => s.number))}.`
    : 'Aucune FA enregistrée.';
  return `${head} Arrêt sur la FA n°${failed.number} : ${reason}`;
}

/** Said over a sheet raised from a reserve while sheets of the project could not be read: one may be that reserve's. */
export function unreadable_sheets_text(n: number): string {
  return n > 1
    ? `${n} FA de ce chantier sont illisibles : l’une d’elles est peut-être celle de cette réserve. Vérifiez-le avant d’enregistrer celle-ci.`
    : '1 FA de ce chantier est illisible : elle est peut-être celle de cette réserve. Vérifiez-le avant d’enregistrer celle-ci.';
}
