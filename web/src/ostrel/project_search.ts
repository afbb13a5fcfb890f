// What the search of one project's documents shows: each source's hits made one kind of result, the
// summary of a search and the wording of its limits. Pure: the state function calls the commands.
import type { KnowledgeHit, KnowledgeSearch } from '../api/project_knowledge';

/** The sources offered, each with its own preparation and search commands. */
export type SourceId = 'workstation' | 'archives' | 'versions' | 'server';
export const SOURCES: { id: SourceId; label: string; plural: string }[] = [
  { id: 'workstation', label: 'Documents disponibles sur ce poste', plural: 'fiches' },
  { id: 'archives', label: 'PDF archivés présents sur ce poste', plural: 'archives' },
  { id: 'versions', label: 'Fiches enregistrées sur ce poste', plural: 'versions' },
  { id: 'server', label: 'Fiches et plans partagés sur le serveur', plural: 'versions partagées' },
];

export type ResultKind = 'document' | 'private' | 'marker' | 'version' | 'archive';

export interface Result {
  key: string;
  kind: ResultKind;
  /** Read online from the server rather than from this workstation. */
  online: boolean;
  hit: KnowledgeHit;
}

export const OCR_LIMIT = 'Documents du chantier : texte lu par OCR Mistral, à vérifier sur le PDF d’origine.';
export const NOTHING_FOUND = 'Aucun passage trouvé dans ce périmètre. Cela ne prouve pas l’absence d’information dans les autres documents.';
export const UNAVAILABLE = 'Source indisponible';

const REVIEW: Record<string, string> = {
  pending: 'À revoir',
  review: 'À revoir',
  accepted: 'Accepté dans le plan',
  rejected: 'Rejeté',
  deferred: 'Différé',
};
/** The review state of a plan marker, as its decision names it. */
export const review_label = (decision: string | null | undefined): string => REVIEW[decision ?? ''] ?? 'État inconnu';

/** The kind of a hit, from the source it came through and what it carries. */
export function kind_of(hit: KnowledgeHit, fallback: ResultKind): ResultKind {
  switch (hit.sourceKind) {
    case 'geoPlan':
      return 'marker';
    case 'privateDocument':
      return 'private';
    case 'localVersion':
    case 'remoteVersion':
      return 'version';
    case 'projectDocument':
      return 'document';
    case 'archive':
      return 'archive';
    default:
      if (hit.geoPlanId) return 'marker';
      if (hit.privateSourceId) return 'private';
      if (hit.documentId) return 'document';
      if (hit.artifactId) return 'archive';
      if (hit.versionId) return 'version';
      return fallback;
  }
}

export const results_of = (reply: KnowledgeSearch | null | undefined, fallback: ResultKind, online = false): Result[] =>
  (reply?.items ?? []).map((hit) => ({ key: `${fallback}:${hit.id}`, kind: kind_of(hit, fallback), online, hit }));

/** "<document number> · " then where in it the passage lies. */
export function heading(r: Result): string {
  const h = r.hit;
  const number = (r.kind === 'document' ? h.title : h.documentNumber) || 'Document';
  const where =
    r.kind === 'document'
      ? h.indice
        ? `indice ${h.indice} · page ${h.page}`
        : `page ${h.page}`
      : r.kind === 'private'
        ? `page ${h.page}`
        : `révision ${h.revision ?? '—'}`;
  return `${number} · ${where}`;
}

const date_time = (text: string | null | undefined): string => {
  const t = text ? Date.parse(text) : NaN;
  return Number.isFinite(t) ? new Date(t).toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' }) : '—';
};
export const format_date_time = date_time;

/** "Version enregistrée le <date> · " (not for private pages), then where it is read from. */
export function saved_line(r: Result): string {
  const where = r.online ? 'En ligne' : 'Disponible sur ce poste';
  if (r.kind === 'private') return where;
  return `Version enregistrée le ${date_time(r.kind === 'document' ? r.hit.uploadedAt : r.hit.createdAt)} · ${where}`;
}

export function kind_line(r: Result): string {
  const kind = {
    document: `Document du chantier · ${r.hit.poste || 'Poste non renseigné'} · texte OCR à vérifier`,
    private: 'Page privée · extraction à vérifier',
    marker: 'Repère de plan géographique',
    version: 'Données de fiche · PDF non fourni par cette source',
    archive: 'Archive PDF locale',
  }[r.kind];
  return `${kind}${r.online ? ' · Version partagée sur le serveur' : ' · Version conservée localement'}`;
}

export const OPEN_LABEL: Record<ResultKind, string> = {
  document: 'Ouvrir le document à cette page',
  private: 'Ouvrir la page et le passage',
  marker: 'Consulter le repère et ses preuves',
  version: 'Consulter la version et ses liaisons',
  archive: 'Ouvrir la fiche archivée',
};

/** The summary of one search over a source's replies. */
export function summary_of(source: SourceId, replies: (KnowledgeSearch | null)[]): string {
  const main = replies[0];
  const plural = SOURCES.find((s) => s.id === source)!.plural;
  const partial = replies.some((r) => r?.partial);
  return `${main?.indexedArchives ?? 0} / ${main?.totalArchives ?? 0} dernières ${plural} indexées · ${partial ? 'Résultats ou index partiels' : 'Index disponible pour ce périmètre'}`;
}

/** The private pages' coverage, when they were searched. */
export function pages_line(reply: KnowledgeSearch | null): string | null {
  if (!reply || reply.knownPages === undefined) return null;
  const n = reply.unpreparedSources ?? 0;
  return `Pages privées examinées : ${reply.examined ?? 0} / ${reply.knownPages} pages connues · ${n} document${n > 1 ? 's' : ''} dont le nombre de pages reste à préparer.`;
}

/** Every limit the searches named, once, with the OCR one when project documents matched. */
export function limitations_of(replies: (KnowledgeSearch | null)[], results: Result[]): string[] {
  const all = replies.flatMap((r) => r?.limitations ?? []);
  if (results.some((r) => r.kind === 'document')) all.push(OCR_LIMIT);
  return [...new Set(all)];
}
