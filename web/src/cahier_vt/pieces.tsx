// Pieces 1 and 2: the reference documents and the aide-memoire texts, edited in place, reordered, and pasted
// from a spreadsheet in the columns' order; piece 2 adds the usual texts ("Socle VT" / "Socle Contrôles").
import { For, Index, Show, createSignal } from 'solid-js';
import { ArrowDown, ArrowUp } from '../ui/icons';
import { new_item_id, socle_to_add, words, type CahierVt } from './model';
import { layout_of } from './layout';

import { pasted_rows, type Column } from './paste';

function RowsEditor<R extends { id: string }>(props: {
  title: string;
  editable: boolean;
  rows: R[];
  columns: Column<R>[];
  empty: string;
  onChange: (rows: R[]) => void;
  blank: () => R;
  /** What the piece holds, said above its table. */
  intro?: string;
  /** A first column "N°" giving each row its number. */
  numbered?: boolean;
}) {
  const [paste, setPaste] = createSignal('');
  const [note, setNote] = createSignal('');
  const set = (i: number, key: string, value: string) => props.onChange(props.rows.map((row, j) => (j === i ? { ...row, [key]: value } : row)));
  const swap = (i: number, j: number) => {
    if (j < 0 || j >= props.rows.length) return;
    const list = [...props.rows];
    [list[i], list[j]] = [list[j], list[i]];
    props.onChange(list);
  };
  const addPasted = () => {
    const out = pasted_rows(paste(), props.columns, props.blank);
    props.onChange([...props.rows, ...out.rows]);
    setPaste('');
    setNote(out.unreadable.length ? `Dates illisibles laissées vides : ${out.unreadable.join(', ')}.` : '');
  };
  return (
    <section class="stack" aria-label={props.title}>
      <h2 class="section-title">{props.title}</h2>
      <Show when={props.intro}><p class="field-hint">{props.intro}</p></Show>
      <Show when={props.rows.length === 0}>
        <p class="empty-state">{props.empty}</p>
      </Show>
      <Show when={props.rows.length > 0}>
        <div class="table-scroll">
          <table class="table">
            <thead>
              <tr>
                <Show when={props.numbered}><th scope="col">N°</th></Show>
                <For each={props.columns}>{([, label]) => <th scope="col">{label}</th>}</For>
                <Show when={props.editable}><th scope="col"><span class="visually-hidden">Actions</span></th></Show>
              </tr>
            </thead>
            <tbody>
              <Index each={props.rows}>
                {(row, i) => (
                  <tr>
                    <Show when={props.numbered}><td>{i + 1}</td></Show>
                    {/* By position: the columns are made again with the book at every key, and cells keyed by them
                        would be too, losing the focus. */}
                    <Index each={props.columns}>
                      {(column) => (
                        <td>
                          {/* Dates are typed as text (YYYY-MM-DD): a refused one keeps what was typed. */}
                          <input class="input" placeholder={column()[2] === 'date' ? 'AAAA-MM-JJ' : undefined} aria-label={`${column()[1]} ligne ${i + 1}`} maxLength={300} readOnly={!props.editable} value={String(row()[column()[0]] ?? '')} onInput={(e) => set(i, column()[0], e.currentTarget.value)} />
                        </td>
                      )}
                    </Index>
                    <Show when={props.editable}>
                      <td class="button-row">
                        <button type="button" class="icon-button" aria-label={`Monter la ligne ${i + 1}`} onClick={() => swap(i, i - 1)}><ArrowUp size={16} aria-hidden="true" /></button>
                        <button type="button" class="icon-button" aria-label={`Descendre la ligne ${i + 1}`} onClick={() => swap(i, i + 1)}><ArrowDown size={16} aria-hidden="true" /></button>
                        <button type="button" class="button secondary" onClick={() => props.onChange(props.rows.filter((_, j) => j !== i))}>
                          Retirer<span class="visually-hidden"> la ligne {i + 1}</span>
                        </button>
                      </td>
                    </Show>
                  </tr>
                )}
              </Index>
            </tbody>
          </table>
        </div>
      </Show>
      <Show when={props.editable}>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => props.onChange([...props.rows, props.blank()])}>Ajouter une ligne</button>
        </div>
        <div class="field">
          <label class="field-label" for={`paste-${props.title}`}>Coller depuis Excel</label>
          <textarea id={`paste-${props.title}`} class="input" rows={2} value={paste()} onInput={(e) => setPaste(e.currentTarget.value)} />
          <p class="field-hint">Copiez les lignes dans Excel puis collez-les ici. Ordre des colonnes : {props.columns.map(([, l]) => l).join(', ')}.</p>
          <button type="button" class="button secondary" disabled={!paste().trim()} onClick={addPasted}>Ajouter les lignes collées</button>
          <Show when={note()}><p class="field-hint" role="status">{note()}</p></Show>
        </div>
      </Show>
    </section>
  );
}

export function ReferencesPiece(props: { book: CahierVt; editable: boolean; onChange: (b: CahierVt) => void }) {
  type Ref = CahierVt['references'][number] & { label?: string };
  const columns = (): Column<Ref>[] => [
    ...(layout_of(props.book) === 'marche' ? [['label', 'Libellé'] as Column<Ref>] : []),
    ['document', 'Documents'],
    ['editionDate', 'Date d’édition', 'date'],
    ['index', 'Indice de modification'],
    ['rectificatif', 'N° et date du dernier rectificatif'],
  ];
  return (
    <RowsEditor<Ref>
      title="Pièce 1 — Documents de référence"
      editable={props.editable}
      rows={props.book.references}
      columns={columns()}
      empty="Aucun document de référence."
      numbered
      onChange={(rows) => props.onChange({ ...props.book, references: rows })}
      blank={() => ({ id: new_item_id(), document: '', editionDate: '', index: '', rectificatif: '' })}
    />
  );
}

export const AIDE_MEMOIRE_INTRO =
  'Textes du référentiel applicables aux installations : n° d’identification, version en cours, date de version et titre.';

export function AideMemoirePiece(props: { book: CahierVt; editable: boolean; onChange: (b: CahierVt) => void }) {
  const badge = () => words(props.book).badge;
  return (
    <div class="stack">
      <Show when={props.editable}>
        <div class="button-row">
          <button type="button" class="button secondary" disabled={socle_to_add(props.book).length === 0} onClick={() => props.onChange({ ...props.book, aideMemoire: [...props.book.aideMemoire, ...socle_to_add(props.book)] })}>
            Socle {badge()}
          </button>
        </div>
      </Show>
      <RowsEditor
        title="Pièce 2 — Documents aide-mémoire"
        editable={props.editable}
        rows={props.book.aideMemoire}
        intro={AIDE_MEMOIRE_INTRO}
        numbered
        columns={[['identifier', 'N° d’identification'], ['version', 'Version'], ['versionDate', 'Date de version', 'date'], ['title', 'Titre']]}
        empty={`Aucun texte. « Socle ${badge()} » ajoute les 23 textes usuels des travaux de signalisation.`}
        onChange={(rows) => props.onChange({ ...props.book, aideMemoire: rows })}
        blank={() => ({ id: new_item_id(), identifier: '', version: '', versionDate: '', title: '' })}
      />
    </div>
  );
}
