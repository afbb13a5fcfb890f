// "Réserve": the choice of R on a record or a cell raises a new reserve or cites an open one.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import { add_reserve, cite_reserve, next_reserve_number, shown_reserves, type CahierVt, type Stamp } from './model';
import { set_cell, reserve_label } from './groups';
import type { ReserveTarget } from './fiche_context';

/** The book once the target cites reserve n: a unit record, or a cell of a group fiche. */
export function cite(book: CahierVt, t: ReserveTarget, n: number, stamp: Stamp): CahierVt | null {
  return t.row ? set_cell(book, t.fiche, t.row, t.op, `R${n}`, stamp) : cite_reserve(book, t.fiche, t.op, n, stamp);
}

export function CellReserve(props: { book: CahierVt; target: ReserveTarget; stamp: Stamp; onClose: () => void; onDone: (b: CahierVt | null) => void }) {
  const open = () => props.book.reserves.filter((r) => !r.lift);
  const next = next_reserve_number(props.book);
  const [mode, setMode] = createSignal<'new' | 'cite'>('new');
  const [identification, setIdentification] = createSignal(props.target.context);
  const [blocking, setBlocking] = createSignal<boolean | null>(null);
  const [query, setQuery] = createSignal('');
  const [cited, setCited] = createSignal<number | null>(null);
  const matching = () => shown_reserves({ ...props.book, reserves: open() }, query(), false, false);
  const create = () => {
    const made = add_reserve(props.book, identification(), blocking());
    props.onDone(cite(made.book, props.target, made.reserve.number, props.stamp));
  };
  const citeIt = (n: number) => props.onDone(cite(props.book, props.target, n, props.stamp));
  return (
    <Modal title="Réserve" onClose={props.onClose}>
      <div class="vt-form">
      <p class="field-hint">{props.target.context}</p>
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
