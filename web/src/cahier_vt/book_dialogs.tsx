// The dialogs of a book's state changes: validating the preparation, closing, the next edition and the trash.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import { toast_failure } from '../ui/toast';
import type { Project } from '../api/projects';
import { cahiers } from '../api/cahier_vt';
import { display_number, issue_groups, issue_text, type CahierVt } from './model';
import { BookTrace } from './book_trace';
import { book_word } from './purge_dialog';
import { confirmation_of, trashed_text } from './trash_rules';
import { s } from './all_conform';
import type { OpenBook } from './book_session';

export function ValidateDialog(props: { book: CahierVt; onClose: () => void; onConfirm: () => void }) {
  return (
    <Modal title="Valider la préparation" onClose={props.onClose}>
      <ol>
        <li>Préparation : Terminée</li>
        <li>Exécution : Pointage des fiches</li>
        <li>Clôture : Plus tard</li>
      </ol>
      <p class="dialog-text">{props.book.header.preparation.visa ? 'Le visa déjà inscrit est conservé.' : 'Votre visa et la date seront inscrits dans cette case.'}</p>
      <Show when={props.book.fiches.length === 0}>
        <p class="notice notice-warning">Aucune fiche dans le cahier : les agents n’auront rien à pointer.</p>
      </Show>
      <DialogActions onCancel={props.onClose} onConfirm={props.onConfirm}>Valider et passer au pointage</DialogActions>
    </Modal>
  );
}

export function CloseDialog(props: { book: CahierVt; issues: unknown[]; onClose: () => void; onComplete: () => void; onConfirm: () => void }) {
  const open = () => props.book.reserves.filter((r) => !r.lift).length;
  const g = () => issue_groups(props.issues);
  return (
    <Modal title={props.issues.length ? 'Clôture impossible pour l’instant' : 'Clôturer le cahier'} onClose={props.onClose}>
      <Show
        when={props.issues.length === 0}
        fallback={
          <>
            <p class="dialog-text">{g().total} point{s(g().total)} à compléter dans {g().fiches} fiche{s(g().fiches)}.</p>
            <ul class="alert-list">
              <For each={props.issues.slice(0, 12)}>{(i) => <li>{issue_text(i, props.book)}</li>}</For>
            </ul>
            <DialogActions onConfirm={props.onComplete}>Compléter les fiches</DialogActions>
          </>
        }
      >
        <p class="dialog-text">Toutes les fiches sont pointées et visées.</p>
        <p class="dialog-text">
          {open() > 0 ? `${open()} réserve${s(open())} ouverte${s(open())} : la levée reste possible après la clôture.` : 'Aucune réserve ouverte.'}
        </p>
        <p class="dialog-text">Le cahier devient définitif : il ne pourra plus être supprimé, seulement archivé.</p>
        <DialogActions onCancel={props.onClose} onConfirm={props.onConfirm}>Viser et clôturer</DialogActions>
      </Show>
    </Modal>
  );
}

export function EditionDialog(props: { onClose: () => void; onConfirm: () => void }) {
  return (
    <Modal title="Créer l’édition suivante ?" onClose={props.onClose}>
      <p class="dialog-text">Un nouveau cahier est créé avec l’indice suivant. Il reprend la page de garde, les pièces 1, 2 et 3 et la liste des fiches, sans les pointages ni les réserves.</p>
      <p class="dialog-text">Cette édition reste inchangée et consultable.</p>
      <DialogActions onCancel={props.onClose} onConfirm={props.onConfirm}>Créer l’édition suivante</DialogActions>
    </Modal>
  );
}

export function TrashDialog(props: { s: OpenBook; id: string; project: Project; onClose: () => void; onDone: (done: string) => void }) {
  const [typed, setTyped] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const number = () => display_number(props.s.book().header);
  const trash = async () => {
    if (!(await props.s.saved_first())) return;
    setBusy(true);
    try {
      await cahiers.trash(props.id, props.s.auto.revision, confirmation_of(typed(), props.s.book().header));
      props.onDone(trashed_text(props.s.book()));
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={`Mettre ce ${book_word(props.s.book())} à la corbeille ?`} onClose={props.onClose} busy={busy()} wide>
      <div class="form-stack">
        <p class="dialog-text">
          Le cahier ne sera plus accessible aux membres du chantier, ni sur ce poste ni sur le serveur. Vous pourrez le restaurer pendant 30 jours ; passé ce délai, il sera supprimé définitivement avec ses pointages, ses réserves et son historique.
        </p>
        <BookTrace id={props.id} book={props.s.book()} project={props.project} />
        <p class="dialog-text">
          Un cahier clôturé n’est jamais supprimé : il est conservé pendant toute la durée de vie de l’installation ({props.s.w().instruction}).
        </p>
        <div class="field">
          <label class="field-label" for="vt-trash-number">Saisissez le numéro du cahier pour confirmer.</label>
          <p id="vt-trash-number-hint" class="field-hint">{number()}</p>
          <input id="vt-trash-number" aria-describedby="vt-trash-number-hint" class="input" autocomplete="off" value={typed()} onInput={(e) => setTyped(e.currentTarget.value)} />
        </div>
        <DialogActions onCancel={props.onClose} onConfirm={() => void trash()} danger busy={busy()} disabled={!typed().trim()}>
          Mettre à la corbeille
        </DialogActions>
      </div>
    </Modal>
  );
}
