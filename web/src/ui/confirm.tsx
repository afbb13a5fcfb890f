// The confirmation dialog: a modal alert dialog in its own root, the way out ("Annuler" unless told) focused first.
import { For, onMount } from 'solid-js';
import * as AlertDialog from '@kobalte/core/alert-dialog';
import { ask_in_own_root } from './own_root';
import { Action, DialogActions } from './dialog_actions';

export interface Choice<T> {
  text: string;
  value: T;
  dangerous?: boolean;
}

/** A confirmation with several ways forward: the chosen value, or null for the way back (focused first). */
export function choose<T>(title: string, message: string | undefined, choices: Choice<T>[], cancelText = 'Annuler'): Promise<T | null> {
  return ask(title, message, choices, cancelText);
}

export function confirm(title: string, message: string | undefined, confirmText: string, dangerous = false, cancelText = 'Annuler'): Promise<boolean> {
  return ask(title, message, [{ text: confirmText, value: true, dangerous }], cancelText).then((v) => v === true);
}

function ask<T>(title: string, message: string | undefined, choices: Choice<T>[], cancelText: string): Promise<T | null> {
  return ask_in_own_root<T | null>((finish, host) => {
    let cancel!: HTMLButtonElement;
    onMount(() => cancel.focus());
    return (
      <AlertDialog.Root open onOpenChange={(open) => !open && finish(null)} modal>
        <AlertDialog.Portal mount={host}>
          <AlertDialog.Overlay class="dialog-overlay" />
          <div class="dialog-positioner">
            <AlertDialog.Content class="dialog confirm-dialog" onOpenAutoFocus={(e) => {
              e.preventDefault();
              cancel.focus();
            }}>
              <AlertDialog.Title class="dialog-title">{title}</AlertDialog.Title>
              {message && <AlertDialog.Description class="dialog-text">{message}</AlertDialog.Description>}
              <DialogActions
                onCancel={() => finish(null)}
                cancel={cancelText}
                back
                outRef={(el) => (cancel = el)}
                actions={
                  <For each={choices}>
                    {(c, i) => (
                      <Action tone={c.dangerous ? 'danger' : i() === choices.length - 1 ? 'primary' : 'secondary'} onClick={() => finish(c.value)}>
                        {c.text}
                      </Action>
                    )}
                  </For>
                }
              />
            </AlertDialog.Content>
          </div>
        </AlertDialog.Portal>
      </AlertDialog.Root>
    );
  });
}
