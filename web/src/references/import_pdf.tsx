// The dialog "Importer un référentiel PDF": a PDF chosen or dropped, checked by the core, and the notice's
// reference and title copied from its cover.
import { Show, createSignal } from 'solid-js';
import { references_api } from '../api/references';
import { message_of } from '../bridge';
import { Modal } from '../ui/modal';
import { choose_file } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { dropped_pdf } from './model';
import { DialogActions } from '../ui/dialog_actions';

export function ImportPdf(props: { onClose: () => void; onDone: (data: Record<string, unknown>) => void }) {
  const [path, setPath] = createSignal<string | null>(null);
  const [number, setNumber] = createSignal('');
  const [title, setTitle] = createSignal('');
  const [label, setLabel] = createSignal('');
  const [check, setCheck] = createSignal<string | null>(null);
  const take = async (chosen: string) => {
    setPath(chosen);
    try {
      const info = await references_api.inspect_reference_pdf(chosen);
      setCheck(typeof info.pages === 'number' ? `${info.pages} page${Number(info.pages) > 1 ? 's' : ''} · PDF accepté` : 'PDF accepté');
    } catch (failure) {
      setCheck(message_of(failure));
    }
  };
  const pick = async () => {
    const chosen = await choose_file(FILE_DIALOGS.referencePdf);
    if (chosen) await take(chosen);
  };
  const drop = (e: DragEvent) => {
    e.preventDefault();
    const files = Array.from(e.dataTransfer?.files ?? []) as (File & { path?: string })[];
    const d = dropped_pdf(files.map((f) => ({ name: f.name, path: f.path })));
    if ('error' in d) setCheck(d.error);
    else if ('path' in d) void take(d.path);
    else void pick();
  };
  return (
    <Modal title="Importer un référentiel PDF" onClose={props.onClose} wide>
      <form
        class="form-stack"
        onDragOver={(e) => e.preventDefault()}
        onDrop={drop}
        onSubmit={(e) => {
          e.preventDefault();
          if (path() && number().trim() && title().trim()) props.onDone({ number: number().trim(), title: title().trim(), label: label().trim(), path: path() });
        }}
      >
        <p class="card-text">
          Choisissez le PDF, puis recopiez sa référence et son titre depuis la couverture. Sa diffusion exige une revue explicite des sources ; les relations techniques suivent une revue distincte.
        </p>
        <p class="card-note">Aucune portée normative n’est déduite du nom du fichier.</p>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => void pick()}>
            Choisir le PDF
          </button>
          <span class="card-text">{path() ?? ''}</span>
        </div>
        <Show when={check()}>
          <p class="card-note" role="status">{check()}</p>
        </Show>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="ref-number">Numéro de référence</label>
            <input id="ref-number" class="input" value={number()} onInput={(e) => setNumber(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="ref-title">Titre</label>
            <input id="ref-title" class="input" value={title()} onInput={(e) => setTitle(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="ref-label">N° de version</label>
            <input id="ref-label" class="input" value={label()} onInput={(e) => setLabel(e.currentTarget.value)} />
          </div>
        </div>
        <DialogActions onCancel={props.onClose} submit disabled={!path() || !number().trim() || !title().trim()}>
          Importer
        </DialogActions>
      </form>
    </Modal>
  );
}
