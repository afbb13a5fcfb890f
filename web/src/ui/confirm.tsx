// The confirmation dialog: a modal alert dialog in its own root, the way out ("Annuler" unless told) focused first.
import { onMount } from 'solid-js';
import { render } from 'solid-js/web';
import * as AlertDialog from '@kobalte/core/alert-dialog';

export function confirm(title: string, message: string | undefined, confirmText: string, dangerous = false, cancelText = 'Annuler'): Promise<boolean> {
  const previous = document.activeElement as HTMLElement | null;
  const host = document.createElement('div');
  document.body.appendChild(host);
  return new Promise<boolean>((resolve) => {
    let done = false;
    let dispose = () => {};
    const finish = (value: boolean) => {
      if (done) return;
      done = true;
      // Let the dialog's own focus handling end before the root goes.
      queueMicrotask(() => {
        dispose();
        host.remove();
        previous?.focus?.();
        resolve(value);
      });
    };
    dispose = render(() => {
      let cancel!: HTMLButtonElement;
      onMount(() => cancel.focus());
      return (
        <AlertDialog.Root open onOpenChange={(open) => !open && finish(false)} modal>
          <AlertDialog.Portal mount={host}>
            <AlertDialog.Overlay class="dialog-overlay" />
            <div class="dialog-positioner">
              <AlertDialog.Content class="dialog confirm-dialog" onOpenAutoFocus={(e) => {
                e.preventDefault();
                cancel.focus();
              }}>
                <AlertDialog.Title class="dialog-title">{title}</AlertDialog.Title>
                {message && <AlertDialog.Description class="dialog-text">{message}</AlertDialog.Description>}
                <div class="dialog-actions">
                  <button ref={cancel} type="button" class="button secondary" data-terrain-back onClick={() => finish(false)}>
                    {cancelText}
                  </button>
                  <button type="button" class={dangerous ? 'button danger' : 'button primary'} onClick={() => finish(true)}>
                    {confirmText}
                  </button>
                </div>
              </AlertDialog.Content>
            </div>
          </AlertDialog.Portal>
        </AlertDialog.Root>
      );
    }, host);
  });
}
