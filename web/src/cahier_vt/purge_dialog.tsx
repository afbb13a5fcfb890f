// The purge of a trashed book: erased at once here, on the server and on the members' workstations, with
// its reserves, photos and the anomaly sheets raised from them. A trace can be kept first.
import { Show, createSignal, onMount } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import { plural } from '../ui/format';
import { toast_failure } from '../ui/toast';
import { cahiers, type BookView } from '../api/cahier_vt';
import { display_number, words, type CahierVt } from './model';
import { BookTrace } from './book_trace';
import { confirmation_of, purged_text } from './trash_rules';

/** "cahier VT", "cahier de contrôles": the book's label as a sentence says it. */
export function book_word(book: Pick<CahierVt, 'kind'>): string {
  const label = words(book).book;
  return label[0].toLowerCase() + label.slice(1);
}

export function purge_counts(c: { reserves: number; photos: number; fiches: number }): string {
  return `Seront effacés : ${plural(c.reserves, 'réserve', 'réserves')}, ${plural(c.photos, 'photo', 'photos')} et ${plural(c.fiches, 'fiche d’anomalie', 'fiches d’anomalie')}.`;
}

export function PurgeDialog(props: {
  view: BookView;
  project: { name: string; details?: Record<string, string> };
  onClose: () => void;
  onPurged: (done: string) => void;
}) {
  const book = () => props.view.cahier;
  const [counts, setCounts] = createSignal<{ reserves: number; photos: number; fiches: number } | null>(null);
  const [typed, setTyped] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  onMount(async () => {
    try {
      setCounts(await cahiers.purge_summary(props.view.id));
    } catch {
      // The book itself still says how many reserves go.
      setCounts({ reserves: book().reserves.length, photos: 0, fiches: 0 });
    }
  });
  const purge = async () => {
    setBusy(true);
    try {
      await cahiers.purge(props.view.id, confirmation_of(typed(), book().header));
      props.onPurged(purged_text(book()));
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={`Supprimer définitivement ce ${book_word(book())} ?`} onClose={props.onClose} busy={busy()} wide>
      <div class="form-stack">
        <p class="dialog-text">
          Le cahier est effacé tout de suite, sur ce poste, sur le serveur et sur les postes des membres du chantier : pointages, réserves, photos, historique et FA créées depuis ses réserves. Aucune restauration possible.
        </p>
        <p class="notice" role="status" data-testid="vt-purge-counts">{counts() ? purge_counts(counts()!) : 'Calcul…'}</p>
        <BookTrace id={props.view.id} book={book()} project={props.project} />
        <div class="field">
          <label class="field-label" for="vt-purge-number">Saisissez le numéro du cahier pour confirmer.</label>
          <p id="vt-purge-number-hint" class="field-hint">{display_number(book().header)}</p>
          <input id="vt-purge-number" aria-describedby="vt-purge-number-hint" class="input" autocomplete="off" value={typed()} disabled={busy()} onInput={(e) => setTyped(e.currentTarget.value)} />
        </div>
        <DialogActions onCancel={props.onClose} onConfirm={() => void purge()} danger busy={busy()} disabled={!typed().trim()}>
          {busy() ? 'Suppression…' : 'Supprimer définitivement'}
        </DialogActions>
      </div>
    </Modal>
  );
}
