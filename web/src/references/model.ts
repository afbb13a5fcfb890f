// The reference library as the screens show it: the notice filters, the edition metadata labels, the
// validation state of a local edition, relation kinds, history labels and category paths. Pure.
import type { LibraryDocument, LibraryEdition } from '../ns1/symbol_index';
import { normalised_reference } from '../nav/procedure_match';
import { footer_date } from '../cahier_vt/diagram_references';

export type Filter = 'all' | 'official' | 'local' | 'withdrawn';

const fold = (s: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

/** Notices shown by a filter and a search over number, title and aliases. */
export function filter_documents(docs: LibraryDocument[], filter: Filter, query: string): LibraryDocument[] {
  const q = fold(query.trim());
  return docs
    .filter((d) => {
      if (filter === 'official') return d.origin === 'official' && !d.withdrawn;
      if (filter === 'local') return d.origin !== 'official' && !d.withdrawn;
      if (filter === 'withdrawn') return !!d.withdrawn;
      return true;
    })
    .filter((d) => {
      if (!q) return true;
      const aliases = Array.isArray(d.aliases_json) ? (d.aliases_json as unknown[]).join(' ') : '';
      return fold(`${d.number} ${String(d.title ?? '')} ${aliases}`).includes(q);
    })
    .sort((a, b) => a.number.localeCompare(b.number, 'fr', { numeric: true }));
}

/** The notice a cited code names, by its number or one of its aliases as links write them; the official one
 * first when a local draft bears the same number. */
export function document_of(docs: LibraryDocument[], code: string): LibraryDocument | null {
  const wanted = normalised_reference(code);
  if (!wanted) return null;
  const names = (d: LibraryDocument) => [d.number, ...(Array.isArray(d.aliases_json) ? (d.aliases_json as unknown[]) : [])];
  const found = docs.filter((d) => names(d).some((n) => typeof n === 'string' && normalised_reference(n) === wanted));
  return found.find((d) => d.origin === 'official') ?? found[0] ?? null;
}

/** The PDF files of the local notices: imported on this workstation, they carry no search index of the library. */
export function local_pdf_count(docs: LibraryDocument[]): number {
  return docs
    .filter((d) => d.origin !== 'official' && !d.withdrawn)
    .reduce((n, d) => n + (d.editions ?? []).reduce((m, e) => m + (e.files ?? []).length, 0), 0);
}

/** Said beside the search in the PDFs' content while local PDFs are there: what it does not look into. */
export function unindexed_text(n: number): string {
  return n === 0
    ? ''
    : `${n > 1 ? `Les ${n} PDF importés` : 'Le PDF importé'} sur ce poste ${n > 1 ? 'ne sont pas indexés' : 'n’est pas indexé'} : la recherche dans le contenu porte sur les pages indexées de la bibliothèque officielle. Ouvrez un PDF importé pour y chercher un terme.`;
}

/** The edition metadata shown in the edition panel, in this order. */
export const METADATA_LABELS: [string, string, 'text' | 'yesno' | 'mode'][] = [
  ['observations', 'Observations', 'text'],
  ['nature', 'Nature documentaire', 'text'],
  ['catalogVersion', 'Version catalogue', 'text'],
  ['coverVersion', 'Version sur la couverture', 'text'],
  ['abrogatory', 'Rectificatif abrogatoire', 'yesno'],
  ['abrogatoryRaw', 'Rectificatif abrogatoire — libellé source', 'text'],
  ['versionDate', 'Date de version (valeur source)', 'text'],
  ['editionDate', 'Date d’édition (valeur source)', 'text'],
  ['sourceState', 'État selon la source', 'text'],
  ['applicationRaw', 'Application (libellé source)', 'text'],
  ['applicationMode', 'Mode d’application', 'mode'],
  ['applicationDate', 'Date d’application', 'text'],
  ['sourceReference', 'Référentiel source', 'text'],
  ['operatingSafety', 'Sécurité de l’exploitation', 'yesno'],
  ['operatingSafetyRaw', 'Sécurité de l’exploitation — libellé source', 'text'],
  ['transferable', 'Cessibilité', 'yesno'],
  ['transferableRaw', 'Cessibilité — libellé source', 'text'],
  ['provenance', 'Provenance des métadonnées', 'text'],
  ['consultedAt', 'Date de consultation de la source', 'text'],
  ['notes', 'Notes', 'text'],
];

const MODES: Record<string, string> = { receipt: 'Dès réception', date: 'À la date indiquée', other: 'Autre modalité' };

/** The rows of the edition panel: yes/no as "Oui"/"Non"/"Non renseigné"; empty texts left out. */
export function metadata_rows(meta: Record<string, unknown>): [string, string][] {
  const out: [string, string][] = [];
  for (const [key, label, kind] of METADATA_LABELS) {
    const v = meta[key];
    if (kind === 'yesno') out.push([label, v === true ? 'Oui' : v === false ? 'Non' : 'Non renseigné']);
    else if (kind === 'mode') out.push([label, MODES[String(v ?? '')] ?? 'Non renseigné']);
    else if (typeof v === 'string' && v.trim()) out.push([label, EDITION_DATES.includes(key) ? shown_edition_date(v) : v]);
  }
  return out;
}

/** The fields of the edition dialog, with the metadata key each fills. */
export const EDITION_FIELDS: { key: string; label: string; yesNo?: boolean }[] = [
  { key: 'nature', label: 'Nature' },
  { key: 'abrogatory', label: 'Rectificatif abrogatoire', yesNo: true },
  { key: 'versionDate', label: 'Date de version' },
  { key: 'editionDate', label: 'Date d’édition' },
  { key: 'sourceState', label: 'État' },
  { key: 'applicationRaw', label: 'Date d’application' },
  { key: 'sourceReference', label: 'Référentiel' },
  { key: 'referenceTexts', label: 'Textes de référence' },
  { key: 'status', label: 'Statut' },
  { key: 'reference', label: 'Référence' },
  { key: 'observations', label: 'Observations' },
  { key: 'operatingSafety', label: 'Sécurité de l’exploitation', yesNo: true },
  { key: 'transferable', label: 'Cessible', yesNo: true },
];

/** The edition dialog's dates: typed JJ/MM/AAAA, stored AAAA-MM-JJ as the version labels and the catalogue read them. */
export const EDITION_DATES = ['versionDate', 'editionDate'];

/** A stored date as the dialog shows it: JJ/MM/AAAA when it is a calendar date, as stored otherwise. */
export function shown_edition_date(stored: string): string {
  const iso = footer_date(stored);
  return iso && /^\d{4}-\d{2}-\d{2}$/.test(stored.trim()) ? `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}` : stored;
}

/** What the dialog stores for a typed date: AAAA-MM-JJ, the empty text, the stored value left untouched (a
 * source's own wording), or null when the date cannot be read. */
export function stored_edition_date(typed: string, stored: string): string | null {
  const t = typed.trim();
  if (!t) return '';
  if (t === shown_edition_date(stored).trim()) return stored;
  return footer_date(t) || null;
}

interface Validation {
  decision?: string;
  edition_revision?: number;
  document_revision?: number;
}

/** "Validé par l’administrateur", the latest decision on the current revisions, else "À vérifier". */
export function validation_state(e: LibraryEdition, documentRevision?: number): string {
  if (e.adminImported) return 'Validé par l’administrateur';
  const list = (Array.isArray(e.validations) ? (e.validations as Validation[]) : []).filter(
    (v) => v.edition_revision === Number(e.revision ?? 0) && (documentRevision === undefined || v.document_revision === documentRevision),
  );
  const latest = list[list.length - 1];
  if (latest?.decision === 'approved') return 'Validé';
  if (latest?.decision === 'rejected') return 'Validation refusée';
  return 'À vérifier';
}

export const RELATION_KINDS: Record<string, string> = {
  associated: 'Document associé',
  completes: 'Complète',
  amends: 'Modifie / rectifie',
  replaces: 'Remplace',
  repeals: 'Abroge',
};

export const HISTORY_LABELS: Record<string, string> = {
  document: 'Notice enregistrée',
  deleteDocument: 'Référentiel supprimé',
  importPdf: 'PDF importé par l’administrateur',
  edition: 'Édition enregistrée',
  archive: 'Archivage / restauration',
  category: 'Classement enregistré',
  deleteCategory: 'Classement supprimé',
  classify: 'Rattachements modifiés',
  relation: 'Lien ajouté',
  declareAssociated: 'Document associé déclaré',
  document_declared: 'Document déclaré',
  unlink: 'Lien retiré',
  validate: 'Validation interne',
  grantValidation: 'Habilitation de validation',
  usage: 'Usage déclaré',
  removeUsage: 'Usage retiré du brouillon',
  ruleUsage: 'Source de règle déclarée',
  deleteEdition: 'Import inutilisé supprimé',
  file_attached: 'Fichier associé',
};

/** A category's names from the root, joined by " › " (a cycle or a missing parent ends the walk). */
export function category_path(categories: { id: string; name: string; parent_id?: string | null; parentId?: string | null }[], id: string): string {
  const names: string[] = [];
  const seen = new Set<string>();
  let current = categories.find((c) => c.id === id);
  while (current && !seen.has(current.id)) {
    seen.add(current.id);
    names.unshift(current.name);
    const parent = current.parent_id ?? current.parentId;
    current = parent ? categories.find((c) => c.id === parent) : undefined;
  }
  return names.join(' › ');
}

/** Where a file of an edition stands on this workstation. */
export function file_availability(f: { available?: boolean }, official: boolean): string {
  if (f.available !== false) return 'Disponible hors ligne sur ce poste';
  return official ? 'Téléchargé à la première ouverture' : 'Fichier local manquant';
}

/** Aliases typed one per line: trimmed, blank lines dropped, each once. */
export function aliases_of(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split('\n')) {
    const a = line.trim();
    if (a && !out.includes(a)) out.push(a);
  }
  return out;
}

/** The text of a catalogue import's answer. */
export function catalog_import_text(reply: { imported?: number; existing?: number } | null | undefined): string {
  const n = Number(reply?.imported ?? 0);
  const m = Number(reply?.existing ?? 0);
  const one = (k: number, a: string, b: string) => `${k} ${k > 1 ? b : a}`;
  return `Catalogue importé : ${one(n, 'PDF ajouté', 'PDF ajoutés')} · ${one(m, 'déjà présent', 'déjà présents')}.`;
}

/** True for the refusal of a batch whose PDF has not passed its business review yet. */
export function review_required(message: string): boolean {
  return /approuvé avant publication/.test(message);
}

export const REVIEW_STEPS = [
  'Revue métier requise : le PDF doit être approuvé avant publication.',
  'Ouvrir « Documents à valider » dans l’administration.',
  'Ouvrir le lot concerné, examiner et approuver l’édition actuelle.',
  'Publier ce même lot.',
  'Ne réimportez pas le PDF.',
];

export const ONE_PDF_MESSAGE = 'Choisissez un seul PDF à la fois.';

/**
 * The file dropped on the import: exactly one ".pdf". The window's web view gives a dropped file's path; a
 * browser does not, and the file is then chosen through the dialog.
 */
export function dropped_pdf(files: { name: string; path?: string }[]): { path: string } | { error: string } | { choose: true } {
  if (files.length !== 1 || !/\.pdf$/i.test(files[0].name)) return { error: ONE_PDF_MESSAGE };
  return files[0].path ? { path: files[0].path } : { choose: true };
}

/**
 * The warning over local notices whose number an official notice also bears (our own wording): each number once,
 * in the order the status gives; nothing when there is none.
 */
export function identity_conflicts_text(status: { identityConflicts?: unknown } | null | undefined): string | null {
  const numbers: string[] = [];
  for (const n of Array.isArray(status?.identityConflicts) ? status!.identityConflicts : []) {
    if (typeof n === 'string' && !numbers.includes(n)) numbers.push(n);
  }
  if (!numbers.length) return null;
  const one = numbers.length === 1;
  return `Provenances distinctes à examiner : ${numbers.join(', ')}. ${one ? 'Cette notice locale porte' : 'Ces notices locales portent'} le numéro d’une notice officielle.`;
}

/**
 * The batch whose review can be opened: the one just sent from this screen, else the one the status says was sent
 * and not yet published, so that it survives a reload.
 */
export function sent_batch(sent: string | null, status: { submittedOperation?: unknown } | null | undefined): string | null {
  if (sent) return sent;
  return typeof status?.submittedOperation === 'string' && status.submittedOperation ? status.submittedOperation : null;
}

/** The line of a running remote operation: its label, then how far it got. */
export function progress_line(progress: { label?: unknown; done?: unknown; total?: unknown } | null | undefined): string {
  const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const label = typeof progress?.label === 'string' ? progress.label.trim() : '';
  return `${label ? `${label} · ` : ''}${count(progress?.done)} / ${count(progress?.total)}`;
}

/**
 * The lines of the comparison of local changes with the publication; none when there is nothing to publish. An
 * NS1 catalogue changed on its own is a change to publish too (its line is our own wording).
 */
export function review_lines(review: Record<string, unknown> | null | undefined): string[] {
  const count = (key: string) => (Array.isArray(review?.[key]) ? (review![key] as unknown[]).length : 0);
  const ns1 = review?.ns1Changed === true;
  if (!['added', 'editions', 'metadata', 'withdrawals'].some((k) => count(k)) && !ns1) return [];
  const lines = [
    `Documents ajoutés : ${count('added')}`,
    `Nouvelles éditions : ${count('editions')}`,
    `Notices modifiées : ${count('metadata')}`,
    `Documents retirés : ${count('withdrawals')}`,
  ];
  if (ns1) {
    const rows = typeof review?.ns1Rows === 'number' ? review.ns1Rows : 0;
    lines.push(`Catalogue NS1 modifié : ${rows} ${rows > 1 ? 'lignes' : 'ligne'}`);
  }
  return lines;
}

/** Removing the token of the chosen right from the native vault (our own wording). */
export const FORGET_TOKEN = 'Retirer le jeton du coffre';
export const FORGOTTEN_TOKEN = 'Jeton retiré du coffre.';
