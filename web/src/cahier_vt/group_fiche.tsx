// The pointing of a group fiche against the operations of its generic fiche: installations in columns in
// the five-piece layout, equipments in lines of a fiche bis (28 at most) in the market model.
import { For, Show, createSignal, onCleanup } from 'solid-js';
import { register_leave_guard } from '../nav/leave_guard';
import { confirm } from '../ui/confirm';
import { calendar_date } from '../ui/format';
import { cited_reserve, kind_of, type Fiche, type Operation } from './model';
import { layout_of, prefix } from './layout';
import { BIS_MAX, type InstallationRow } from './creation';
import {
  GENERIC_MISSING, add_rows, cell_follows_reserve, fill_operation, fill_row, generic_of, pointed_cells, reference_number, remove_row,
  fill_row_text, row_locked, rows_of, set_cell,
} from './groups';
import { confided, type FicheContext } from './fiche_context';
import { Cell } from './cell';
import { s } from './all_conform';
import { TypedInputFailure, kept_input } from '../session/form_draft';
import { FieldError } from '../ui/alerts';

/** The installations typed on each group fiche and not added yet, by fiche. */
const pending_rows = new Map<string, string>();

/** The form of those installations among the drafts of this device: a reload puts them back where they were typed. */
const ROWS_DRAFT_FORM = 'cahier_vt-rows';

export function GroupFiche(props: { ctx: FicheContext; fiche: Fiche; editable: boolean; bookId: string; projectId: string }) {
  const book = () => props.ctx.book();
  const generic = () => generic_of(book(), props.fiche);
  const bis = () => layout_of(book()) === 'marche';
  const ops = (): Operation[] => (generic()?.sections ?? []).flatMap((x) => x.operations);
  const rows = () => rows_of(props.fiche);
  const given = () => confided(props.ctx.missions(), props.bookId, props.fiche);
  const rowEditable = (r: InstallationRow) => props.editable && !given().rows.has(r.id) && !row_locked(r, props.ctx.me);
  // Installations typed but not added yet: kept while the book is open (another fiche shown, then this one
  // again), and asked about before the page is left, so that typed names are never dropped without a word.
  const [text, setTextState] = createSignal(pending_rows.get(props.fiche.id) ?? '');
  const setText = (value: string) => {
    setTextState(value);
    if (value.trim()) pending_rows.set(props.fiche.id, value);
    else pending_rows.delete(props.fiche.id);
  };
  const keptText = kept_input({
    form: ROWS_DRAFT_FORM,
    projectId: props.projectId,
    key: `${props.bookId}:${props.fiche.id}`,
    label: () => `${props.fiche.identification} · ${text().trim()}`,
    value: text,
    empty: '',
    set: setText,
    editable: () => props.editable,
  });
  onCleanup(register_leave_guard({
    dirty: () => props.editable && !!text().trim(),
    question: () => ({
      title: bis() ? 'Quitter sans ajouter les équipements ?' : 'Quitter sans ajouter les installations ?',
      message: `« ${text().trim()} » n’est pas ajouté à la fiche ${props.fiche.identification} : appuyez sur « ${bis() ? 'Ajouter les lignes' : 'Ajouter les colonnes'} » pour le garder.`,
      confirm: 'Quitter sans les ajouter',
    }),
    discard: () => setText(''),
  }));
  const [note, setNote] = createSignal('');
  const change = (next: ReturnType<typeof set_cell>) => props.ctx.change(next);
  // Rows are shown by identifier and read through an accessor: a pointed cell changes its installation's record,
  // and the header and cells already on screen (the focused one among them) stay in place instead of being drawn anew.
  const rowIds = () => rows().map((r) => r.id);
  const rowOf = (id: string) => () => rows().find((r) => r.id === id) ?? { id, label: '', cells: {}, name: '', date: '', visa: '' };
  const cell = (r: () => InstallationRow, op: Operation) => (
    <Cell
      value={r().cells[op.id] ?? ''}
      label={`${r().label} · ${op.label}`}
      editable={rowEditable(r())}
      follows={cell_follows_reserve(r(), op.id)}
      onLocked={() => props.ctx.showLock(cited_reserve(r().cells[op.id]) ?? r().lifted![op.id])}
      onSet={(code) => {
        if (code === 'R') props.ctx.askReserve({ fiche: props.fiche.id, op: op.id, row: r().id, context: `${r().label} — ${op.label}` });
        else change(set_cell(book(), props.fiche.id, r().id, op.id, code, props.ctx.stamp()));
      }}
    />
  );
  const add = () => {
    const out = add_rows(book(), props.fiche.id, text(), bis());
    if (out.book) props.ctx.change(out.book);
    setText('');
    setNote(
      out.refused > 0
        ? out.added > 0
          ? `Seuls les ${out.added} premiers seront ajoutés : une fiche bis compte 28 équipements au plus. Créez une autre fiche bis pour les suivants.`
          : 'Fiche complète (28 équipements) : ajoutez une autre fiche bis du même type pour les équipements suivants.'
        : '',
    );
  };
  // What the last "Pointer C les cases vides" did, said under the table.
  const [filled, setFilled] = createSignal('');
  const fill = (r: InstallationRow) => {
    const next = fill_row(book(), props.fiche.id, r.id, props.ctx.stamp());
    const after = next && rows_of(next.fiches.find((f) => f.id === props.fiche.id)!).find((x) => x.id === r.id);
    setFilled(fill_row_text(r.label, r.cells, after?.cells ?? r.cells));
    if (next) change(next);
  };
  const remove = async (r: InstallationRow) => {
    const n = pointed_cells(r);
    const title = bis() ? `Retirer ${r.label} ?` : `Retirer la colonne ${r.label} ?`;
    const text = `${n} case${s(n)} pointée${s(n)} ser${n > 1 ? 'ont' : 'a'} effacée${s(n)}. La version précédente reste consultable dans l’historique du cahier.`;
    if (await confirm(title, text, 'Retirer', true)) props.ctx.change(remove_row(book(), props.fiche.id, r.id));
  };
  // An installation's header: its label, then its own actions apart (its empty cells pointed at once, its removal).
  const rowHead = (r: () => InstallationRow) => (
    <span class="vt-row-head">
      <span class="vt-row-label">{r().label}</span>{' '}
      <Show when={rowEditable(r())}>
        <button type="button" class="link-button" onClick={() => fill(r())}>
          Pointer C les cases vides de cette {bis() ? 'ligne' : 'colonne'}<span class="visually-hidden"> : {r().label}</span>
        </button>{' '}
      </Show>
      <Show when={props.editable && !given().rows.has(r().id)}>
        <button type="button" class="link-button" onClick={() => void remove(r())}>Retirer<span class="visually-hidden"> {r().label}</span></button>
      </Show>
    </span>
  );
  const opMenu = (op: Operation, n: number) => (
    <Show when={props.editable} fallback={<span>{n}</span>}>
      <select
        class="input select vt-op-fill"
        aria-label={`Remplir les cases vides de la ligne · opération ${n}`}
        title="Remplir les cases vides de la ligne"
        value=""
        onChange={(e) => {
          const code = e.currentTarget.value;
          e.currentTarget.value = '';
          if (code) change(fill_operation(book(), props.fiche.id, op.id, code, props.ctx.stamp(), rowEditable));
        }}
      >
        <option value="">{n}</option>
        <For each={['C', 'NA', 'NC']}>{(c) => <option value={c}>{c}</option>}</For>
      </select>
    </Show>
  );
  const stampRows = (r: () => InstallationRow) => [calendar_date(r().date), r().name, r().visa];
  return (
    <Show when={generic()} fallback={<p class="notice notice-warning" role="alert">{GENERIC_MISSING}</p>}>
      {(g) => (
        <div class="stack">
          <p class="field-label">
            {bis()
              ? `Fiche ${prefix(kind_of(book()))}${g().template}bis (fiche de référence : ${reference_number(book().fiches, props.fiche, g().template)}) · ${g().templateTitle} · ${rows().length}/${BIS_MAX} équipements`
              : `Opérations suivant la fiche générique ${g().identification} — ${g().templateTitle}`}
          </p>
          <Show when={given().rows.size > 0}>
            <p class="notice">
              {given().rows.size} installation{s(given().rows.size)} de cette fiche sont confiées : {[...new Set([...given().rows.values()].map((a) => a.name))].join(', ')}. Leurs colonnes et les champs communs de la fiche sont figés ; les autres colonnes restent à vous.
            </p>
          </Show>
          <div class="table-scroll">
            <Show
              when={bis()}
              fallback={
                <table class="table vt-grid">
                  <thead>
                    <tr>
                      <th scope="col">N°</th>
                      <th scope="col" class="vt-op-label">Opérations</th>
                      <For each={rowIds()}>{(id) => <th scope="col" class="vt-installation">{rowHead(rowOf(id))}</th>}</For>
                    </tr>
                  </thead>
                  <tbody>
                    <For each={ops()}>
                      {(op, i) => (
                        <tr classList={{ 'vt-struck': !op.applicable }}>
                          <td>{opMenu(op, i() + 1)}</td>
                          <td class="vt-op-label">{op.label}</td>
                          <For each={rowIds()}>{(id) => <td>{cell(rowOf(id), op)}</td>}</For>
                        </tr>
                      )}
                    </For>
                    <For each={['Date', 'Nom', 'Visa']}>
                      {(title, k) => (
                        <tr>
                          <th scope="row" colSpan={2} class="vt-op-label">{title}</th>
                          <For each={rowIds()}>{(id) => <td>{stampRows(rowOf(id))[k()]}</td>}</For>
                        </tr>
                      )}
                    </For>
                  </tbody>
                </table>
              }
            >
              <table class="table vt-grid">
                <thead>
                  <tr>
                    <th scope="col" rowSpan={2}>Équipement</th>
                    <For each={g().sections ?? []}>{(sec) => <th scope="colgroup" colSpan={sec.operations.length}>{sec.title}</th>}</For>
                    <th scope="col" rowSpan={2}>Date</th>
                    <th scope="col" rowSpan={2}>Nom</th>
                    <th scope="col" rowSpan={2}>Visa</th>
                  </tr>
                  <tr>
                    <For each={ops()}>{(op, i) => <th scope="col" title={op.label}>{opMenu(op, i() + 1)}</th>}</For>
                  </tr>
                </thead>
                <tbody>
                  <For each={rowIds()}>
                    {(id) => {
                      const r = rowOf(id);
                      return (
                        <tr>
                          <th scope="row">{rowHead(r)}</th>
                          <For each={ops()}>{(op) => <td>{cell(r, op)}</td>}</For>
                          <td>{calendar_date(r().date)}</td>
                          <td>{r().name}</td>
                          <td>{r().visa}</td>
                        </tr>
                      );
                    }}
                  </For>
                </tbody>
              </table>
              <details>
                <summary>Libellés des opérations</summary>
                <ol class="record-list">
                  <For each={ops()}>{(op) => <li>{op.label}</li>}</For>
                </ol>
              </details>
            </Show>
          </div>
          <Show when={filled()}><p class="notice" role="status" data-testid="vt-fill-result">{filled()}</p></Show>
          <Show when={props.editable}>
            <div class="field">
              <label class="field-label" for={`vt-rows-${props.fiche.id}`}>{bis() ? `Équipements (${rows().length}/${BIS_MAX})` : `Installations (${rows().length})`}</label>
              <textarea id={`vt-rows-${props.fiche.id}`} class="input" rows={2} value={text()} onInput={(e) => setText(e.currentTarget.value)} />
              <p class="field-hint">Une par ligne ou séparées par des virgules.</p>
              <TypedInputFailure input={keptText} />
              <FieldError message={keptText.readFailure()} />
              <button type="button" class="button secondary" disabled={!text().trim()} onClick={add}>
                {bis() ? 'Ajouter les lignes' : 'Ajouter les colonnes'}
              </button>
              <Show when={note()}><p class="field-hint" role="status">{note()}</p></Show>
            </div>
          </Show>
        </div>
      )}
    </Show>
  );
}
