// "Réserve": the choice of R on a record or a cell raises a new reserve or cites an open one.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import { add_reserve, cite_reserve, next_reserve_number, shown_reserves, type CahierVt, type Stamp } from './model';
import { set_cell, reserve_label } from './groups';
import type { ReserveTarget } from './fiche_context';
import { TypedInputFailure, keep_typed_input } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

/** The book once the target cites reserve n: a unit record, or a cell of a group fiche. */
export function cite(book: CahierVt, t: ReserveTarget, n: number, stamp: Stamp): CahierVt | null {
  return t.row ? set_cell(book, t.fiche, t.row, t.op, `R${n}`, stamp) : cite_reserve(book, t.fiche, t.op, n, stamp);
}

/** The form of the reserve dialog's input, kept on this device until the reserve is raised or cited: each
 *  dialog's under a key of its own, beginning with its book's. */
export const CELL_RESERVE_FORM = 'cahier_vt-reserve';
const cell_reserve_key = (bookId: string) => `${bookId}:reserve:${crypto.randomUUID()}`;
/** Whether a kept input of the dialog is one of this book's (earlier builds kept one under "<book>:reserve"). */
export const reserve_of_book = (key: string, bookId: string) => key === `${bookId}:reserve` || key.startsWith(`${bookId}:reserve:`);

/** The dialog's input as typed: its cell, the R chosen and the new reserve's texts. */
export interface CellReserveInput {
  target: ReserveTarget;
  mode: 'new' | 'cite';
  identification: string;
  blocking: boolean | null;
  cited: number | null;
}

export function CellReserve(props: {
  book: CahierVt;
  bookId: string;
  projectId: string;
  target: ReserveTarget;
  stamp: Stamp;
  /** The input taken back after a reload. */
  resumed?: DraftEntry<CellReserveInput>;
  onClose: () => void;
  onDone: (b: CahierVt | null) => void;
}) {
  const open = () => props.book.reserves.filter((r) => !r.lift);
  const next = next_reserve_number(props.book);
  const [mode, setMode] = createSignal<'new' | 'cite'>(props.resumed?.value.mode ?? 'new');
  const [identification, setIdentification] = createSignal(props.resumed?.value.identification ?? props.target.context);
  const [blocking, setBlocking] = createSignal<boolean | null>(props.resumed?.value.blocking ?? null);
  const [query, setQuery] = createSignal('');
  const [cited, setCited] = createSignal<number | null>(props.resumed?.value.cited ?? null);
  const matching = () => shown_reserves({ ...props.book, reserves: open() }, query(), false, false);
  // What is typed is kept on this device from the first key: the book offers it back after a reload.
  const input = (): CellReserveInput => ({ target: props.target, mode: mode(), identification: identification(), blocking: blocking(), cited: cited() });
  const key = props.resumed?.key ?? cell_reserve_key(props.bookId);
  const typed = keep_typed_input({
    form: CELL_RESERVE_FORM,
    projectId: props.projectId,
    key: () => key,
    resumed: props.resumed,
    label: () => `Réserve · ${identification().trim() || props.target.context}`,
    value: input,
    dirty: () => !!props.resumed || identification() !== props.target.context || blocking() !== null || mode() !== 'new' || cited() !== null,
  });
  const done = (b: CahierVt | null) => {
    // In the book now, kept with it until it is saved.
    if (b) typed.saved();
    props.onDone(b);
  };
  const create = () => {
    const made = add_reserve(props.book, identification(), blocking());
    done(cite(made.book, props.target, made.reserve.number, props.stamp));
  };
  const citeIt = (n: number) => done(cite(props.book, props.target, n, props.stamp));
  return (
    <Modal title="Réserve" onClose={props.onClose}>
      <div class="vt-form">
      <p class="field-hint">{props.target.context}</p>
      <TypedInputFailure input={typed} />
      <div class="button-row" role="group" aria-label="Nouvelle réserve ou réserve citée">
        <button type="button" class="button" classList={{ primary: mode() === 'new', secondary: mode() !== 'new' }} aria-pressed={mode() === 'new'} onClick={() => setMode('new')}>
          Nouvelle R{next}
        </button>
        <Show when={open().length > 0}>
          <button type="button" class="button" classList={{ primary: mode() === 'cite', secondary: mode() !== 'cite' }} aria-pressed={mode() === 'cite'} onClick={() => setMode('cite')}>
            Citer une réserve ouverte {open().length}
          </button>
        </Show>
      </div>
      <Show
        when={mode() === 'new'}
        fallback={
          <div class="form-stack">
            <Show when={open().length > 4}>
              <label class="visually-hidden" for="vt-cite-search">Rechercher une réserve ouverte</label>
              <input id="vt-cite-search" class="input" type="search" placeholder="Rechercher un numéro, une installation, un constat…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
            </Show>
            <fieldset class="fieldset">
              <legend>Réserves ouvertes</legend>
              <For each={matching()}>
                {(r) => (
                  <label class="checkbox-row" onDblClick={() => citeIt(r.number)}>
                    <input type="radio" name="vt-cite" checked={cited() === r.number} onChange={() => setCited(r.number)} />
                    {reserve_label(r.number)} · {r.identification || 'Sans identification'}
                  </label>
                )}
              </For>
            </fieldset>
            <DialogActions onCancel={props.onClose} onConfirm={() => citeIt(cited()!)} disabled={cited() === null}>
              Citer R{cited() ?? ''}
            </DialogActions>
          </div>
        }
      >
        <div class="form-stack">
          <div class="field">
            <label class="field-label" for="vt-new-reserve">Identification de la réserve</label>
            <input id="vt-new-reserve" class="input" maxLength={4000} placeholder="Installation — constat observé" value={identification()} onInput={(e) => setIdentification(e.currentTarget.value)} />
          </div>
          <fieldset class="fieldset">
            <legend>Qualification</legend>
            <label class="checkbox-row">
              <input type="checkbox" checked={blocking() === true} onChange={(e) => setBlocking(e.currentTarget.checked ? true : null)} /> Bloquant
            </label>
            <label class="checkbox-row">
              <input type="checkbox" checked={blocking() === false} onChange={(e) => setBlocking(e.currentTarget.checked ? false : null)} /> Non bloquant
            </label>
          </fieldset>
          <DialogActions onCancel={props.onClose} onConfirm={create}>Créer R{next}</DialogActions>
        </div>
      </Show>
      </div>
    </Modal>
  );
}
