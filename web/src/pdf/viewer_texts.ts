// The viewer's own sentences: its search result, the advice of each kind of source, an unreadable PDF.
import { message_of } from '../bridge';

export const FILE_ADVICE = 'Téléchargez-le pour l’ouvrir avec un autre lecteur.';
export const REFERENCE_ADVICE = 'Essayez le lecteur externe.';
export const WITHDRAWN_NOTE = 'Retiré du catalogue courant — copie historique conservée.';
/** "<i> / <n> occurrence(s)", with the incomplete reading said when the text layer could not be read whole. */
export function result_text(current: number, total: number, incomplete: boolean): string {
  if (total <= 0) return incomplete ? 'Recherche incomplète' : 'Aucun résultat';
  const found = `${current} / ${total} ${total > 1 ? 'occurrences' : 'occurrence'}`;
  return incomplete ? `${found} · Recherche incomplète` : found;
}

/** A reference's edition under its title: a server that already labels its editions "Version …" is not prefixed twice. */
export function edition_text(version: string | undefined | null): string {
  const v = (version ?? '').trim();
  if (!v) return '';
  return /^version\b/i.test(v) ? v : `Version ${v}`;
}

/** The message of a PDF that cannot be read, with the advice of its kind of source. */
export function unreadable_message(failure: unknown, reference: boolean): string {
  const advice = reference ? REFERENCE_ADVICE : FILE_ADVICE;
  if ((failure as { name?: string })?.name === 'PasswordException') return `Ce PDF est protégé par mot de passe. ${advice}`;
  if (failure && typeof failure === 'object' && typeof (failure as { code?: unknown }).code === 'string') return message_of(failure);
  return `Impossible de lire ce PDF dans l’application. ${advice}`;
}

