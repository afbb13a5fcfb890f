// "Importer le tableau de recherche": a workbook chosen or dropped, its sheets in the table's form, the
// fiches the chosen sheet makes, then those fiches appended (classified by centre unless unticked).
import { For, Show, createMemo, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { message_of } from '../bridge';
import { kind_of, type CahierVt } from './model';
import { read_grid } from './xlsx_grid';
import { NO_SHEET, apply_import, best_sheet, plan_import, table_sheets, type TableSheet } from './search_table';
import { s } from './all_conform';
import { Tabs } from '../ui/tabs';

export function ImportTable(props: { book: CahierVt; me: string; onClose: () => void; onDone: (b: CahierVt, first: string | null) => void }) {
  const [sheets, setSheets] = createSignal<TableSheet[]>([]);
  const [chosen, setChosen] = createSignal(-1);
  const [error, setError] = createSignal('');
  const [classify, setClassify] = createSignal(true);
  const plan = createMemo(() => (chosen() >= 0 ? plan_import(sheets()[chosen()], kind_of(props.book)) : null));
  const read = async (file: File | undefined) => {
    if (!file) return;
    setError('');
    setSheets([]);
    setChosen(-1);
    if (!/\.xls[xm]$/i.test(file.name)) return setError('Choisissez un classeur .xlsx ou .xlsm.');
    try {
      const found = table_sheets(read_grid(new Uint8Array(await file.arrayBuffer())));
      if (found.length === 0) return setError(NO_SHEET);
      setSheets(found);
      setChosen(best_sheet(found, kind_of(props.book)));
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  const total = () => plan()?.fiches.length ?? 0;
  const present = props.book.fiches.length;
  return (
    <Modal title="Importer le tableau de recherche" onClose={props.onClose} wide>
      <div class="form-stack vt-form">
        <p class="dialog-text">Une ligne par équipement : les fiches, fiches de référence et fiches bis sont créées d’un coup.</p>
        <label
          class="drop-zone"
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => {
            e.preventDefault();
            void read(e.dataTransfer?.files?.[0]);
          }}
        >
          <span>Tableau de recherche des installations (.xlsx ou .xlsm)</span>
          <input type="file" accept=".xlsx,.xlsm" aria-label="Tableau de recherche des installations (.xlsx ou .xlsm)" onChange={(e) => void read(e.currentTarget.files?.[0])} />
        </label>
        <FieldError message={error()} />
        <Show when={sheets().length > 0}>
          <Tabs
            look="buttons"
            label="Onglets du classeur"
            tabs={sheets().map((sh, i) => ({ id: i, label: `${sh.name} (${sh.rows.length})` }))}
            selected={chosen()}
            onSelect={setChosen}
          />
        </Show>
        <Show when={plan()}>
          {(p) => (
            <>
              <p class="field-hint">{sheets()[chosen()].header}</p>
              <ul class="record-list" aria-label="Fiches à créer" data-testid="vt-import-counts">
                <li>{p().counts.units} fiche{s(p().counts.units)}</li>
                <li>{p().counts.bis} fiche{s(p().counts.bis)} bis · {p().counts.equipments} équipement{s(p().counts.equipments)}</li>
                <li>{p().counts.references} fiche{s(p().counts.references)} de référence</li>
                <li>{p().counts.surveys} relevé{s(p().counts.surveys)}</li>
              </ul>
              <details>
                <summary>Fiches</summary>
                <ul class="record-list">
                  <For each={p().fiches}>{(f) => <li>{f.code} · {f.identification}{f.lines.length ? ` · ${f.lines.length} équipement${s(f.lines.length)}` : ''}</li>}</For>
                </ul>
              </details>
              <Show when={p().refused.length > 0}>
                <div class="notice notice-warning">
                  <p>Lignes ignorées</p>
                  <ul class="record-list">
                    <For each={p().refused}>{(r) => <li>{r}</li>}</For>
                  </ul>
                </div>
              </Show>
              <label class="checkbox-row">
                <input type="checkbox" checked={classify()} onChange={(e) => setClassify(e.currentTarget.checked)} />
                Classer le répertoire par centre après l’import
              </label>
              <Show when={present > 0}>
                <p class="field-hint">Les fiches s’ajoutent à la suite des {present} fiche{s(present)} déjà présente{s(present)}.</p>
              </Show>
            </>
          )}
        </Show>
        <DialogActions
          onCancel={props.onClose}
          disabled={total() === 0}
          onConfirm={() => {
            const out = apply_import(props.book, plan()!, props.me, classify());
            props.onDone(out.book, out.first);
          }}
        >
          Créer {total()} fiche{s(total())}
        </DialogActions>
      </div>
    </Modal>
  );
}
