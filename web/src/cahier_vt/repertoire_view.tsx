// The repertoire of fiches: the list in its order with the attached fiches under their origin, moves by
// button or by dragging, the classification by centre, the additions and the search-table import, and the
// selected fiche with its pointing.
import { For, Show, createSignal, type JSX } from 'solid-js';
import { ArrowDown, ArrowUp, FileSpreadsheet, Plus, Trash2 } from '../ui/icons';
import { RESULT_LEGEND, fiche_progress, type CahierVt, type Fiche } from './model';
import { fiche_code, layout_of } from './layout';
import { centre_order_changes, by_centre, may_configure, move, move_to, origins } from './repertoire';
import { confided, type FicheContext } from './fiche_context';
import { ADD_FICHE_FORM, AddFiche, of_book, type AddFicheInput } from './add_fiche';
import type { DraftEntry } from '../session/drafts';
import { WaitingInputs, waiting_inputs } from '../session/form_draft';
import { DeleteFiche, deleted_text } from './delete_fiche';
import { ImportTable } from './import_table';
import { FicheView } from './fiche_view';

const MOVE_REFUSED = 'Déplacement impossible : chaque fiche garde sa fiche d’origine.';

export function RepertoireView(props: { ctx: FicheContext; bookId: string; projectId: string; manager: boolean; selected: string | null; link: (fiche: Fiche) => JSX.Element }) {
  const book = () => props.ctx.book();
  const marche = () => layout_of(book()) === 'marche';
  const [dialog, setDialog] = createSignal<null | 'add' | 'import' | { delete: Fiche }>(null);
  const [note, setNote] = createSignal('');
  // What the last deletion did: the dialog is gone, the list says it.
  const [done, setDone] = createSignal('');
  const [dragged, setDragged] = createSignal<string | null>(null);
  const origin = () => origins(book());
  const configurable = (f: Fiche) => {
    const c = confided(props.ctx.missions(), props.bookId, f);
    return !c.whole && c.rows.size === 0 && may_configure(f, props.ctx.me, props.ctx.configure(), props.ctx.canAdd());
  };
  const reorder = (next: CahierVt | null) => {
    setDone('');
    if (next) {
      setNote('');
      props.ctx.change(next);
    } else setNote(MOVE_REFUSED);
  };
  const title = (f: Fiche) => `${fiche_code(book(), f)} ${f.templateTitle} · ${f.identification}`;
  const selected = () => book().fiches.find((f) => f.id === props.selected) ?? null;
  // A fiche typed in its dialog and not added (a reload, a closed tab): offered back above the list.
  const waitingAdd = waiting_inputs<AddFicheInput>([ADD_FICHE_FORM], props.projectId, () => dialog() === null);
  // Taken back in one tap: the dialog opens with what was typed in it.
  const [resumedAdd, setResumedAdd] = createSignal<DraftEntry<AddFicheInput> | undefined>(undefined);
  const openAdd = (draft?: DraftEntry<AddFicheInput>) => {
    setResumedAdd(draft);
    setDialog('add');
  };
  return (
    <div class="stack">
      <WaitingInputs
        waiting={waitingAdd}
        hidden={!props.ctx.canAdd()}
        only={(e) => of_book(e.key, props.bookId)}
        onResume={openAdd}
      />
      <div class="toolbar">
        <Show when={props.ctx.canAdd()}>
          <button type="button" class="button primary" onClick={() => openAdd()}>
            <Plus size={16} aria-hidden="true" /> Ajouter une fiche au répertoire
          </button>
          <Show when={marche()}>
            <button type="button" class="button secondary" onClick={() => setDialog('import')}>
              <FileSpreadsheet size={16} aria-hidden="true" /> Importer le tableau de recherche
            </button>
          </Show>
        </Show>
        <Show when={marche() && props.ctx.configure() && centre_order_changes(book())}>
          <button
            type="button"
            class="button secondary"
            title="Regroupe les fiches de chaque centre, familles comprises, dans l’ordre d’apparition des centres"
            onClick={() => reorder(by_centre(book()))}
          >
            Classer par centre
          </button>
        </Show>
      </div>
      <p class="field-hint">{RESULT_LEGEND}</p>
      <Show when={note()}><p class="field-error" role="alert">{note()}</p></Show>
      <Show when={done()}><p class="field-hint" role="status">{done()}</p></Show>
      <Show when={book().fiches.length === 0}>
        <p class="empty-state">Aucune fiche dans le cahier.</p>
      </Show>
      <Show when={book().fiches.length > 0}>
        <div class="table-scroll">
          <table class="table" aria-label="Répertoire des fiches">
            <thead>
              <tr>
                <th scope="col">N°</th>
                <th scope="col">Fiche</th>
                <Show when={marche()}><th scope="col">Centre</th></Show>
                <th scope="col">Avancement</th>
                <th scope="col"><span class="visually-hidden">Actions</span></th>
              </tr>
            </thead>
            <tbody>
              <For each={book().fiches}>
                {(f, i) => {
                  const p = () => fiche_progress(book(), f);
                  const attached = () => origin()[i()] !== -1;
                  return (
                    <tr
                      classList={{ 'vt-attached': attached(), 'vt-selected': f.id === props.selected }}
                      draggable={configurable(f)}
                      onDragStart={(e) => { setDragged(f.id); e.dataTransfer?.setData('text/plain', f.id); }}
                      onDragOver={(e) => dragged() && e.preventDefault()}
                      onDrop={(e) => {
                        e.preventDefault();
                        const id = dragged();
                        setDragged(null);
                        if (id && id !== f.id) reorder(move_to(book(), id, i()));
                      }}
                    >
                      <td>{i() + 1}</td>
                      <td>
                        <button type="button" class="link-button" aria-current={f.id === props.selected ? 'true' : undefined} onClick={() => props.ctx.select(f.id)}>
                          {attached() ? '↳ ' : ''}{title(f)}
                        </button>
                      </td>
                      <Show when={marche()}><td>{typeof f.centre === 'string' ? f.centre : ''}</td></Show>
                      <td>{p().done}/{p().total}</td>
                      <td>
                        <Show when={configurable(f)}>
                          <span class="button-row">
                            <button type="button" class="icon-button" aria-label={`Monter ${title(f)}`} title="Monter" onClick={() => reorder(move(book(), f.id, -1))}>
                              <ArrowUp size={16} aria-hidden="true" />
                            </button>
                            <button type="button" class="icon-button" aria-label={`Descendre ${title(f)}`} title="Descendre" onClick={() => reorder(move(book(), f.id, 1))}>
                              <ArrowDown size={16} aria-hidden="true" />
                            </button>
                            <button type="button" class="icon-button" aria-label={`Supprimer ${title(f)}`} title="Supprimer" onClick={() => setDialog({ delete: f })}>
                              <Trash2 size={16} aria-hidden="true" />
                            </button>
                          </span>
                        </Show>
                      </td>
                    </tr>
                  );
                }}
              </For>
            </tbody>
          </table>
        </div>
      </Show>
      <Show when={selected()}>
        {(f) => <FicheView ctx={props.ctx} fiche={props.ctx.shown(f())} bookId={props.bookId} projectId={props.projectId} manager={props.manager} configurable={configurable(f())} link={props.link(f())} />}
      </Show>
      <Show when={dialog() === 'add'}>
        <AddFiche
          book={book()}
          bookId={props.bookId}
          resumed={resumedAdd()}
          projectId={props.projectId}
          me={props.ctx.me}
          configure={props.ctx.configure()}
          onClose={() => setDialog(null)}
          onAdd={(next, first) => {
            props.ctx.change(next);
            props.ctx.select(first);
            setDialog(null);
          }}
        />
      </Show>
      <Show when={dialog() === 'import'}>
        <ImportTable
          book={book()}
          me={props.ctx.me}
          onClose={() => setDialog(null)}
          onDone={(next, first) => {
            props.ctx.change(next);
            if (first) props.ctx.select(first);
            setDialog(null);
          }}
        />
      </Show>
      <Show when={(() => { const d = dialog(); return typeof d === 'object' && d ? d.delete : null; })()}>
        {(f) => <DeleteFiche book={book()} fiche={f()} onClose={() => setDialog(null)} onDone={(next) => { setDone(deleted_text(title(f()), book().fiches.length - next.fiches.length - 1)); props.ctx.change(next); setDialog(null); }} />}
      </Show>
    </div>
  );
}
