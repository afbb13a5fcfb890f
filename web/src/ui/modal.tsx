// A modal dialog with a title, a close button and its content; Escape and the overlay close it
// unless the owner says it is busy.
import type { JSX } from 'solid-js';
import * as Dialog from '@kobalte/core/dialog';
import { X } from './icons';

export function Modal(props: {
  title: string;
  onClose: () => void;
  busy?: boolean;
  wide?: boolean;
  closeLabel?: string;
  children: JSX.Element;
}) {
  return (
    <Dialog.Root open modal onOpenChange={(open) => !open && !props.busy && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay class="dialog-overlay" />
        <div class="dialog-positioner">
          <Dialog.Content class="dialog" classList={{ 'dialog-wide': !!props.wide }}>
            <div class="dialog-head">
              <Dialog.Title class="dialog-title">{props.title}</Dialog.Title>
              <Dialog.CloseButton class="icon-button" aria-label={props.closeLabel ?? 'Fermer'} disabled={props.busy} data-terrain-back>
                <X size={18} aria-hidden="true" />
              </Dialog.CloseButton>
            </div>
            {props.children}
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
