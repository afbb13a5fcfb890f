// Choosing a file of this workstation for a command that reads it. In the desktop window the
// shell's open-file dialog answers; in a browser under `serve` (on the same machine) the user types
// the file's path, since a browser never hands out the path of a file it opens.
import { createSignal, onMount } from 'solid-js';
import { render } from 'solid-js/web';
import { inShell, shell } from '../bridge';
import { Modal } from './modal';
import { DialogActions } from './dialog_actions';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export async function choose_file(title: string, filter: FileFilter): Promise<string | null> {
  if (inShell()) {
    const chosen = await shell<string | string[] | null>('dialog.open', { title, multiple: false, filters: [filter] });
    if (Array.isArray(chosen)) return chosen[0] ?? null;
    return chosen ?? null;
  }
  return ask_path(title, filter);
}

/** Choosing a folder of this workstation (a backup's destination): the shell's dialog, or a typed path. */
export async function choose_folder(title: string): Promise<string | null> {
  if (inShell()) {
    const chosen = await shell<string | string[] | null>('dialog.open', { title, multiple: false, directory: true });
    if (Array.isArray(chosen)) return chosen[0] ?? null;
    return chosen ?? null;
  }
  return ask_path(title, null);
}

function ask_path(title: string, filter: FileFilter | null): Promise<string | null> {
  const previous = document.activeElement as HTMLElement | null;
  const host = document.createElement('div');
  document.body.appendChild(host);
  return new Promise((resolve) => {
    let dispose = () => {};
    let done = false;
    const finish = (value: string | null) => {
      if (done) return;
      done = true;
      queueMicrotask(() => {
        dispose();
        host.remove();
        previous?.focus?.();
        resolve(value);
      });
    };
    dispose = render(() => {
      const [path, setPath] = createSignal('');
      let input!: HTMLInputElement;
      onMount(() => input.focus());
      const submit = (e: Event) => {
        e.preventDefault();
        if (path().trim() !== '') finish(path().trim());
      };
      return (
        <Modal title={title} onClose={() => finish(null)}>
          <form class="form-stack" onSubmit={submit}>
            <div class="field">
              <label class="field-label" for="file-choice-path">
                {filter ? `Chemin du fichier (${filter.name})` : 'Chemin du dossier'}
              </label>
              <input
                id="file-choice-path"
                ref={input}
                class="input"
                required
                placeholder={filter ? `/home/…/fichier.${filter.extensions[0]}` : '/home/…/dossier'}
                value={path()}
                onInput={(e) => setPath(e.currentTarget.value)}
              />
              <p class="field-hint">{filter ? 'Le fichier est lu sur ce poste.' : 'Le dossier est sur ce poste.'}</p>
            </div>
            <DialogActions onCancel={() => finish(null)} submit disabled={path().trim() === ''}>
              {filter ? 'Choisir ce fichier' : 'Choisir ce dossier'}
            </DialogActions>
          </form>
        </Modal>
      );
    }, host);
  });
}
