// What a VT book's trash and purge send to confirm, and what they say once done.
import { display_number, words, type CahierVt } from './model';

/** "Cahier VT 77-0": the book as the list names it. */
const book_name = (book: Pick<CahierVt, 'kind' | 'header'>) => `${words(book).book} ${display_number(book.header)}`;

export const trashed_text = (book: Pick<CahierVt, 'kind' | 'header'>) =>
  `${book_name(book)} mis à la corbeille : vous pouvez le restaurer pendant 30 jours.`;

export const purged_text = (book: Pick<CahierVt, 'kind' | 'header'>) => `${book_name(book)} supprimé définitivement.`;

/**
 * What is sent to confirm a trash or a purge: the book's number as shown ("77-0"), also when the number alone was
 * typed ("77", what the creation form's "Numéro" held); anything else as typed, for the core to refuse.
 */
export function confirmation_of(typed: string, header: Pick<CahierVt['header'], 'number' | 'indice'>): string {
  const t = typed.trim();
  return t !== '' && t === header.number.trim() ? display_number(header) : typed;
}
