// Choosing a file of this workstation for a command that reads it. In the desktop window the
// shell's open-file dialog answers; in a browser under `serve` (on the same machine) the user types
// the file's path, since a browser never hands out the path of a file it opens.
import { createSignal, onMount } from 'solid-js';
import { inShell } from '../bridge';
import { shell_dialog, type FileDialog } from './file_dialogs';
import { Modal } from './modal';
import { DialogActions } from './dialog_actions';
import { ask_in_own_root } from './own_root';

export type { FileDialog, FileFilter } from './file_dialogs';

/** One file of a dialog that takes one, or null when cancelled. */
export async function choose_file(dialog: FileDialog): Promise<string | null> {
  const paths = await choose(dialog);
  return paths?.[0] ?? null;
}

/** The files of a dialog that takes several (none when cancelled). */
export async function choose_files(dialog: FileDialog): Promise<string[]> {
  return (await choose(dialog)) ?? [];
}

function choose(dialog: FileDialog): Promise<string[] | null> {
  if (inShell()) return shell_dialog(dialog);
  return ask_path(dialog);
}

/** The title of the typed-path dialog where the system's dialog would keep its own. */
function fallback_title(d: FileDialog): string {
  if (d.title) return d.title;
  if (d.directory) return 'Choisir un dossier';
  return d.multiple ? 'Choisir des fichiers' : 'Choisir un fichier';
}

function ask_path(dialog: FileDialog): Promise<string[] | null> {
  const filter = dialog.directory ? null : dialog.filter ?? null;
  const title = fallback_title(dialog);
  return ask_in_own_root<string[] | null>((finish) => {
    const [path, setPath] = createSignal('');
    // Several files are typed one a line.
    const paths = () => path().split('\n').map((p) => p.trim()).filter(Boolean);
    let input: HTMLElement | undefined;
    onMount(() => input?.focus());
    const submit = (e: Event) => {
      e.preventDefault();
      if (paths().length > 0) finish(dialog.multiple ? paths() : paths().slice(0, 1));
    };
    const label = filter ? `Chemin du fichier (${filter.name})${dialog.multiple ? ', un par ligne' : ''}` : 'Chemin du dossier';
    const placeholder = filter ? `/home/…/fichier.${filter.extensions[0]}` : '/home/…/dossier';
    return (
      <Modal title={title} onClose={() => finish(null)}>
        <form class="form-stack" onSubmit={submit}>
          <div class="field">
            <label class="field-label" for="file-choice-path">
              {label}
            </label>
            {dialog.multiple ? (
              <textarea id="file-choice-path" ref={(el) => (input = el)} class="input" rows={3} required placeholder={placeholder} value={path()} onInput={(e) => setPath(e.currentTarget.value)} />
            ) : (
              <input id="file-choice-path" ref={(el) => (input = el)} class="input" required placeholder={placeholder} value={path()} onInput={(e) => setPath(e.currentTarget.value)} />
            )}
            <p class="field-hint">{filter ? 'Le fichier est lu sur ce poste.' : 'Le dossier est sur ce poste.'}</p>
          </div>
          <DialogActions onCancel={() => finish(null)} submit disabled={paths().length === 0}>
            {!filter ? 'Choisir ce dossier' : paths().length > 1 ? 'Choisir ces fichiers' : 'Choisir ce fichier'}
          </DialogActions>
        </form>
      </Modal>
    );
  });
}
